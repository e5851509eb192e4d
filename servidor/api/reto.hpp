// The trading journal route.
#pragma once

#include "servidor/api/tabla.hpp"

namespace servidor::api {

// GET "/api/reto": the journal list as stored ([] when there is none).
void reto(const Llamada& ll, httplib::Response& res);

}  // namespace servidor::api
