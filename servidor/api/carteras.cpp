#include "servidor/api/carteras.hpp"

#include "servidor/estado/carteras.hpp"
#include "servidor/estado/flujos.hpp"
#include "servidor/http/peticion.hpp"

namespace servidor::api {

void carteras(const Llamada& ll, httplib::Response& res) {
  http::enviar(res, 200, http::json(carteras_lista(ll.ctx.servicios.tareas)));
}

void cartera(const Llamada& ll, httplib::Response& res) {
  // The name passes the naming rule before it names a file of the portfolio folder.
  const auto r = resultado_cartera(nombre_flujo(http::valor_consulta(ll.consulta, "n")));
  if (!r) return http::enviar(res, 404, "{}");
  http::enviar(res, 200, http::json(*r));
}

void candidatas(const Llamada&, httplib::Response& res) { http::enviar(res, 200, http::json(candidatas_lista())); }

}  // namespace servidor::api
