// The local HTTP server: cpp-httplib bound to 127.0.0.1 only with the system's
// largest queue of connections waiting to be accepted. A connection waits in
// a waiting room, served by one thread, until its request line and headers
// are in; only then does it get a thread of its own (at most `max_conexiones`
// at once, so a long request never holds up the status poll; more wait their
// turn). So clients that connect and send nothing hold no thread a real
// request needs. One request per connection, time limits on slow clients, and
// bodies read only by the route that wants them.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "servidor/http/conexion.hpp"

namespace servidor::http {

struct AjustesHttp {
  size_t max_conexiones = 64;
  size_t max_en_espera = 512;               // connections in the waiting room; the oldest goes first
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
  // A connection whose request line and headers have come (or that filled
  // their limit), with the bytes read so far.
  struct Lista {
    int fd;
    std::string leido;
    std::chrono::steady_clock::time_point inicio;
  };
  struct Cuenta {
    std::mutex m;
    std::condition_variable cv;
    size_t vivas = 0;
    std::set<int> esperando;  // connections whose request head has not been parsed yet
    std::deque<Lista> turno;  // ready connections waiting for a thread
    bool cerrada = false;
  };
  class EnElHilo;
  class Sala;

  bool process_and_close_socket(socket_t sock) override;
  // Gives a ready connection a thread, or a place in the queue when all are busy.
  void despachar(Lista lista);
  // Serves `lista`, then the connections queued meanwhile.
  void trabajar(Lista lista);
  void atender(Lista lista);

  AjustesHttp ajustes_;
  std::shared_ptr<Cuenta> cuenta_ = std::make_shared<Cuenta>();
  int escucha_ = -1;  // the listening socket
  // Last: its thread, which hands connections to this object, ends first.
  std::unique_ptr<Sala> sala_;
};

}  // namespace servidor::http
