// The local HTTP server: cpp-httplib bound to 127.0.0.1 only, a thread of its
// own for every connection (at most `max_conexiones` at once, so a long request
// never holds up the status poll), one request per connection, time limits on
// slow clients, and bodies read only by the route that wants them.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "servidor/http/conexion.hpp"

namespace servidor::http {

struct AjustesHttp {
  size_t max_conexiones = 64;
  Limites limites;                          // time and size limits of every request
  std::chrono::milliseconds drenaje{2000};  // what a client may still send after its reply
  size_t max_cuerpo = 419430400;            // the largest body any route accepts
};

class ServidorHttp : public httplib::Server {
 public:
  explicit ServidorHttp(AjustesHttp ajustes = {});
  ~ServidorHttp() override;

  // Binds 127.0.0.1:puerto (0: a free port chosen by the system) and returns
  // the port. Throws, in Spanish, when the address cannot be had. Another
  // process listening there makes it fail: the port is never shared.
  int abrir(int puerto);
  // Serves until cerrar(); returns false when the loop ended on an error.
  bool servir();
  // Stops accepting and cuts the connections that have not sent their request yet.
  void cerrar();
  // Waits up to `limite` for the connections still being served; false when some remain.
  bool esperar_conexiones(std::chrono::milliseconds limite);

 private:
  struct Cuenta {
    std::mutex m;
    std::condition_variable cv;
    size_t vivas = 0;
    std::set<int> esperando;  // connections whose request head has not come yet
  };
  class HiloPorConexion;

  bool process_and_close_socket(socket_t sock) override;

  AjustesHttp ajustes_;
  std::shared_ptr<Cuenta> cuenta_ = std::make_shared<Cuenta>();
};

}  // namespace servidor::http
