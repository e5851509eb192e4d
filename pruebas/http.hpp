// A raw HTTP client for the tests of the local server: it sends exactly the
// bytes it is given, so tests can send what no library would (a bad Host, a
// negative Content-Length, a head that never ends), and reads until the
// server closes the connection.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pruebas {

struct RespuestaHttp {
  int estado = 0;            // 0: the server closed without a reply
  std::vector<std::pair<std::string, std::string>> cabeceras;
  std::string cuerpo;
  // The value of a header (name in any letter case); "" when absent.
  std::string cabecera(const std::string& nombre) const;
};

using Cabeceras = std::vector<std::pair<std::string, std::string>>;

// An open TCP connection to 127.0.0.1:puerto (closed on exec), or -1.
int conectar(int puerto);

// Sends `crudo` to 127.0.0.1:puerto and returns every byte received until the
// server closes, or until `limite` seconds have passed (by default a bound that
// a reply computed on a busy machine still meets).
std::string intercambio_crudo(int puerto, const std::string& crudo, double limite = 120);
RespuestaHttp analizar_respuesta(const std::string& bytes);

// One request: the request line, the headers in order and the body as given;
// "Content-Length" is added for a non-empty body unless `cabeceras` has one.
RespuestaHttp pedir(int puerto, const std::string& metodo, const std::string& objetivo, const Cabeceras& cabeceras,
                    const std::string& cuerpo = "");

}  // namespace pruebas
