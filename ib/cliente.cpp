// The TWS socket client: connection and handshake, framing, the requests this
// program makes and the decoding of their answers.
#include "ib/cliente.hpp"

#include "comun/latin1.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

namespace ib {

namespace {

using Campos = std::vector<std::string>;

// Message ids of the protocol that this client sends or reads.
enum Entrante { ERROR = 4, ID_VALIDO = 9, DETALLES = 10, CUENTAS = 15, HISTORICOS = 17, FIN_DETALLES = 52,
                MUESTRAS = 79 };
enum Saliente { PEDIR_DETALLES = 9, PEDIR_HISTORICOS = 20, INICIAR_API = 71, PEDIR_SIMBOLOS = 81 };

// Server versions from which a message gains or loses fields.
constexpr int V_TAMANO_MD = 110;            // mdSizeMultiplier in contract data (until 164)
constexpr int V_REGLAS_TAMANO = 164;        // contract data without its version field
constexpr int V_EMISOR = 176;               // descriptions in symbol searches, issuer in requests

constexpr uint32_t LARGO_MAXIMO = 0xFFFFFF;  // longest frame the protocol allows

double reloj() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

comun::ErrorPy error_conexion(const std::string& m) { return comun::ErrorPy("ConnectionError", m); }

// Milliseconds left until `limite` for poll(), never negative.
int ms_hasta(double limite) {
  double resto = (limite - reloj()) * 1000.0;
  if (resto <= 0) return 0;
  if (resto > 2e9) return 2000000000;
  return static_cast<int>(std::ceil(resto));
}

// Servers send names and error texts in ASCII with every other character
// written as \uXXXX. Such a text is read as a JSON string literal, which
// turns the escapes (surrogate pairs included) back into UTF-8; a text that
// does not read that way stays as it came.
std::string sin_escapes(const std::string& s) {
  if (s.find("\\u") == std::string::npos) return s;
  std::string literal = "\"";
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"') {
      literal += "\\\"";
    } else if (c == '\\') {
      literal += s.compare(i + 1, 1, "u") == 0 ? "\\" : "\\\\";
    } else if (c < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", static_cast<unsigned>(c));
      literal += b;
    } else {
      literal += static_cast<char>(c);
    }
  }
  literal += '"';
  try {
    return comun::loads(literal).get<std::string>();
  } catch (const std::exception&) {
    return s;
  }
}

// Reads the fields of one message in order; a message shorter than its
// layout is a protocol fault.
class Lector {
 public:
  Lector(const Campos& c, size_t desde) : c_(c), i_(desde) {}
  const std::string& texto() {
    if (i_ >= c_.size()) throw error_conexion("TWS envió un mensaje incompleto");
    return c_[i_++];
  }
  int64_t entero() {
    const std::string& t = texto();
    if (t.empty()) return 0;
    char* fin = nullptr;
    errno = 0;
    long long v = std::strtoll(t.c_str(), &fin, 10);
    if (errno != 0 || *fin != '\0') throw error_conexion("TWS envió un número no válido: " + t);
    return v;
  }
  double real() {
    const std::string& t = texto();
    if (t.empty()) return 0.0;
    if (t == "Infinity" || t == "Infinite") return std::numeric_limits<double>::infinity();
    char* fin = nullptr;
    double v = std::strtod(t.c_str(), &fin);
    if (*fin != '\0') throw error_conexion("TWS envió un número no válido: " + t);
    return v;
  }
  void saltar(size_t n = 1) {
    for (size_t k = 0; k < n; ++k) texto();
  }

 private:
  const Campos& c_;
  size_t i_;
};

void poner_contrato(Campos& f, const Contrato& c) {
  f.insert(f.end(), {std::to_string(c.id), c.simbolo, c.tipo, c.vencimiento, comun::py_repr(c.ejercicio),
                     c.derecho, c.multiplicador, c.bolsa, c.bolsa_principal, c.moneda, c.simbolo_local,
                     c.clase_negociacion});
}

