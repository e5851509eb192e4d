// One client connection of the local server as the HTTP library's stream:
// one request per connection, a deadline for the request line and headers and
// a cap on their size, an overall deadline for the whole request and another
// for the whole reply, a time limit on every read and write, and a close that
// lets the client read the reply even when its body was left unread.
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace servidor::http {

struct Limites {
  std::chrono::milliseconds espera{5000};         // per read and write, and for the request head
  std::chrono::milliseconds plazo{30000};         // the whole request; the whole reply
  std::chrono::milliseconds plazo_largo{300000};  // the whole request of a route that asks for it
  size_t max_cabecera = 64 * 1024;                // bytes of the request line and headers
};

class Conexion final : public httplib::Stream {
 public:
  // A connection accepted at `inicio` whose first bytes (`leido`: the request
  // line and headers, and maybe more) were read before it got a thread; its
  // deadlines count from `inicio`.
  Conexion(int fd, const Limites& limites, std::string leido, std::chrono::steady_clock::time_point inicio);
  ~Conexion() override;
  Conexion(const Conexion&) = delete;
  Conexion& operator=(const Conexion&) = delete;

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return fd_; }

  // The headers are in: from now on the request's overall deadline applies.
  void cabecera_leida() { en_cabecera_ = false; }
  // The request ends without a reply: every later write fails.
  void sin_respuesta() { mudo_ = true; }
  // The rest of the request may take the long deadline (a large upload), counted from now.
  void plazo_largo();
  // Up to n bytes of the body: fewer when the client closes, falls silent or
  // runs past its deadline.
  std::string leer_cuerpo(size_t n);
  // Up to n bytes of the body handed to `recibir` piece by piece (false from
  // it stops); the number of bytes handed.
  size_t leer_cuerpo(size_t n, const std::function<bool(std::string_view)>& recibir);
  // Shuts the write side, reads and drops what the client still sends for at
  // most `drenaje`, and closes the socket.
  void cerrar(std::chrono::milliseconds drenaje);

  // The connection served by the calling thread (nullptr outside a request).
  static Conexion* actual();

 private:
  using Reloj = std::chrono::steady_clock;
  // Milliseconds a wait may last now: the per-read limit, or less near the deadline.
  int espera_ms() const;
  bool llenar();

  int fd_;
  Limites limites_;
  Reloj::time_point cabecera_hasta_;  // the head's deadline
  Reloj::time_point hasta_;           // the request's, then the reply's deadline
  bool en_cabecera_ = true;
  bool escribiendo_ = false;
  bool mudo_ = false;
  size_t leidos_cabecera_ = 0;
  std::string bufer_;
  size_t pos_ = 0;
};

}  // namespace servidor::http
