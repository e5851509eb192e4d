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

Conexion::Conexion(int fd, std::chrono::milliseconds espera)
    : fd_(fd), espera_(espera), plazo_(std::chrono::steady_clock::now() + espera) {
  conexion_del_hilo = this;
}

Conexion::~Conexion() {
  if (conexion_del_hilo == this) conexion_del_hilo = nullptr;
  if (fd_ >= 0) ::close(fd_);
}

Conexion* Conexion::actual() { return conexion_del_hilo; }

int Conexion::espera_ms() const {
  auto ms = espera_;
  if (con_plazo_) {
    auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(plazo_ - std::chrono::steady_clock::now());
    ms = std::min(ms, std::max(queda, std::chrono::milliseconds(0)));
  }
  return static_cast<int>(ms.count());
}

bool Conexion::is_readable() const { return pos_ < bufer_.size() || esperar(fd_, POLLIN, espera_ms()); }

bool Conexion::is_writable() const { return !mudo_ && esperar(fd_, POLLOUT, espera_ms()); }

bool Conexion::llenar() {
  if (!esperar(fd_, POLLIN, espera_ms())) return false;
  char trozo[8192];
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
  if (pos_ >= bufer_.size() && !llenar()) return -1;
  size_t n = std::min(size, bufer_.size() - pos_);
  std::copy_n(bufer_.data() + pos_, n, ptr);
  pos_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t Conexion::write(const char* ptr, size_t size) {
  if (mudo_) return -1;
  size_t hechos = 0;
  while (hechos < size) {
    if (!esperar(fd_, POLLOUT, static_cast<int>(espera_.count()))) return -1;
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

std::string Conexion::leer_cuerpo(size_t n) {
  std::string cuerpo;
  cuerpo.reserve(std::min<size_t>(n, 1 << 20));
  while (cuerpo.size() < n) {
    if (pos_ >= bufer_.size() && !llenar()) break;
    size_t k = std::min(n - cuerpo.size(), bufer_.size() - pos_);
    cuerpo.append(bufer_, pos_, k);
    pos_ += k;
  }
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
