#include "servidor/http/servidor_http.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <list>
#include <thread>
#include <vector>

#include "comun/comun.hpp"
#include "servidor/http/conexion.hpp"

namespace servidor::http {

namespace {

using Reloj = std::chrono::steady_clock;

// The longest queue of connections that the system lets a listening socket keep.
int cola_maxima() {
  int n = 0;
  std::ifstream f("/proc/sys/net/core/somaxconn");
  if (f >> n && n > 0) return n;
  return SOMAXCONN;
}

// The request line and headers are all in: a blank line ends them.
bool cabecera_entera(const std::string& leido) {
  return leido.find("\r\n\r\n") != std::string::npos || leido.find("\n\n") != std::string::npos;
}

}  // namespace

// The library hands every accepted connection to this queue: it goes at once
// to the waiting room (see process_and_close_socket), so the accepting loop
// never waits.
class ServidorHttp::EnElHilo : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

// The waiting room: one thread polls every connection that has not sent its
// request line and headers yet, reads what comes, and hands the connection on
// once they are in (or once they fill their limit, which the request's reader
// then refuses). A connection past its deadline for them, one that closes, or
// the oldest one when the room is full, is closed without a reply.
class ServidorHttp::Sala {
 public:
  Sala(const AjustesHttp& ajustes, std::function<void(Lista)> lista)
      : limites_(ajustes.limites), maximo_(ajustes.max_en_espera), lista_(std::move(lista)) {
    if (::pipe2(aviso_, O_CLOEXEC | O_NONBLOCK) != 0)
      throw comun::ErrorPy("OSError", std::string("no se pudo crear el aviso de la sala de espera: ") + std::strerror(errno));
    hilo_ = std::thread([this] { bucle(); });
  }
  ~Sala() {
    cerrar();
    hilo_.join();
    ::close(aviso_[0]);
    ::close(aviso_[1]);
  }
  void entrar(int fd) {
    {
      std::lock_guard<std::mutex> g(m_);
      if (cerrada_) {
        ::close(fd);
        return;
      }
      nuevas_.push_back({fd, Reloj::now()});
    }
    avisar();
  }
  // Closes every waiting connection; later ones are closed as they come.
  void cerrar() {
    {
      std::lock_guard<std::mutex> g(m_);
      cerrada_ = true;
    }
    avisar();
  }

 private:
  struct Espera {
    int fd;
    Reloj::time_point inicio;
    std::string leido;
  };

  void avisar() {
    char c = 0;
    [[maybe_unused]] ssize_t n = ::write(aviso_[1], &c, 1);  // a full pipe already wakes the loop
  }

  // Takes in the new connections; false once the room is closed.
  bool recibir(std::list<Espera>& sala) {
    std::vector<std::pair<int, Reloj::time_point>> nuevas;
    bool cerrada;
    {
      std::lock_guard<std::mutex> g(m_);
      nuevas.swap(nuevas_);
      cerrada = cerrada_;
    }
    for (auto& [fd, inicio] : nuevas) sala.push_back({fd, inicio, {}});
    if (cerrada) {
      for (auto& e : sala) ::close(e.fd);
      sala.clear();
      return false;
    }
    while (sala.size() > maximo_) {
      ::close(sala.front().fd);
      sala.pop_front();
    }
    return true;
  }

  // Reads what `e` has sent; false when the connection is done with here
  // (handed on or closed).
  bool leer(Espera& e) {
    char trozo[16384];
    for (;;) {
      ssize_t n = ::recv(e.fd, trozo, sizeof trozo, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (n <= 0) {
        ::close(e.fd);
        return false;
      }
      e.leido.append(trozo, static_cast<size_t>(n));
      if (cabecera_entera(e.leido) || e.leido.size() >= limites_.max_cabecera) {
        lista_(Lista{e.fd, std::move(e.leido), e.inicio});
        return false;
      }
    }
  }

  void bucle() {
    std::list<Espera> sala;
    std::vector<pollfd> fds;
    while (recibir(sala)) {
      const auto ahora = Reloj::now();
      int espera = -1;
      for (auto it = sala.begin(); it != sala.end();) {
        const auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(it->inicio + limites_.espera - ahora);
        if (queda.count() <= 0) {
          ::close(it->fd);
          it = sala.erase(it);
          continue;
        }
        const int ms = static_cast<int>(queda.count()) + 1;
        if (espera < 0 || ms < espera) espera = ms;
        ++it;
      }
      fds.assign(1, pollfd{aviso_[0], POLLIN, 0});
      for (const auto& e : sala) fds.push_back(pollfd{e.fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), espera) < 0 && errno != EINTR) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      if (fds[0].revents) {
        char b[256];
        while (::read(aviso_[0], b, sizeof b) > 0) {
        }
      }
      size_t k = 1;
      for (auto it = sala.begin(); it != sala.end(); ++k) {
        if (fds[k].revents && !leer(*it)) it = sala.erase(it);
        else ++it;
      }
    }
  }

