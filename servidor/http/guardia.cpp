#include "servidor/http/guardia.hpp"

#include <string>
#include <utility>

#include "servidor/http/peticion.hpp"

namespace servidor::http {

bool rechazar(const httplib::Request& req, httplib::Response& res, int puerto, Llave& llave) {
  if (req.method == "GET") {
    if (!host_local(req, puerto) || !mismo_origen(req)) {
      enviar(res, 403, "{}");
      return true;
    }
    if (llave.presenta(req)) return false;
    Destino d = partir(req.target);
    if (d.ruta != "/") {
      enviar(res, 403, "{}");
      return true;
    }
    if (llave.canjear(valor_consulta(d.consulta, "t"))) {
      res.set_header("Set-Cookie", llave.ficha_galleta());
      return false;
    }
    std::string frase = SIN_LLAVE;
    frase += '\n';
    enviar(res, 403, std::move(frase), "text/plain; charset=utf-8");
    return true;
  }
  if (req.method == "POST") {
    // The token is looked at only once the Host is right.
    if (host_local(req, puerto) && llave.presenta(req) && mismo_origen(req)) return false;
    enviar(res, 403, json(Json{{"ok", false}, {"texto", "Petición rechazada."}}, true));
    return true;
  }
  res.status = 501;
  res.set_content("Método no admitido: " + req.method + "\n", "text/plain; charset=utf-8");
  return true;
}

}  // namespace servidor::http