std::string prefijo(size_t n) {
  std::string p(4, '\0');
  for (int k = 3; k >= 0; --k) {
    p[static_cast<size_t>(k)] = static_cast<char>(n & 0xFF);
    n >>= 8;
  }
  return p;
}

Campos partir(const std::string& cuerpo) {
  Campos f;
  size_t ini = 0;
  while (ini < cuerpo.size()) {
    size_t fin = cuerpo.find('\0', ini);
    if (fin == std::string::npos) fin = cuerpo.size();
    std::string campo = cuerpo.substr(ini, fin - ini);
    f.push_back(comun::utf8_valido(campo) ? std::move(campo) : comun::latin1_a_utf8(campo));
    ini = fin + 1;
  }
  return f;
}

}  // namespace

ErrorPeticion::ErrorPeticion(int codigo, const std::string& texto)
    : comun::ErrorPy("RequestError", "IB respondió con el error " + std::to_string(codigo) + ": " + texto),
      codigo_(codigo) {}

bool es_informativo(int codigo) { return codigo >= 2100 && codigo <= 2169; }

// The request a blocking call waits for, and what has arrived for it.
struct Cliente::Espera {
  enum class Tipo { Simbolos, Detalles, Historicos };
  Espera(int i, Tipo t) : id(i), tipo(t) {}
  int id;
  Tipo tipo;
  bool hecho = false;
  std::optional<ErrorPeticion> error;
  std::vector<Coincidencia> coincidencias;
  std::vector<Detalle> detalles;
  std::vector<Barra> barras;
};

Cliente::Cliente(double tiempo_peticion) : tiempo_peticion_(tiempo_peticion) {}

Cliente::~Cliente() { cerrar_socket(); }

Cliente::Cliente(Cliente&& o) noexcept { *this = std::move(o); }

Cliente& Cliente::operator=(Cliente&& o) noexcept {
  if (this != &o) {
    cerrar_socket();
    fd_ = std::exchange(o.fd_, -1);
    version_ = o.version_;
    siguiente_id_ = o.siguiente_id_;
    proxima_peticion_ = o.proxima_peticion_;
    id_recibido_ = o.id_recibido_;
    cuentas_recibidas_ = o.cuentas_recibidas_;
    cuentas_ = std::move(o.cuentas_);
    entrada_ = std::move(o.entrada_);
    ultimo_error_ = std::move(o.ultimo_error_);
    tiempo_peticion_ = o.tiempo_peticion_;
    destino_ = std::move(o.destino_);
  }
  return *this;
}

void Cliente::cerrar_socket() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void Cliente::desconectar() {
  cerrar_socket();
  version_ = 0;
  id_recibido_ = cuentas_recibidas_ = false;
  cuentas_.clear();
  entrada_.clear();
  ultimo_error_.clear();
}

namespace {

// A non-blocking TCP connection to host:puerto, finished before `limite`.
// Returns -1 when the time ran out.
int abrir_tcp(const std::string& host, int puerto, double limite, const std::string& destino) {
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_port = htons(static_cast<uint16_t>(puerto));
  if (inet_pton(AF_INET, host.c_str(), &dir.sin_addr) != 1) throw comun::ValueError("dirección no válida: " + host);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  int uno = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
  int r = ::connect(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir);
  int err = r == 0 ? 0 : errno;
  if (err == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int n;
    do n = ::poll(&p, 1, ms_hasta(limite)); while (n < 0 && errno == EINTR);
    if (n == 0) {
      ::close(fd);
      return -1;
    }
    socklen_t largo = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &largo);
  }
  if (err != 0) {
    ::close(fd);
    if (err == ECONNREFUSED) throw comun::ErrorPy("ConnectionRefusedError", "Conexión rechazada en " + destino);
    throw comun::ErrorPy("ConnectionError", std::string(std::strerror(err)) + " en " + destino);
  }
  return fd;
}

}  // namespace

