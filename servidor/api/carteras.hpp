// The portfolio routes: the saved portfolios, one of them, and the strategies
// that may enter one.
#pragma once

#include "servidor/api/tabla.hpp"

namespace servidor::api {

// GET "/api/carteras": {"lista", "en_marcha"}.
void carteras(const Llamada& ll, httplib::Response& res);
// GET "/api/cartera?n=NAME": the saved result of that portfolio; 404 "{}" when
// it has none.
void cartera(const Llamada& ll, httplib::Response& res);
// GET "/api/candidatas": the candidate strategies, in the builder's order.
void candidatas(const Llamada& ll, httplib::Response& res);

}  // namespace servidor::api
