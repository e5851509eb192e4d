#include "servidor/http/guardia.hpp"

#include "servidor/http/peticion.hpp"

namespace servidor::http {

bool rechazar(const httplib::Request& req, httplib::Response& res, int puerto, std::string_view token) {
  if (req.method == "GET") {
    if (host_local(req, puerto) && mismo_origen(req)) return false;
    enviar(res, 403, "{}");
    return true;
  }
  if (req.method == "POST") {
    // The token is looked at only once the Host is right.
    if (host_local(req, puerto) && token_igual(req.get_header_value("X-Token"), token) && mismo_origen(req))
      return false;
    enviar(res, 403, json(Json{{"ok", false}, {"texto", "Petición rechazada."}}, true));
    return true;
  }
  res.status = 501;
  res.set_content("Método no admitido: " + req.method + "\n", "text/plain; charset=utf-8");
  return true;
}

}  // namespace servidor::http