void Cliente::conectar(const std::string& host, int puerto, int id_cliente, double tiempo) {
  desconectar();
  if (puerto < 1 || puerto > 65535) throw comun::ValueError("puerto fuera de rango: " + std::to_string(puerto));
  destino_ = host + ":" + std::to_string(puerto);
  const double limite = reloj() + tiempo;
  auto vencido = [&] {
    return comun::ErrorPy("TimeoutError", "la API no respondió en " + destino_ + " en " + comun::formato_g(tiempo) +
                                              " s");
  };
  try {
    fd_ = abrir_tcp(host, puerto, limite, destino_);
    if (fd_ < 0) throw vencido();
    std::string rango = "v" + std::to_string(VERSION_MINIMA) + ".." + std::to_string(VERSION_MAXIMA);
    std::string saludo = std::string("API\0", 4) + prefijo(rango.size()) + rango;
    enviar_bytes(saludo, limite);
    while (!(id_recibido_ && cuentas_recibidas_)) {
      std::vector<Campos> mensajes;
      if (!recibir(limite, mensajes)) throw vencido();
      for (const auto& m : mensajes) {
        if (version_ != 0) {
          atender(m, nullptr);
          continue;
        }
        // The first frame is the server's version and its time.
        Lector l(m, 0);
        int64_t v = l.entero();
        if (v < VERSION_MINIMA || v > VERSION_MAXIMA)
          throw error_conexion("TWS o IB Gateway respondió con una versión de la API que no se admite (" +
                               std::to_string(v) + ")");
        version_ = static_cast<int>(v);
        enviar({std::to_string(INICIAR_API), "2", std::to_string(id_cliente), ""}, limite);
      }
    }
    proxima_peticion_ = std::max(siguiente_id_, 1);
  } catch (...) {
    desconectar();
    throw;
  }
}

void Cliente::enviar_bytes(const std::string& datos, double limite) {
  size_t hecho = 0;
  while (hecho < datos.size()) {
    ssize_t n = ::send(fd_, datos.data() + hecho, datos.size() - hecho, MSG_NOSIGNAL);
    if (n > 0) {
      hecho += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, ms_hasta(limite)) == 0) throw comun::ErrorPy("TimeoutError", "TWS no acepta datos");
      continue;
    }
    throw error_conexion("TWS cerró la conexión");
  }
}

void Cliente::enviar(const std::vector<std::string>& campos, double limite) {
  std::string cuerpo;
  for (const auto& c : campos) {
    cuerpo += c;
    cuerpo += '\0';
  }
  enviar_bytes(prefijo(cuerpo.size()) + cuerpo, limite);
}

