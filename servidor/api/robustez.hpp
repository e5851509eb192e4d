// Robustness routes: the listing of results, a run's report and the Monte
// Carlo chart of a strategy.
#pragma once

#include "servidor/api/tabla.hpp"

namespace servidor::api {

// GET "/api/pro": every stored robustness result.
void pro(const Llamada& ll, httplib::Response& res);
// GET "/api/pro_informe?id=": the report of a run (404 {"texto": "Sin informe."}).
void pro_informe(const Llamada& ll, httplib::Response& res);
// GET "/api/montecarlo?id=": the chart data, kept for ten minutes (400 for an invalid id).
void montecarlo(const Llamada& ll, httplib::Response& res);

}  // namespace servidor::api
