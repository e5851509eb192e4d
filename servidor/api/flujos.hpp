// The workflow listing route.
#pragma once

#include "servidor/api/tabla.hpp"

namespace servidor::api {

// GET "/api/flujos": every saved workflow with its state.
void flujos(const Llamada& ll, httplib::Response& res);

}  // namespace servidor::api
