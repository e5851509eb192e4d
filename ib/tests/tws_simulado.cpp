// The mock TWS: one listening socket, one thread, connections served one
// after another (each client operation opens its own connection).
#include "tws_simulado.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "pruebas/esperar.hpp"

namespace prueba_ib {

namespace {

using Campos = std::vector<std::string>;

// Ten significant digits without trailing zeros: 100.1 gives "100.1" and 1000 gives "1000"; from
// 1e10 on, the text turns to exponent form.
std::string num(double x) {
  char b[64];
  std::snprintf(b, sizeof b, "%.10g", x);
  return b;
}

// UTF-8 text in ASCII with \uXXXX for every other character.
std::string con_escapes(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      r += s[i++];
      continue;
    }
    int n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    uint32_t cp = c & (0x7F >> n);
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
    i += static_cast<size_t>(n);
    auto poner = [&r](uint32_t u) {
      char b[16];
      std::snprintf(b, sizeof b, "\\u%04x", u);
      r += b;
    };
    if (cp >= 0x10000) {
      poner(0xD800 + ((cp - 0x10000) >> 10));
      poner(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      poner(cp);
    }
  }
  return r;
}

// `i` is where the contract block starts: 3 in a details request, 2 in a historical one. The
// offsets skipped here are fields the mock does not keep; at() throws when the message is too
// short.
Pedido pedido_de(const Campos& m, size_t i) {
  Pedido p;
  p.conId = std::stoll(m.at(i));
  p.simbolo = m.at(i + 1);
  p.tipo = m.at(i + 2);
  p.bolsa = m.at(i + 7);
  p.moneda = m.at(i + 9);
  return p;
}

// A historical-data request: the contract from field 2, then the request's own fields.
PedidoHistorico historico_de(const Campos& f) {
  // The values follow the member order of PedidoHistorico, not the wire: field 18 is solo_horario
  // and field 19 is precio, hence 19 before 18.
  return {pedido_de(f, 2), f.at(15), f.at(16), f.at(17), f.at(19), f.at(18), f.at(20)};
}

}  // namespace

