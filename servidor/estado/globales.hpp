// The server's state, built once by cargar() before the server starts: the
// port, the interface token, the paths of the server's own files and the maps
// that request threads and background threads share, each behind its own mutex.
#pragma once

#include <array>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "comun/comun.hpp"
#include "servidor/estado/cache_ops.hpp"
#include "servidor/servicios.hpp"

namespace servidor {

namespace fs = std::filesystem;
using comun::Json;

// A value shared between threads: every use goes through con(), under its mutex.
template <class T>
class Compartido {
 public:
  explicit Compartido(T inicial = T()) : valor_(std::move(inicial)) {}
  template <class F>
  auto con(F&& f) {
    std::lock_guard<std::mutex> g(m_);
    return f(valor_);
  }

 private:
  std::mutex m_;
  T valor_;
};

// Fields of a trading journal entry, in order.
inline constexpr std::array<const char*, 13> CAMPOS_RETO = {
    "fecha", "activo", "senal", "lado", "entrada", "stop", "objetivo", "salida", "R", "plan", "emocion", "nota",
    "estrategia"};

// Asset classes and their labels; this order is the order of the market list.
inline constexpr std::array<std::pair<const char*, const char*>, 6> CLASES = {{
    {"accion", "Acciones"},
    {"indice", "Índices"},
    {"etf", "ETF"},
    {"cripto", "Criptos"},
    {"materia", "Materias primas"},
    {"forex", "Divisas"},
}};

// The automatic refreshes of the live challenges' markets, by download id:
// those ordered whose download has not ended yet, and why the last one of
// each id failed (an id that went well has no entry).
struct Refrescos {
  std::set<std::string> pendientes;
  std::map<std::string, std::string> fallos;
};

struct Estado {
  std::atomic<int> PUERTO;  // the Host check accepts this port only
  fs::path _FT;             // the token file
  std::string TOKEN;        // every request carries it, in the cookie or in X-Token
  // The market list of the last load that finished; null until the first.
  // A published list is never changed: a new load replaces the pointer.
  Compartido<std::shared_ptr<const Json>> MERCADOS;
  fs::path RETO;
  fs::path PRO_DIR, FLUJOS, CARTERAS;
  // Monte Carlo chart replies by strategy id, with the time (UNIX seconds) each was computed.
  Compartido<std::map<std::string, std::pair<double, Json>>> MC_CACHE;
  Compartido<Json> _ARCH{Json::object()};                // recently archived strategies
  fs::path RETOS;
  Compartido<std::map<std::string, double>> _ACTUALIZADO;  // last automatic refresh of each market
  Compartido<Refrescos> _REFRESCOS;
  CacheOps _OPS;                                           // trade lists by strategy id
  fs::path EXTERNAS;
  fs::path COLA_DESCARGA;
};

// The state built by the last cargar(); std::logic_error before the first.
Estado& estado();
bool cargado();

// `n` bytes of the system's cryptographic random source as 2n lower-case
// hexadecimal digits.
std::string hex_aleatorio(size_t n);

// The interface token of `ft`: its content without surrounding white space
// when the file exists and that is not empty; else 32 lower-case hexadecimal
// characters from the system's random source, stored there (mode 0600; a
// missing file is created only if still missing, so two starts at once agree
// on one token; an empty or blank one is replaced).
std::string token_de(const fs::path& ft);

// The external strategies of fondeo_externas.json: an empty map when the file
// is missing, unreadable, damaged, empty or no map. Read at every call.
Json externas(const ServiciosBanco& banco);

}  // namespace servidor
