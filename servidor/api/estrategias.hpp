// The status reply, the strategy detail and stored record, and the printable
// strategy sheet.
#pragma once

#include "servidor/api/tabla.hpp"

namespace servidor::api {

// GET "/api/estado": the status reply (the query is not read).
void ver_estado(const Llamada& ll, httplib::Response& res);

}  // namespace servidor::api
