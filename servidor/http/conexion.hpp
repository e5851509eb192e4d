// One client connection of the local server as the HTTP library's stream:
// one request per connection, a deadline for the request line and headers,
// a time limit on every read and write of the body and the reply, and a close
// that lets the client read the reply even when its body was left unread.
#pragma once

#include <httplib.h>

#include <chrono>
#include <string>

namespace servidor::http {

class Conexion final : public httplib::Stream {
 public:
  // `espera`: the most a read or a write may wait, and the time the client
  // has for its whole request line and headers.
  Conexion(int fd, std::chrono::milliseconds espera);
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

  // The headers are in: from now on only the per-read limit applies.
  void cabecera_leida() { con_plazo_ = false; }
  // The request ends without a reply: every later write fails.
  void sin_respuesta() { mudo_ = true; }
  // Up to n bytes of the body: fewer when the client closes or falls silent.
  std::string leer_cuerpo(size_t n);
  // Shuts the write side, reads and drops what the client still sends for at
  // most `drenaje`, and closes the socket.
  void cerrar(std::chrono::milliseconds drenaje);

  // The connection served by the calling thread (nullptr outside a request).
  static Conexion* actual();

 private:
  // Milliseconds a wait may last now: the per-read limit, or less near the deadline.
  int espera_ms() const;
  bool llenar();

  int fd_;
  std::chrono::milliseconds espera_;
  std::chrono::steady_clock::time_point plazo_;
  bool con_plazo_ = true;
  bool mudo_ = false;
  std::string bufer_;
  size_t pos_ = 0;
};

}  // namespace servidor::http