bool Cliente::recibir(double limite, std::vector<std::vector<std::string>>& mensajes) {
  if (fd_ < 0) throw error_conexion("no hay conexión con TWS");
  while (true) {
    // Whole frames already read.
    while (entrada_.size() >= 4) {
      uint32_t largo = 0;
      for (int k = 0; k < 4; ++k) largo = (largo << 8) | static_cast<unsigned char>(entrada_[static_cast<size_t>(k)]);
      if (largo > LARGO_MAXIMO) throw error_conexion("TWS envió un mensaje demasiado largo");
      if (entrada_.size() < 4 + static_cast<size_t>(largo)) break;
      mensajes.push_back(partir(entrada_.substr(4, largo)));
      entrada_.erase(0, 4 + static_cast<size_t>(largo));
    }
    if (!mensajes.empty()) return true;
    pollfd p{fd_, POLLIN, 0};
    int n = ::poll(&p, 1, ms_hasta(limite));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return false;
    char buf[65536];
    ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
    if (r < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (r <= 0) {
      std::string m = "TWS cerró la conexión";
      if (!ultimo_error_.empty()) m += " (" + ultimo_error_ + ")";
      else if (version_ != 0 && !(id_recibido_ && cuentas_recibidas_))
        m += " (¿hay otro programa conectado con el mismo id de cliente?)";
      cerrar_socket();
      throw error_conexion(m);
    }
    entrada_.append(buf, static_cast<size_t>(r));
  }
}

namespace {

// One match of a symbol-search answer.
Coincidencia leer_muestra(Lector& l, int version_servidor) {
  Coincidencia c;
  c.contrato.id = l.entero();
  c.contrato.simbolo = l.texto();
  c.contrato.tipo = l.texto();
  c.contrato.bolsa_principal = l.texto();
  c.contrato.moneda = l.texto();
  int64_t n = l.entero();
  for (int64_t j = 0; j < n; ++j) c.derivados.push_back(l.texto());
  if (version_servidor >= V_EMISOR) {
    c.contrato.descripcion = sin_escapes(l.texto());
    l.saltar();  // issuer id
  }
  return c;
}

// One contract-details entry from its symbol on; `version` is the message's
// own layout version (8 on servers that no longer send it).
Detalle leer_detalle(Lector& l, int64_t version, int version_servidor) {
  Detalle d;
  Contrato& c = d.contrato;
  c.simbolo = l.texto();
  c.tipo = l.texto();
  c.vencimiento = l.texto();
  c.ejercicio = l.real();
  c.derecho = l.texto();
  c.bolsa = l.texto();
  c.moneda = l.texto();
  c.simbolo_local = l.texto();
  l.saltar();  // market name
  c.clase_negociacion = l.texto();
  c.id = l.entero();
  l.saltar();  // min tick
  if (version_servidor >= V_TAMANO_MD && version_servidor < V_REGLAS_TAMANO) l.saltar();
  c.multiplicador = l.texto();
  l.saltar(3);  // order types, valid exchanges, price magnifier
  if (version >= 4) l.saltar();  // underlying id
  if (version >= 5) {
    d.nombre_largo = sin_escapes(l.texto());
    c.bolsa_principal = l.texto();
  }
  if (version >= 6) {
    l.saltar(4);  // contract month, industry, category, subcategory
    d.zona_horaria = l.texto();
  }
  // The remaining fields (hours, rules, identifiers, sizes) are not used.
  return d;
}

Barra leer_barra(Lector& l) {
  Barra b;
  b.fecha = l.texto();
  b.apertura = l.real();
  b.maximo = l.real();
  b.minimo = l.real();
  b.cierre = l.real();
  b.volumen = l.real();
  l.saltar(2);  // average price, number of trades
  return b;
}

std::vector<std::string> partir_cuentas(const std::string& lista) {
  std::vector<std::string> r;
  size_t ini = 0;
  while (ini <= lista.size()) {
    size_t fin = lista.find(',', ini);
    if (fin == std::string::npos) fin = lista.size();
    if (fin > ini) r.push_back(lista.substr(ini, fin - ini));
    ini = fin + 1;
  }
  return r;
}

}  // namespace

void Cliente::atender_error(const std::vector<std::string>& m, Espera* e) {
  Lector l(m, 2);  // after the message id and its version
  int64_t id = l.entero();
  int codigo = static_cast<int>(l.entero());
  std::string texto = sin_escapes(l.texto());
  if (es_informativo(codigo)) return;
  if (e && !e->hecho && e->id == id) {
    e->error.emplace(codigo, texto);
    e->hecho = true;
  } else if (!(id_recibido_ && cuentas_recibidas_)) {
    ultimo_error_ = "error " + std::to_string(codigo) + ": " + texto;
  }
}

void Cliente::atender(const std::vector<std::string>& m, Espera* e) {
  if (m.empty()) return;
  Lector l(m, 1);
  const int64_t tipo = Lector(m, 0).entero();
  auto para_mi = [&](int64_t id, Espera::Tipo t) { return e && !e->hecho && e->id == id && e->tipo == t; };
  switch (tipo) {
    case ERROR:
      return atender_error(m, e);
    case ID_VALIDO:
      l.saltar();
      siguiente_id_ = static_cast<int>(l.entero());
      id_recibido_ = true;
      return;
    case CUENTAS:
      l.saltar();
      cuentas_ = partir_cuentas(l.texto());
      cuentas_recibidas_ = true;
      return;
    case MUESTRAS: {
      if (!para_mi(l.entero(), Espera::Tipo::Simbolos)) return;
      int64_t n = l.entero();
      for (int64_t k = 0; k < n; ++k) e->coincidencias.push_back(leer_muestra(l, version_));
      e->hecho = true;
      return;
    }
    case DETALLES: {
      int64_t version = version_ < V_REGLAS_TAMANO ? l.entero() : 8;
      int64_t id = version >= 3 ? l.entero() : -1;
      if (para_mi(id, Espera::Tipo::Detalles)) e->detalles.push_back(leer_detalle(l, version, version_));
      return;
    }
    case FIN_DETALLES:
      l.saltar();
      if (para_mi(l.entero(), Espera::Tipo::Detalles)) e->hecho = true;
      return;
    case HISTORICOS: {
      if (!para_mi(l.entero(), Espera::Tipo::Historicos)) return;
      l.saltar(2);  // start and end of the stretch
      int64_t n = l.entero();
      for (int64_t k = 0; k < n; ++k) e->barras.push_back(leer_barra(l));
      e->hecho = true;
      return;
    }
    default:
      return;  // messages this program does not use
  }
}

void Cliente::esperar(Espera& e, double segundos) {
  const double limite = reloj() + segundos;
  while (!e.hecho) {
    std::vector<Campos> mensajes;
    if (!recibir(limite, mensajes))
      throw comun::ErrorPy("TimeoutError", "IB no respondió en " + comun::formato_g(segundos) + " s");
    for (const auto& m : mensajes) atender(m, &e);
  }
  if (e.error) throw *e.error;
}

std::vector<Coincidencia> Cliente::simbolos(const std::string& patron) {
  Espera e(proxima_peticion_++, Espera::Tipo::Simbolos);
  enviar({std::to_string(PEDIR_SIMBOLOS), std::to_string(e.id), patron}, reloj() + tiempo_peticion_);
  esperar(e, tiempo_peticion_);
  return std::move(e.coincidencias);
}

std::vector<Detalle> Cliente::detalles(const Contrato& c) {
  Espera e(proxima_peticion_++, Espera::Tipo::Detalles);
  Campos f{std::to_string(PEDIR_DETALLES), "8", std::to_string(e.id)};
  poner_contrato(f, c);
  f.insert(f.end(), {"0", "", ""});  // include expired, security id type, security id
  if (version_ >= V_EMISOR) f.push_back("");  // issuer id
  enviar(f, reloj() + tiempo_peticion_);
  esperar(e, tiempo_peticion_);
  return std::move(e.detalles);
}

std::vector<Contrato> Cliente::completar(Contrato& c) {
  auto d = detalles(c);
  if (d.size() != 1) return {};
  Contrato r = std::move(d[0].contrato);
  // A last trading day may carry a time and a zone; only the date is kept.
  if (auto p = r.vencimiento.find(' '); p != std::string::npos) r.vencimiento.erase(p);
  if (c.bolsa == "SMART") r.bolsa = "SMART";
  c = r;
  return {c};
}

std::vector<Barra> Cliente::historicos(const Contrato& c, const std::string& fin, const std::string& duracion,
                                       const std::string& barra, const std::string& precio, bool solo_horario,
                                       int formato_fecha, double tiempo) {
  if (tiempo <= 0) tiempo = tiempo_peticion_;
  Espera e(proxima_peticion_++, Espera::Tipo::Historicos);
  Campos f{std::to_string(PEDIR_HISTORICOS), std::to_string(e.id)};
  poner_contrato(f, c);
  f.insert(f.end(), {"0", fin, barra, duracion, solo_horario ? "1" : "0", precio, std::to_string(formato_fecha),
                     "0", ""});  // ... keep up to date, chart options
  enviar(f, reloj() + tiempo);
  esperar(e, tiempo);
  return std::move(e.barras);
}

}  // namespace ib
