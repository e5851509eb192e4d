#include "servidor/api/flujos.hpp"

#include "servidor/estado/flujos.hpp"
#include "servidor/http/peticion.hpp"

namespace servidor::api {

void flujos(const Llamada&, httplib::Response& res) { http::enviar(res, 200, http::json(flujos_lista())); }

}  // namespace servidor::api
