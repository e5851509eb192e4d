#include "servidor/http/servidor_http.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "comun/comun.hpp"
#include "servidor/http/conexion.hpp"

namespace servidor::http {

// Starts one detached thread per connection; when `maximo` are running, the
// accepting loop waits for one to end.
class ServidorHttp::HiloPorConexion : public httplib::TaskQueue {
 public:
  HiloPorConexion(std::shared_ptr<Cuenta> cuenta, size_t maximo) : cuenta_(std::move(cuenta)), maximo_(maximo) {}

  void enqueue(std::function<void()> fn) override {
    {
      std::unique_lock<std::mutex> l(cuenta_->m);
      cuenta_->cv.wait(l, [&] { return cuenta_->vivas < maximo_; });
      ++cuenta_->vivas;
    }
    std::thread([c = cuenta_, fn = std::move(fn)] {
      fn();
      std::lock_guard<std::mutex> g(c->m);
      --c->vivas;
      c->cv.notify_all();
    }).detach();
  }

  void shutdown() override {}

 private:
  std::shared_ptr<Cuenta> cuenta_;
  size_t maximo_;
};

ServidorHttp::ServidorHttp(AjustesHttp ajustes) : ajustes_(ajustes) {
  auto cuenta = cuenta_;
  size_t maximo = ajustes_.max_conexiones;
  new_task_queue = [cuenta, maximo] { return new HiloPorConexion(cuenta, maximo); };
  // Only SO_REUSEADDR: the library's default also sets SO_REUSEPORT, which
  // would let a second server bind the port of a running one.
  set_socket_options([](socket_t s) {
    int si = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
  });
  set_keep_alive_max_count(1);
  set_read_timeout(ajustes_.limites.espera);
  set_write_timeout(ajustes_.limites.espera);
  set_payload_max_length(ajustes_.max_cuerpo);
}

ServidorHttp::~ServidorHttp() = default;

int ServidorHttp::abrir(int puerto) {
  errno = 0;
  int real = puerto == 0 ? bind_to_any_port("127.0.0.1") : (bind_to_port("127.0.0.1", puerto) ? puerto : -1);
  if (real <= 0) {
    std::string causa = errno == EADDRINUSE ? "el puerto ya está en uso; ¿está Trivela ya en marcha?"
                        : errno             ? std::strerror(errno)
                                            : "la dirección no está disponible";
    throw comun::ErrorPy("OSError", "no se pudo abrir 127.0.0.1:" + std::to_string(puerto) + ": " + causa);
  }
  return real;
}

bool ServidorHttp::servir() { return listen_after_bind(); }

void ServidorHttp::cerrar() {
  stop();
  std::lock_guard<std::mutex> g(cuenta_->m);
  for (int fd : cuenta_->esperando) ::shutdown(fd, SHUT_RDWR);
}

bool ServidorHttp::esperar_conexiones(std::chrono::milliseconds limite) {
  std::unique_lock<std::mutex> l(cuenta_->m);
  return cuenta_->cv.wait_for(l, limite, [&] { return cuenta_->vivas == 0; });
}

bool ServidorHttp::process_and_close_socket(socket_t sock) {
  Conexion c(sock, ajustes_.limites);
  auto esperando = [this, sock](bool si) {
    std::lock_guard<std::mutex> g(cuenta_->m);
    if (si) cuenta_->esperando.insert(sock);
    else cuenta_->esperando.erase(sock);
  };
  esperando(true);
  bool cerrada = false;
  process_request(c, true, cerrada, [&c, &esperando](httplib::Request& req) {
    esperando(false);
    c.cabecera_leida();
    // Replies go out as written: no compression, no partial content.
    req.headers.erase("Accept-Encoding");
    req.ranges.clear();
  });
  esperando(false);
  c.cerrar(ajustes_.drenaje);
  return true;
}

}  // namespace servidor::http
