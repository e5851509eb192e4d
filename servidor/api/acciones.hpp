// POST "/api/accion": every command of the browser interface.
#pragma once

#include <cstdint>
#include <string>

#include "servidor/api/tabla.hpp"

namespace servidor::api {

// The most body bytes of an action.
inline constexpr uint64_t MAX_ACCION = 20000;
// The most body bytes of "fondeo_reglas_guardar", which sends the whole
// template list: 300 templates (the most the list keeps) of over 3 KB each.
inline constexpr uint64_t MAX_PLANTILLAS = 1024 * 1024;

// "La petición es demasiado grande (N bytes; el máximo es M)."
std::string demasiado_grande(uint64_t n, uint64_t maximo);

// Reads the JSON body (Content-Length bytes), runs the action and replies 200
// {"ok": ..., "texto": ...}. A body past the cap of its action is refused with
// demasiado_grande: past MAX_PLANTILLAS before any byte is read, past
// MAX_ACCION once the action is known. Any other failure becomes ok false with
// "Error: " and its text, cut to 200 characters.
void accion(const Llamada& ll, httplib::Response& res);

}  // namespace servidor::api
