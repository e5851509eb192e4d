#include "servidor/api/acciones.hpp"

#include <exception>

#include "servidor/estado/accion.hpp"
#include "servidor/http/conexion.hpp"
#include "servidor/http/peticion.hpp"

namespace servidor::api {

std::string demasiado_grande(uint64_t n, uint64_t maximo) {
  return "La petición es demasiado grande (" + std::to_string(n) + " bytes; el máximo es " + std::to_string(maximo) +
         ").";
}

void accion(const Llamada& ll, httplib::Response& res) {
  RespuestaAccion r;
  try {
    auto n = http::longitud(ll.req);
    if (!n) throw comun::ValueError("Content-Length no válido: '" + ll.req.get_header_value("Content-Length") + "'");
    if (*n > MAX_PLANTILLAS) {
      r = {false, demasiado_grande(*n, MAX_PLANTILLAS)};
    } else {
      comun::Json peticion = comun::loads(http::Conexion::actual()->leer_cuerpo(*n));
      bool plantillas = peticion.is_object() && peticion.value("accion", comun::Json()) == "fondeo_reglas_guardar";
      if (*n > MAX_ACCION && !plantillas) r = {false, demasiado_grande(*n, MAX_ACCION)};
      else r = servidor::accion(peticion, ContextoAccion{ll.ctx.servicios, ll.ctx.apagar, ll.ctx.recargar});
    }
  } catch (const std::exception& e) {
    r = {false, comun::cortar("Error: " + comun::texto_error(e), 200)};
  }
  http::enviar(res, 200, http::json(comun::Json{{"ok", r.ok}, {"texto", r.texto}}));
}

}  // namespace servidor::api
