#include "servidor/api/estrategias.hpp"

#include "servidor/estado/respuesta.hpp"
#include "servidor/http/peticion.hpp"

namespace servidor::api {

void ver_estado(const Llamada& ll, httplib::Response& res) {
  static CacheEstado cache;
  http::enviar(res, 200, respuesta_estado(ll.ctx.servicios, cache));
}

}  // namespace servidor::api