  Limites limites_;
  size_t maximo_;
  std::function<void(Lista)> lista_;
  int aviso_[2] = {-1, -1};
  std::mutex m_;
  std::vector<std::pair<int, Reloj::time_point>> nuevas_;
  bool cerrada_ = false;
  std::thread hilo_;
};

ServidorHttp::ServidorHttp(AjustesHttp ajustes) : ajustes_(ajustes) {
  new_task_queue = [] { return new EnElHilo; };
  // Only SO_REUSEADDR: the library's default also sets SO_REUSEPORT, which
  // would let a second server bind the port of a running one.
  set_socket_options([this](socket_t s) {
    escucha_ = s;
    int si = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
  });
  set_keep_alive_max_count(1);
  set_read_timeout(ajustes_.limites.espera);
  set_write_timeout(ajustes_.limites.espera);
  set_payload_max_length(ajustes_.max_cuerpo);
  sala_ = std::make_unique<Sala>(ajustes_, [this](Lista l) { despachar(std::move(l)); });
}

ServidorHttp::~ServidorHttp() { sala_.reset(); }

int ServidorHttp::abrir(int puerto) {
  errno = 0;
  int real = puerto == 0 ? bind_to_any_port("127.0.0.1") : (bind_to_port("127.0.0.1", puerto) ? puerto : -1);
  if (real <= 0) {
    std::string causa = errno == EADDRINUSE ? "el puerto ya está en uso; ¿está Trivela ya en marcha?"
                        : errno             ? std::strerror(errno)
                                            : "la dirección no está disponible";
    throw comun::ErrorPy("OSError", "no se pudo abrir 127.0.0.1:" + std::to_string(puerto) + ": " + causa);
  }
  // The library listens with a queue of 5: under a burst of connections the
  // system would drop the rest, and their clients retry a second later.
  if (escucha_ >= 0) ::listen(escucha_, cola_maxima());
  return real;
}

bool ServidorHttp::servir() { return listen_after_bind(); }

void ServidorHttp::cerrar() {
  stop();
  sala_->cerrar();
  std::lock_guard<std::mutex> g(cuenta_->m);
  cuenta_->cerrada = true;
  for (const Lista& l : cuenta_->turno) ::close(l.fd);
  cuenta_->turno.clear();
  for (int fd : cuenta_->esperando) ::shutdown(fd, SHUT_RDWR);
}

bool ServidorHttp::esperar_conexiones(std::chrono::milliseconds limite) {
  std::unique_lock<std::mutex> l(cuenta_->m);
  return cuenta_->cv.wait_for(l, limite, [&] { return cuenta_->vivas == 0; });
}

bool ServidorHttp::process_and_close_socket(socket_t sock) {
  sala_->entrar(sock);
  return true;
}

void ServidorHttp::despachar(Lista lista) {
  {
    std::lock_guard<std::mutex> g(cuenta_->m);
    if (cuenta_->cerrada) {
      ::close(lista.fd);
      return;
    }
    if (cuenta_->vivas >= ajustes_.max_conexiones) {
      cuenta_->turno.push_back(std::move(lista));
      return;
    }
    ++cuenta_->vivas;
  }
  std::thread([this, lista = std::move(lista)]() mutable { trabajar(std::move(lista)); }).detach();
}

void ServidorHttp::trabajar(Lista lista) {
  for (;;) {
    atender(std::move(lista));
    std::lock_guard<std::mutex> g(cuenta_->m);
    if (cuenta_->turno.empty()) {
      --cuenta_->vivas;
      cuenta_->cv.notify_all();
      return;
    }
    lista = std::move(cuenta_->turno.front());
    cuenta_->turno.pop_front();
  }
}

void ServidorHttp::atender(Lista lista) {
  const int sock = lista.fd;
  Conexion c(sock, ajustes_.limites, std::move(lista.leido), lista.inicio);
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
}

}  // namespace servidor::http
