// Funding exams of the interface: every account template judged on a
// strategy, one template in detail, the templates, the live challenges.
#pragma once

#include "servidor/api/tabla.hpp"

namespace servidor::api {

void fondeo(const Llamada& ll, httplib::Response& res);          // GET "/api/fondeo?id="
void fondeo_detalle(const Llamada& ll, httplib::Response& res);  // GET "/api/fondeo_detalle?id=&regla=&tramo=&m="
void fondeo_reglas(const Llamada& ll, httplib::Response& res);   // GET "/api/fondeo_reglas"
void fondeo_directo(const Llamada& ll, httplib::Response& res);  // GET "/api/fondeo_directo"

}  // namespace servidor::api
