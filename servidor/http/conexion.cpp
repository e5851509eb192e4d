#include "servidor/http/conexion.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace servidor::http {

namespace {

thread_local Conexion* conexion_del_hilo = nullptr;

bool esperar(int fd, short evento, int ms) {
  pollfd p{fd, evento, 0};
  int r;
  do {
    r = ::poll(&p, 1, ms);
  } while (r < 0 && errno == EINTR);
  return r > 0;
}

void direccion(const sockaddr_storage& a, std::string& ip, int& puerto) {
  char texto[INET6_ADDRSTRLEN] = "";
  if (a.ss_family == AF_INET) {
    auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
    inet_ntop(AF_INET, &v4->sin_addr, texto, sizeof texto);
    puerto = ntohs(v4->sin_port);
  } else if (a.ss_family == AF_INET6) {
    auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
    inet_ntop(AF_INET6, &v6->sin6_addr, texto, sizeof texto);
    puerto = ntohs(v6->sin6_port);
  }
  ip = texto;
}

}  // namespace

Conexion::Conexion(int fd, const Limites& limites, std::string leido, Reloj::time_point inicio)
    : fd_(fd),
      limites_(limites),
      cabecera_hasta_(inicio + limites.espera),
      hasta_(inicio + limites.plazo),
      bufer_(std::move(leido)) {
  conexion_del_hilo = this;
}

Conexion::~Conexion() {
  if (conexion_del_hilo == this) conexion_del_hilo = nullptr;
  if (fd_ >= 0) ::close(fd_);
}

Conexion* Conexion::actual() { return conexion_del_hilo; }

int Conexion::espera_ms() const {
  auto fin = en_cabecera_ ? std::min(cabecera_hasta_, hasta_) : hasta_;
  auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(fin - Reloj::now());
  return static_cast<int>(std::min(limites_.espera, std::max(queda, std::chrono::milliseconds(0))).count());
}

void Conexion::plazo_largo() { hasta_ = Reloj::now() + limites_.plazo_largo; }

bool Conexion::is_readable() const { return pos_ < bufer_.size() || esperar(fd_, POLLIN, espera_ms()); }

bool Conexion::is_writable() const {
  // The reply's own deadline starts with its first byte (see write).
  return !mudo_ && esperar(fd_, POLLOUT, escribiendo_ ? espera_ms() : static_cast<int>(limites_.espera.count()));
}

bool Conexion::llenar() {
  // Past the deadline nothing more is read, even what has already arrived.
  int ms = espera_ms();
  if (ms <= 0 || !esperar(fd_, POLLIN, ms)) return false;
  char trozo[65536];
  ssize_t n;
  do {
    n = ::recv(fd_, trozo, sizeof trozo, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  bufer_.assign(trozo, static_cast<size_t>(n));
  pos_ = 0;
  return true;
}

ssize_t Conexion::read(char* ptr, size_t size) {
  if (size == 0) return 0;
  if (en_cabecera_ && leidos_cabecera_ >= limites_.max_cabecera) return -1;
  if (pos_ >= bufer_.size() && !llenar()) return -1;
  size_t n = std::min(size, bufer_.size() - pos_);
  if (en_cabecera_) {
    n = std::min(n, limites_.max_cabecera - leidos_cabecera_);
    leidos_cabecera_ += n;
  }
  std::copy_n(bufer_.data() + pos_, n, ptr);
  pos_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t Conexion::write(const char* ptr, size_t size) {
  if (mudo_) return -1;
  if (!escribiendo_) {
    escribiendo_ = true;
    en_cabecera_ = false;
    hasta_ = Reloj::now() + limites_.plazo;
  }
  size_t hechos = 0;
  while (hechos < size) {
    int ms = espera_ms();
    if (ms <= 0 || !esperar(fd_, POLLOUT, ms)) return -1;
    ssize_t n = ::send(fd_, ptr + hechos, size - hechos, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    hechos += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

void Conexion::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage a{};
  socklen_t n = sizeof a;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &n) == 0) direccion(a, ip, port);
}

void Conexion::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage a{};
  socklen_t n = sizeof a;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) == 0) direccion(a, ip, port);
}

size_t Conexion::leer_cuerpo(size_t n, const std::function<bool(std::string_view)>& recibir) {
  size_t hechos = 0;
  while (hechos < n) {
    if (pos_ >= bufer_.size() && !llenar()) break;
    size_t k = std::min(n - hechos, bufer_.size() - pos_);
    if (!recibir(std::string_view(bufer_).substr(pos_, k))) break;
    pos_ += k;
    hechos += k;
  }
  return hechos;
}

std::string Conexion::leer_cuerpo(size_t n) {
  std::string cuerpo;
  cuerpo.reserve(std::min<size_t>(n, 1 << 20));
  leer_cuerpo(n, [&cuerpo](std::string_view trozo) {
    cuerpo.append(trozo);
    return true;
  });
  return cuerpo;
}

void Conexion::cerrar(std::chrono::milliseconds drenaje) {
  if (fd_ < 0) return;
  ::shutdown(fd_, SHUT_WR);
  auto fin = std::chrono::steady_clock::now() + drenaje;
  char tiradero[16384];
  for (;;) {
    auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
    if (queda.count() <= 0 || !esperar(fd_, POLLIN, static_cast<int>(queda.count()))) break;
    ssize_t n = ::recv(fd_, tiradero, sizeof tiradero, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  ::close(fd_);
  fd_ = -1;
}

}  // namespace servidor::http
