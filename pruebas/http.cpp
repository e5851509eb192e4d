#include "pruebas/http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <strings.h>

namespace pruebas {

std::string RespuestaHttp::cabecera(const std::string& nombre) const {
  for (const auto& [k, v] : cabeceras)
    if (strcasecmp(k.c_str(), nombre.c_str()) == 0) return v;
  return "";
}

int conectar(int puerto) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(puerto));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  ::close(fd);
  return -1;
}

std::string intercambio_crudo(int puerto, const std::string& crudo, double limite) {
  int fd = conectar(puerto);
  if (fd < 0) throw std::runtime_error("connect to port " + std::to_string(puerto));
  size_t hechos = 0;
  while (hechos < crudo.size()) {
    ssize_t n = ::send(fd, crudo.data() + hechos, crudo.size() - hechos, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may close before it has read everything
    hechos += static_cast<size_t>(n);
  }
  std::string recibido;
  auto fin = std::chrono::steady_clock::now() + std::chrono::duration<double>(limite);
  char trozo[8192];
  for (;;) {
    auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (queda.count() <= 0 || ::poll(&p, 1, static_cast<int>(queda.count())) <= 0) break;
    ssize_t n = ::recv(fd, trozo, sizeof trozo, 0);
    if (n <= 0) break;
    recibido.append(trozo, static_cast<size_t>(n));
  }
  ::close(fd);
  return recibido;
}

RespuestaHttp analizar_respuesta(const std::string& bytes) {
  RespuestaHttp r;
  size_t fin_cabeza = bytes.find("\r\n\r\n");
  if (bytes.compare(0, 5, "HTTP/") != 0 || fin_cabeza == std::string::npos) return r;
  size_t fin_linea = bytes.find("\r\n");
  r.estado = std::stoi(bytes.substr(bytes.find(' ') + 1, 3));
  size_t i = fin_linea + 2;
  while (i < fin_cabeza) {
    size_t e = bytes.find("\r\n", i);
    std::string linea = bytes.substr(i, e - i);
    size_t dp = linea.find(':');
    std::string valor = linea.substr(dp + 1);
    valor.erase(0, valor.find_first_not_of(' '));
    r.cabeceras.emplace_back(linea.substr(0, dp), valor);
    i = e + 2;
  }
  r.cuerpo = bytes.substr(fin_cabeza + 4);
  return r;
}

RespuestaHttp pedir(int puerto, const std::string& metodo, const std::string& objetivo, const Cabeceras& cabeceras,
                    const std::string& cuerpo) {
  std::string crudo = metodo + " " + objetivo + " HTTP/1.1\r\n";
  bool con_longitud = false;
  for (const auto& [k, v] : cabeceras) {
    crudo += k + ": " + v + "\r\n";
    if (strcasecmp(k.c_str(), "Content-Length") == 0) con_longitud = true;
  }
  if (!cuerpo.empty() && !con_longitud) crudo += "Content-Length: " + std::to_string(cuerpo.size()) + "\r\n";
  crudo += "\r\n" + cuerpo;
  return analizar_respuesta(intercambio_crudo(puerto, crudo));
}

}  // namespace pruebas
