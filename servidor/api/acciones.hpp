// POST "/api/accion": every command of the browser interface.
#pragma once

#include "servidor/api/tabla.hpp"

namespace servidor::api {

// The most body bytes an action reads; a longer body is cut there.
inline constexpr uint64_t MAX_ACCION = 20000;

// Reads the JSON body (Content-Length bytes, at most MAX_ACCION), runs the
// action and replies 200 {"ok": ..., "texto": ...}; any failure becomes ok
// false with "Error: " and its text, cut to 200 characters.
void accion(const Llamada& ll, httplib::Response& res);

}  // namespace servidor::api
