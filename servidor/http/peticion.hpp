// Reading a request and writing a reply: the target's path and query as they
// arrive, the checks that guard the interface, the body length, and the one
// reply writer every route uses.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "comun/comun.hpp"

namespace servidor::http {

using comun::Json;

inline constexpr const char* TIPO_JSON = "application/json; charset=utf-8";

// Writes one whole reply: the status, the body and its type, with
// "Cache-Control: no-store" and "X-Frame-Options: DENY".
void enviar(httplib::Response& res, int cod, std::string cuerpo, const std::string& tipo = TIPO_JSON);
// JSON text of a reply: valid JSON always (a NaN or infinity is written as null);
// `ascii` escapes everything outside ASCII.
std::string json(const Json& valor, bool ascii = false);

// The request target split at its first "?", both parts as they arrive.
struct Destino {
  std::string ruta;
  std::string consulta;
};
Destino partir(std::string_view objetivo);

// The first value of `clave` in a query: "&" separates pairs, "+" is a blank,
// percent-escapes are decoded as UTF-8 (invalid bytes become U+FFFD), and
// pairs with an empty value or no "=" do not count. `defecto` when absent.
std::string valor_consulta(std::string_view consulta, std::string_view clave, const std::string& defecto = "");

// Bytes as UTF-8 text, each invalid sequence replaced by `sustituto` (U+FFFD;
// an empty one drops them).
std::string utf8_reemplazado(std::string_view bytes, std::string_view sustituto = "\xEF\xBF\xBD");
// The bytes are UTF-8 text already: utf8_reemplazado would change nothing.
bool utf8_valido(std::string_view bytes);

// The Host header is exactly "127.0.0.1:P" or "localhost:P" for the server's port P.
bool host_local(const httplib::Request& req, int puerto);
// The request does not come from another site's page: "Sec-Fetch-Site", when
// sent, is "same-origin" or "none", and "Origin", when sent, is this server
// under the name the Host header gives.
bool mismo_origen(const httplib::Request& req);
// `dado` equals `token`, compared in a time that does not depend on where they differ.
bool token_igual(std::string_view dado, std::string_view token);

// Content-Length: 0 when missing; nullopt when it is not a plain non-negative
// decimal number. A value past 64 bits reads as the largest one.
std::optional<uint64_t> longitud(const httplib::Request& req);

}  // namespace servidor::http
