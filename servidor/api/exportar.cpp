#include "servidor/api/exportar.hpp"

#include <ctime>

#include "servidor/api/paquete.hpp"
#include "servidor/estado/archivo.hpp"
#include "servidor/estado/ficha.hpp"
#include "servidor/http/peticion.hpp"

namespace servidor::api {

namespace {

constexpr const char* TIPO_TEXTO = "text/plain; charset=utf-8";
constexpr const char* BOM = "\xEF\xBB\xBF";

// What differs between the three download routes.
struct Destino {
  std::function<Json(const Json&)> ServiciosExportadores::*exportador;
  bool con_bom;         // the text goes out as UTF-8 with a byte-order mark
  const char* paquete;  // the bundle's name after "Trivela_" + id
};

// The download: exactly its type, length and file name, without the headers
// of ordinary replies.
void enviar_archivo(httplib::Response& res, std::string cuerpo, const std::string& nombre) {
  res.status = 200;
  res.set_header("Content-Disposition", "attachment; filename=\"" + nombre_seguro(nombre) + "\"");
  res.set_content(std::move(cuerpo), "application/octet-stream");
}

void descargar(const Llamada& ll, httplib::Response& res, const Destino& d) {
  const std::string ident = http::valor_consulta(ll.consulta, "id");
  const Json registro = estrategia_guardada(ident, true);
  if (registro.is_null()) return http::enviar(res, 404, NO_ESTA_EN_NINGUNA, TIPO_TEXTO);
  const Json r = (ll.ctx.servicios.exportadores.*d.exportador)(registro);
  if (!comun::py_truthy(r.value("ok", Json()))) {
    const Json texto = r.value("texto", Json(""));
    return http::enviar(res, 200, texto.is_string() ? texto.get<std::string>() : comun::py_str(texto), TIPO_TEXTO);
  }
  const std::string bom = d.con_bom ? BOM : "";
  const Json archivos = r.value("archivos", Json::array());
  if (archivos.size() < 2)
    return enviar_archivo(res, bom + r.at("codigo").get<std::string>(), r.at("nombre").get<std::string>());
  std::vector<std::pair<std::string, std::string>> entradas;
  for (const auto& a : archivos)
    entradas.emplace_back(nombre_seguro(a.at("nombre").get<std::string>()), bom + a.at("codigo").get<std::string>());
  enviar_archivo(res, paquete_zip(entradas, std::time(nullptr)), "Trivela_" + ident + d.paquete);
}

}  // namespace

void mt5(const Llamada& ll, httplib::Response& res) {
  descargar(ll, res, {&ServiciosExportadores::mt5, true, "_cartera.zip"});
}

void ninja(const Llamada& ll, httplib::Response& res) {
  descargar(ll, res, {&ServiciosExportadores::ninja, true, "_cartera_ninjatrader.zip"});
}

void ib(const Llamada& ll, httplib::Response& res) {
  descargar(ll, res, {&ServiciosExportadores::ib, false, "_cartera_ib.zip"});
}

void exportar(const Llamada& ll, httplib::Response& res) {
  const Json r = exportar_reglas(http::valor_consulta(ll.consulta, "id"));
  if (!comun::py_truthy(r)) return http::enviar(res, 404, "{}");
  http::enviar(res, 200, http::json(r));
}

}  // namespace servidor::api
