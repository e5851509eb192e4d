#include "servidor/api/estrategias.hpp"

#include <exception>
#include <optional>
#include <string>

#include "servidor/estado/archivo.hpp"
#include "servidor/estado/estrategia.hpp"
#include "servidor/estado/ficha.hpp"
#include "servidor/estado/respuesta.hpp"
#include "servidor/http/peticion.hpp"

namespace servidor::api {

namespace {

constexpr const char* TIPO_HTML = "text/html; charset=utf-8";

std::string id_de(const Llamada& ll) { return http::valor_consulta(ll.consulta, "id"); }

}  // namespace

void ver_estado(const Llamada& ll, httplib::Response& res) {
  static CacheEstado cache;
  // "banco": the stamp of the bank the browser already holds.
  std::optional<std::string> sello;
  if (std::string v = http::valor_consulta(ll.consulta, "banco"); !v.empty()) sello = std::move(v);
  http::enviar(res, 200, respuesta_estado(ll.ctx.servicios, cache, sello));
}

void ver_detalle(const Llamada& ll, httplib::Response& res) {
  comun::Json d;
  try {
    d = detalle_calculado(id_de(ll));
  } catch (const std::exception& e) {
    return http::enviar(res, 500, http::json(comun::Json{{"error", comun::texto_error(e)}}, true));
  }
  if (!comun::py_truthy(d)) return http::enviar(res, 404, "{}");
  http::enviar(res, 200, http::json(d));
}

void ver_estrategia(const Llamada& ll, httplib::Response& res) {
  const comun::Json r = registro_guardado(id_de(ll));
  if (r.is_null()) return http::enviar(res, 404, "{}");
  http::enviar(res, 200, http::json(r));
}

void ver_probadas(const Llamada&, httplib::Response& res) { http::enviar(res, 200, http::json(probadas())); }

void ver_ficha(const Llamada& ll, httplib::Response& res) {
  try {
    if (auto html = ficha(id_de(ll))) return http::enviar(res, 200, std::move(*html), TIPO_HTML);
    http::enviar(res, 404, FICHA_NO_ESTA, TIPO_HTML);
  } catch (const std::exception& e) {
    http::enviar(res, 500, "Error: " + comun::texto_error(e), "text/plain; charset=utf-8");
  }
}

}  // namespace servidor::api
