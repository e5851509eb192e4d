#include "servidor/api/acciones.hpp"

#include <algorithm>
#include <exception>

#include "servidor/estado/accion.hpp"
#include "servidor/http/conexion.hpp"
#include "servidor/http/peticion.hpp"

namespace servidor::api {

void accion(const Llamada& ll, httplib::Response& res) {
  RespuestaAccion r;
  try {
    auto n = http::longitud(ll.req);
    if (!n) throw comun::ValueError("Content-Length no válido: '" + ll.req.get_header_value("Content-Length") + "'");
    std::string cuerpo = http::Conexion::actual()->leer_cuerpo(std::min(*n, MAX_ACCION));
    r = servidor::accion(comun::loads(cuerpo), ContextoAccion{ll.ctx.servicios, ll.ctx.apagar, ll.ctx.recargar});
  } catch (const std::exception& e) {
    r = {false, comun::cortar("Error: " + comun::texto_error(e), 200)};
  }
  http::enviar(res, 200, http::json(comun::Json{{"ok", r.ok}, {"texto", r.texto}}));
}

}  // namespace servidor::api
