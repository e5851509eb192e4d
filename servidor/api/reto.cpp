#include "servidor/api/reto.hpp"

#include "servidor/acciones/reto.hpp"
#include "servidor/http/peticion.hpp"

namespace servidor::api {

void reto(const Llamada&, httplib::Response& res) { http::enviar(res, 200, http::json(acciones::reto_lista())); }

}  // namespace servidor::api
