#include "servidor/api/fondeo.hpp"

#include "servidor/estado/fondeo.hpp"
#include "servidor/estado/retos.hpp"
#include "servidor/http/peticion.hpp"

namespace servidor::api {

namespace {

void responder(httplib::Response& res, const Json& valor) { http::enviar(res, 200, http::json(valor)); }

// The multiplier of the query: none when missing or not a number.
std::optional<double> numero(const std::string& texto) {
  if (texto.empty()) return std::nullopt;
  try {
    return comun::py_float(texto);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

void fondeo(const Llamada& ll, httplib::Response& res) {
  responder(res, fondeo_de(http::valor_consulta(ll.consulta, "id"), ll.ctx.servicios));
}

void fondeo_detalle(const Llamada& ll, httplib::Response& res) {
  auto q = [&](const char* k, const char* defecto = "") { return http::valor_consulta(ll.consulta, k, defecto); };
  responder(res, servidor::fondeo_detalle(q("id"), q("regla"), q("tramo", "ciegas"), numero(q("m")), ll.ctx.servicios));
}

void fondeo_reglas(const Llamada&, httplib::Response& res) { responder(res, servidor::fondeo_reglas()); }

void fondeo_directo(const Llamada& ll, httplib::Response& res) {
  Json retos = retos_directo(ContextoAccion{ll.ctx.servicios, ll.ctx.apagar, ll.ctx.recargar});
  responder(res, Json{{"ok", true}, {"retos", std::move(retos)}});
}

}  // namespace servidor::api
