#include "servidor/api/datos.hpp"

#include <exception>

#include "comun/latin1.hpp"

#include "servidor/http/conexion.hpp"
#include "servidor/http/peticion.hpp"

namespace servidor::api {

namespace {

void responder(httplib::Response& res, bool ok, const std::string& texto) {
  http::enviar(res, 200, http::json(comun::Json{{"ok", ok}, {"texto", texto}}));
}

}  // namespace

void catalogo(const Llamada& ll, httplib::Response& res) {
  http::enviar(res, 200, http::json(ll.ctx.servicios.descargar.catalogo()));
}

void importar(const Llamada& ll, httplib::Response& res) {
  std::string clase = http::valor_consulta(ll.consulta, "clase");
  std::string sim = http::valor_consulta(ll.consulta, "sim");
  std::string velas = http::valor_consulta(ll.consulta, "velas");
  std::string zona = http::valor_consulta(ll.consulta, "zona", "UTC");
  auto n = http::longitud(ll.req);
  if (n && *n > MAX_SUBIDA) return responder(res, false, "El archivo pasa de 400 MB.");
  bool ok = false;
  std::string texto;
  try {
    if (!n) throw comun::ValueError("Content-Length no válido: '" + ll.req.get_header_value("Content-Length") + "'");
    std::string cuerpo = http::Conexion::actual()->leer_cuerpo(*n);
    // A file cut short by the client would import part of its candles.
    if (cuerpo.size() < *n) throw comun::ValueError("el archivo llegó incompleto");
    // UTF-16 (with its byte-order mark) is decoded before the check of UTF-8 spoils the mark.
    if (auto utf8 = comun::utf16_a_utf8(cuerpo)) cuerpo = std::move(*utf8);
    std::tie(ok, texto) =
        ll.ctx.servicios.importar.importar(http::utf8_reemplazado(cuerpo), clase, sim, velas, zona);
  } catch (const std::exception& e) {
    ok = false;
    texto = comun::cortar("Error al importar: " + comun::texto_error(e), 200);
  }
  // New candles: the market list is read again in the background.
  if (ok) ll.ctx.recargar();
  responder(res, ok, texto);
}

}  // namespace servidor::api
