#include "servidor/api/datos.hpp"

#include <exception>
#include <mutex>

#include "rutas/rutas.hpp"
#include "servidor/http/conexion.hpp"
#include "servidor/http/peticion.hpp"
#include "servidor/http/volcado.hpp"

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
  // One upload at a time: each may take hundreds of megabytes of disk and the
  // importer's memory. A second one is refused before its body is read.
  static std::mutex una_a_la_vez;
  std::unique_lock<std::mutex> turno(una_a_la_vez, std::try_to_lock);
  if (!turno) return responder(res, false, SUBIDA_EN_CURSO);
  bool ok = false;
  std::string texto;
  try {
    if (!n) throw comun::ValueError("Content-Length no válido: '" + ll.req.get_header_value("Content-Length") + "'");
    auto* c = http::Conexion::actual();
    c->plazo_largo();
    http::CuerpoEnArchivo cuerpo(*c, *n, rutas::USUARIO());
    // A file cut short by the client would import part of its candles.
    if (cuerpo.leidos() < *n) throw comun::ValueError("el archivo llegó incompleto");
    std::tie(ok, texto) = ll.ctx.servicios.importar.importar(cuerpo.texto(), clase, sim, velas, zona);
  } catch (const std::exception& e) {
    ok = false;
    // The message alone: the kind of the error means nothing to the user.
    texto = comun::cortar("Error al importar: " + std::string(e.what()), 200);
  }
  // New candles: the market list is read again in the background.
  if (ok) ll.ctx.recargar();
  responder(res, ok, texto);
}

}  // namespace servidor::api
