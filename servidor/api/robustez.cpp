#include "servidor/api/robustez.hpp"

#include "servidor/estado/robustez.hpp"
#include "servidor/http/peticion.hpp"

namespace servidor::api {

void pro(const Llamada& ll, httplib::Response& res) { http::enviar(res, 200, http::json(pro_lista(ll.ctx.servicios))); }

void pro_informe(const Llamada& ll, httplib::Response& res) {
  // The id as it came: neither trimmed nor upper-cased.
  auto texto = servidor::pro_informe(http::valor_consulta(ll.consulta, "id"));
  if (!texto) return http::enviar(res, 404, http::json(Json{{"texto", "Sin informe."}}, true));
  http::enviar(res, 200, http::json(Json{{"texto", *texto}}));
}

void montecarlo(const Llamada& ll, httplib::Response& res) {
  // Upper-cased, not trimmed.
  const std::string id = mayusculas(http::valor_consulta(ll.consulta, "id"));
  if (!id_estrategia(id))
    return http::enviar(res, 400, http::json(Json{{"ok", false}, {"texto", "ID no válido"}}, true));
  http::enviar(res, 200, http::json(servidor::montecarlo(id, ll.ctx.servicios.robustez)));
}

}  // namespace servidor::api
