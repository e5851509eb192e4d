#include "servidor/http/guardia.hpp"

#include <string>
#include <utility>

#include "servidor/http/peticion.hpp"

namespace servidor::http {

namespace {

// A page load in the browser's own window: no script's request, no frame. The
// owner's forwarding page opens the start-up address this way from a file,
// which the browser reports as another site ("Sec-Fetch-Site: cross-site").
bool navegacion(const httplib::Request& req) {
  auto es = [&req](const char* cabecera, const char* valor) {
    return !req.has_header(cabecera) || req.get_header_value(cabecera) == valor;
  };
  return es("Sec-Fetch-Mode", "navigate") && es("Sec-Fetch-Dest", "document") && !req.has_header("Origin");
}

// The page "/" with the one-time secret in its query "t": the secret is spent
// by the first request that carries it, whatever else that request holds (a
// cookie already, a foreign Host), so it never opens anything twice. True
// when the request traded it for the cookie.
bool canjea(const httplib::Request& req, const Destino& d, int puerto, Llave& llave) {
  if (d.ruta != "/") return false;
  const std::string secreto = valor_consulta(d.consulta, "t");
  if (secreto.empty() || !llave.canjear(secreto)) return false;
  return host_local(req, puerto) && navegacion(req);
}

}  // namespace

bool rechazar(const httplib::Request& req, httplib::Response& res, int puerto, Llave& llave) {
  if (req.method == "GET") {
    const Destino d = partir(req.target);
    if (canjea(req, d, puerto, llave)) {
      res.set_header("Set-Cookie", llave.ficha_galleta());
      return false;
    }
    if (!host_local(req, puerto) || !mismo_origen(req)) {
      enviar(res, 403, "{}");
      return true;
    }
    if (llave.presenta(req)) return false;
    if (d.ruta != "/") {
      enviar(res, 403, "{}");
      return true;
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