TwsSimulado::TwsSimulado() {
  escucha_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname then reads back which one it was.
  dir.sin_port = 0;
  if (::bind(escucha_, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0 || ::listen(escucha_, 8) != 0)
    throw std::runtime_error("the mock TWS cannot listen");
  socklen_t largo = sizeof dir;
  ::getsockname(escucha_, reinterpret_cast<sockaddr*>(&dir), &largo);
  puerto_ = ntohs(dir.sin_port);
  if (::pipe(tubo_) != 0) throw std::runtime_error("pipe");
  // Started last, because bucle() uses the listening socket and the pipe at once. The socket
  // already listens here, so a client may connect as soon as the constructor returns.
  hilo_ = std::thread([this] { bucle(); });
}

// The byte written to the pipe is never read, so the pipe stays readable and ends every wait of
// the thread, however deep in a connection it is. The descriptors are closed only after the join,
// when the thread can no longer use them.
TwsSimulado::~TwsSimulado() {
  char c = 1;
  (void)!::write(tubo_[1], &c, 1);
  hilo_.join();
  ::close(escucha_);
  ::close(tubo_[0]);
  ::close(tubo_[1]);
}

// atender() reads the version once for the handshake, but the reply builders read it again for
// each message; changing it during a connection would mix the announced version with another
// layout.
void TwsSimulado::version(int v) { std::lock_guard l(m_); version_ = v; }
void TwsSimulado::callar() { std::lock_guard l(m_); callar_ = true; }
void TwsSimulado::retraso_inicio(double s) { std::lock_guard l(m_); retraso_inicio_ = s; }
void TwsSimulado::retraso_respuesta(double s) { std::lock_guard l(m_); retraso_respuesta_ = s; }
void TwsSimulado::avisos_en_peticiones() { std::lock_guard l(m_); avisos_ = true; }
void TwsSimulado::muestras(std::vector<Muestra> m) { std::lock_guard l(m_); muestras_ = std::move(m); }
void TwsSimulado::detalles(std::function<std::vector<DetalleSimulado>(const Pedido&)> f) {
  std::lock_guard l(m_);
  detalles_ = std::move(f);
}
void TwsSimulado::barras(std::function<std::vector<BarraSimulada>(const PedidoHistorico&)> f) {
  std::lock_guard l(m_);
  barras_ = std::move(f);
}
// Code 0 means no rejection, so passing 0 leaves the normal start-up in place.
void TwsSimulado::rechazar_inicio(int codigo, std::string texto) {
  std::lock_guard l(m_);
  rechazo_ = codigo;
  texto_rechazo_ = std::move(texto);
}
// responder() takes the first entry that matches, so a second call for the same message id has no
// effect.
void TwsSimulado::fallar(int mensaje, int codigo, std::string texto) {
  std::lock_guard l(m_);
  fallos_.push_back({mensaje, codigo, std::move(texto)});
}

// Returns a copy, so the caller can walk it without the lock while the thread goes on recording.
std::vector<std::vector<std::string>> TwsSimulado::recibidos() const {
  std::lock_guard l(m_);
  return recibidos_;
}

// Goes through recibidos() and must not hold m_ itself, since the mutex is not recursive.
std::vector<std::string> TwsSimulado::patrones() const {
  std::vector<std::string> r;
  for (const auto& m : recibidos())
    if (m.at(0) == std::to_string(M_SIMBOLOS)) r.push_back(m.at(2));
  return r;
}

std::vector<Pedido> TwsSimulado::pedidos_detalles() const {
  std::vector<Pedido> r;
  for (const auto& m : recibidos())
    if (m.at(0) == std::to_string(M_DETALLES)) r.push_back(pedido_de(m, 3));
  return r;
}

std::vector<PedidoHistorico> TwsSimulado::pedidos_historicos() const {
  std::vector<PedidoHistorico> r;
  for (const auto& m : recibidos())
    if (m.at(0) == std::to_string(M_HISTORICOS))
      r.push_back(historico_de(m));
  return r;
}

// Polls an atomic counter and takes no lock. Connections that the mock ends itself, as after a
// rejected start, count too.
bool TwsSimulado::esperar_cerradas(int n) const {
  return pruebas::hasta([&] { return cerradas_ >= n; });
}

namespace {

// Waits for `fd` to be readable; false when the mock is being stopped.
bool esperar_lectura(int fd, int tubo, int ms = -1) {
  pollfd p[2] = {{fd, POLLIN, 0}, {tubo, POLLIN, 0}};
  int n = ::poll(p, 2, ms);
  // A stop wins over pending data. Hang-ups and errors count as readable so that the following
  // recv reports them.
  return n > 0 && !(p[1].revents & POLLIN) && (p[0].revents & (POLLIN | POLLHUP | POLLERR));
}

// Reads exactly n bytes; false on end of stream or stop.
bool leer(int fd, int tubo, size_t n, std::string& out, bool& fin) {
  // `fin` is set only when the stream ended or failed; a false result with `fin` unset means the
  // mock is being stopped. atender() relies on that difference to count closed connections.
  out.clear();
  while (out.size() < n) {
    if (!esperar_lectura(fd, tubo)) return false;
    char b[4096];
    // Asks for no more than is missing, so the bytes of the next frame stay in the socket.
    ssize_t r = ::recv(fd, b, std::min(sizeof b, n - out.size()), 0);
    if (r <= 0) {
      fin = true;
      return false;
    }
    out.append(b, static_cast<size_t>(r));
  }
  return true;
}

// Big-endian: the bytes 0, 0, 1, 2 give 258. The loop variable is unsigned so that bytes from 0x80
// up are not sign-extended.
uint32_t largo_de(const std::string& p) {
  uint32_t n = 0;
  for (unsigned char c : p) n = (n << 8) | c;
  return n;
}

}  // namespace

void TwsSimulado::bucle() {
  while (true) {
    if (!esperar_lectura(escucha_, tubo_[0])) return;
    int fd = ::accept4(escucha_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Counted before the connection is served, so a test can see it accepted while it is still
    // open.
    ++aceptadas_;
    atender(fd);
    ::close(fd);
  }
}

// A frame is a four-byte big-endian length, which does not count itself, and then the fields, each
// ended by a NUL: {"9", "1", "1"} has a body of 6 bytes. MSG_NOSIGNAL keeps a client that has
// already gone from killing the test process with SIGPIPE.
void TwsSimulado::enviar(int fd, const std::vector<std::string>& campos) {
  std::string cuerpo;
  for (const auto& c : campos) cuerpo += c + std::string(1, '\0');
  uint32_t n = static_cast<uint32_t>(cuerpo.size());
  std::string trama{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                    static_cast<char>(n)};
  trama += cuerpo;
  (void)::send(fd, trama.data(), trama.size(), MSG_NOSIGNAL);
}

void TwsSimulado::atender(int fd) {
  std::string bytes;
  bool fin = false;
  auto cerrado = [&] {
    if (fin) ++cerradas_;
  };
  if (!leer(fd, tubo_[0], 4, bytes, fin)) return cerrado();
  EXPECT_EQ(bytes, std::string("API\0", 4));
  if (!leer(fd, tubo_[0], 4, bytes, fin) || !leer(fd, tubo_[0], largo_de(bytes), bytes, fin)) return cerrado();
  EXPECT_EQ(bytes, "v157..178");
  bool callar;
  int version;
  {
    // Copied under a short lock: holding m_ across the blocking reads below would stall the script
    // setters and recibidos().
    std::lock_guard l(m_);
    callar = callar_;
    version = version_;
  }
  if (callar) {
    // Input is read and dropped so that the client's closing is still noticed and counted.
    while (leer(fd, tubo_[0], 1, bytes, fin)) {
    }
    return cerrado();
  }
  enviar(fd, {std::to_string(version), "20261217 09:00:00 UTC"});
  while (leer(fd, tubo_[0], 4, bytes, fin) && leer(fd, tubo_[0], largo_de(bytes), bytes, fin)) {
    Campos m;
    size_t ini = 0;
    // Splits at the NULs, keeping empty fields; the last NUL adds no extra field, so "81\0" "1\0"
    // "ABC\0" gives three.
    while (ini < bytes.size()) {
      size_t p = bytes.find('\0', ini);
      m.push_back(bytes.substr(ini, p - ini));
      ini = p + 1;
    }
    const int tipo = std::stoi(m.at(0));
    bool permitido = tipo == M_INICIO || tipo == M_SIMBOLOS || tipo == M_DETALLES || tipo == M_HISTORICOS;
    if (!permitido) ADD_FAILURE() << "the client sent message " << tipo << ", which a read-only client must never send";
    {
      // Recorded before answering, so a test that has its answer already finds the request in
      // recibidos(). Messages that are not permitted are recorded too, but get no reply.
      std::lock_guard l(m_);
      recibidos_.push_back(m);
    }
    if (!permitido) continue;
    if (!responder(fd, m)) {
      fin = true;  // the mock ends the connection itself
      break;
    }
  }
  cerrado();
}

void TwsSimulado::enviar_error(int fd, const std::string& id, int codigo, const std::string& texto) {
  Campos e{"4", "2", id, std::to_string(codigo), con_escapes(texto)};
  if (version_ >= 166) e.push_back("");  // advanced reject JSON
  enviar(fd, e);
}

// Call it with m_ held: it unlocks the mutex beneath the caller's lock_guard and must lock it
// again before returning. The poll on the stop pipe serves as an interruptible timer, where 0
// means the time ran out; 0.25 s waits 250 ms.
bool TwsSimulado::dormir(double segundos) {
  if (segundos <= 0) return true;
  m_.unlock();
  pollfd p{tubo_[0], POLLIN, 0};
  bool sigue = ::poll(&p, 1, static_cast<int>(segundos * 1000)) == 0;
  m_.lock();
  return sigue;
}

// m_ stays locked while the script's functions run, so a details or bars function that calls a
// setter or recibidos() on the mock would deadlock.
bool TwsSimulado::responder(int fd, const std::vector<std::string>& m) {
  std::lock_guard l(m_);
  const int tipo = std::stoi(m.at(0));
  if (tipo == M_INICIO) {
    EXPECT_EQ(m.size(), 4u);
    if (!dormir(retraso_inicio_)) return false;
    // Checked after the start delay, so a rejection is delayed as well. Returning false makes
    // atender() end the connection.
    if (rechazo_ != 0) {
      enviar_error(fd, "-1", rechazo_, texto_rechazo_);
      return false;
    }
    enviar(fd, {"9", "1", "1"});
    enviar(fd, {"15", "1", "DU1234567"});
    enviar_error(fd, "-1", 2104, "Market data farm connection is OK:usfarm");
    enviar_error(fd, "-1", 2106, "HMDS data farm connection is OK:ushmds");
    enviar_error(fd, "-1", 2158, "Sec-def data farm connection is OK:secdefil");
    return true;
  }
  // A details request carries one more field before its request id than the other two kinds.
  const std::string id = m.at(tipo == M_DETALLES ? 2 : 1);
  if (!dormir(retraso_respuesta_)) return false;
  // Looked up before the notices, so a scripted error is the only reply to its request.
  for (const auto& f : fallos_)
    if (f.mensaje == tipo) {
      enviar_error(fd, id, f.codigo, f.texto);
      return true;
    }
  if (avisos_)
    for (int codigo : {2104, 2106, 2158}) enviar_error(fd, id, codigo, "Data farm connection is OK");
  if (tipo == M_SIMBOLOS) enviar_muestras(fd, id);
  else if (tipo == M_DETALLES) enviar_detalles(fd, id, pedido_de(m, 3));
  else enviar_barras(fd, id, historico_de(m));
  return true;
}

// One message holds all the matches, with their count in front. The search text plays no part:
// every pattern gets the same samples.
void TwsSimulado::enviar_muestras(int fd, const std::string& id) {
  Campos r{"79", id, std::to_string(muestras_.size())};
  for (const auto& s : muestras_) {
    r.insert(r.end(), {std::to_string(s.conId), s.simbolo, s.tipo, s.bolsa_principal, s.moneda,
                       std::to_string(s.derivados.size())});
    r.insert(r.end(), s.derivados.begin(), s.derivados.end());
    if (version_ >= 176) r.insert(r.end(), {s.descripcion, ""});
  }
  enviar(fd, r);
}

// Contract data in the layout of the mock's server version, then its end.
void TwsSimulado::enviar_detalles(int fd, const std::string& id, const Pedido& p) {
  // Without a function the list is empty and the client gets just the end message, which reads as
  // no match.
  std::vector<DetalleSimulado> lista = detalles_ ? detalles_(p) : std::vector<DetalleSimulado>{};
  for (const auto& d : lista) {
    Campos r{"10"};
    // The layout depends on the version: below 164 a field "8" follows the message id, and from
    // 164 on three fields close the entry instead.
    if (version_ < 164) r.push_back("8");
    r.insert(r.end(), {id, d.simbolo, d.tipo, d.vencimiento, "0", "", d.bolsa, d.moneda, d.simbolo, d.bolsa,
                       d.simbolo, std::to_string(d.conId), "0.01"});
    if (version_ >= 110 && version_ < 164) r.push_back("1");
    r.insert(r.end(), {"", "LMT,MKT", "SMART," + d.bolsa, "1", "0", con_escapes(d.nombre_largo), d.bolsa_principal,
                       "", "Industria", "Categoría", "", "US/Eastern", "20261217:0930-20261217:1600",
                       "20261217:0930-20261217:1600", "", "", "0", "1", "", "", "26", "", "COMMON"});
    if (version_ == 163) r.push_back("1");
    if (version_ >= 164) r.insert(r.end(), {"1", "1", "1"});
    enviar(fd, r);
  }
  enviar(fd, {"52", "1", id});
}

void TwsSimulado::enviar_barras(int fd, const std::string& id, const PedidoHistorico& p) {
  std::vector<BarraSimulada> lista;
  try {
    // The whole list is built before anything is sent, so a Rechazo thrown here replaces the
    // answer instead of cutting it short.
    lista = barras_ ? barras_(p) : barras_generadas(p);
  } catch (const Rechazo& r) {
    enviar_error(fd, id, r.codigo, r.texto);
    return;
  }
  Campos r{"17", id, "", "", std::to_string(lista.size())};
  // Eight fields per bar, in an order the client reads by position; the close is sent a second
  // time as the seventh.
  for (const auto& b : lista)
    r.insert(r.end(), {b.fecha, num(b.apertura), num(b.maximo), num(b.minimo), num(b.cierre), num(b.volumen),
                       num(b.cierre), "10"});
  enviar(fd, r);
}

std::vector<BarraSimulada> barras_generadas(const PedidoHistorico& p) {
  std::tm fin{};
  // tm counts years from 1900 and months from 0. A fixed default end keeps the bars independent of
  // the day the test runs.
  fin.tm_year = 126;
  fin.tm_mon = 11;
  fin.tm_mday = 17;
  if (!p.fin.empty() && !strptime(p.fin.c_str(), "%Y%m%d-%H:%M:%S", &fin))
    ADD_FAILURE() << "end time the mock cannot read: " << p.fin;
  const int64_t t_fin = timegm(&fin);
  // stoll stops at the space, so "2 D" gives 2, and the last character is the unit. A letter not
  // listed below counts as seconds.
  int64_t n = std::stoll(p.duracion);
  const char unidad = p.duracion.back();
  const int64_t dia = 86400;
  const int64_t duracion = n * (unidad == 'Y' ? 365 * dia : unidad == 'M' ? 30 * dia : unidad == 'W' ? 7 * dia
                                : unidad == 'D' ? dia : 1);
  const int64_t paso = p.barra == "1 day" ? dia : p.barra == "1 hour" ? 3600 : p.barra == "5 mins" ? 300 : 60;
  std::vector<BarraSimulada> r;
  // The start is rounded up to a multiple of the bar size and the end is excluded. With hourly
  // bars, one day ending at 88200 starts at 1800, rounded up to 3600, and the last bar is at
  // 86400: 24 bars.
  for (int64_t t = (t_fin - duracion + paso - 1) / paso * paso; t < t_fin; t += paso) {
    // The price depends only on the bar's time and size, running from 100.0 to 104.9 over 50 bars,
    // so overlapping requests agree on the bars they share.
    double precio = 100.0 + static_cast<double>((t / paso) % 50) * 0.1;
    std::string fecha = std::to_string(t);
    if (paso == dia) {
      std::time_t tt = static_cast<std::time_t>(t);
      std::tm d{};
      gmtime_r(&tt, &d);
      char b[16];
      std::strftime(b, sizeof b, "%Y%m%d", &d);
      fecha = b;
    }
    r.push_back({fecha, precio, precio + 0.5, precio - 0.5, precio + 0.1, 1000});
  }
  return r;
}

// Binds to port 0 to obtain a free port but never listens on it; closing the socket ends the
// reservation, and connecting there is refused as long as no one else takes the port.
int puerto_cerrado() {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&dir), sizeof dir);
  socklen_t largo = sizeof dir;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&dir), &largo);
  ::close(s);
  return ntohs(dir.sin_port);
}

}  // namespace prueba_ib
