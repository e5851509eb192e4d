// The Dukascopy batch: fetches pieces in parallel passes, decodes their
// compressed 24-byte records into candle rows, saves the candle file as it
// goes and records the pieces that hold no data.
#include <lzma.h>

#include <atomic>
#include <bit>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>

#include "descargar/interno.hpp"

namespace descargar {

namespace interno {

namespace {

constexpr uint64_t MEMORIA_LZMA = uint64_t{64} << 20;
constexpr size_t MAX_DESCOMPRIMIDO = size_t{1} << 20;  // a real piece is under 35 KB
constexpr size_t REGISTRO = 24;

comun::ErrorPy error_lzma(const std::string& m) { return comun::ErrorPy("LZMAError", m); }

std::string descomprimir(std::string_view entrada) {
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_auto_decoder(&s, MEMORIA_LZMA, 0) != LZMA_OK) throw error_lzma("no se pudo preparar el descompresor");
  std::unique_ptr<lzma_stream, decltype(&lzma_end)> fin(&s, lzma_end);
  s.next_in = reinterpret_cast<const uint8_t*>(entrada.data());
  s.avail_in = entrada.size();
  std::string salida;
  uint8_t bloque[1 << 16];
  for (;;) {
    s.next_out = bloque;
    s.avail_out = sizeof bloque;
    const lzma_ret r = lzma_code(&s, LZMA_FINISH);
    const size_t n = sizeof bloque - s.avail_out;
    if (salida.size() + n > MAX_DESCOMPRIMIDO) throw error_lzma("el trozo descomprimido pasa de 1 MiB");
    salida.append(reinterpret_cast<const char*>(bloque), n);
    switch (r) {
      case LZMA_STREAM_END:
        return salida;
      case LZMA_OK:
        continue;
      case LZMA_FORMAT_ERROR:
        throw error_lzma("el contenido no es LZMA");
      case LZMA_BUF_ERROR:
        throw error_lzma("el contenido LZMA está cortado antes de su final");
      case LZMA_MEMLIMIT_ERROR:
        throw error_lzma("el trozo pide más de 64 MiB para descomprimirse");
      default:
        throw error_lzma("datos LZMA dañados (código " + std::to_string(static_cast<int>(r)) + ")");
    }
  }
}

uint32_t be32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | uint32_t{u[3]};
}
int32_t be_i32(const char* p) { return static_cast<int32_t>(be32(p)); }

}  // namespace

Filas decodificar_bi5(std::string_view contenido, int64_t inicio) {
  const std::string datos = descomprimir(contenido);
  Filas filas;
  for (size_t k = 0; k + REGISTRO <= datos.size(); k += REGISTRO) {
    const char* p = datos.data() + k;
    const float volumen = std::bit_cast<float>(be32(p + 20));
    if (!(volumen > 0)) continue;  // trading breaks carry volume 0
    const int64_t t = inicio + be_i32(p);
    // The record holds open, close, low, high; the row wants open, high, low, close.
    filas.poner(t, {t, be_i32(p + 4), be_i32(p + 16), be_i32(p + 12), be_i32(p + 8),
                    comun::py_round(static_cast<double>(volumen), 2)});
  }
  return filas;
}

bool periodo_cerrado(std::string_view clave, double ahora) {
  using namespace std::chrono;
  int a = 0, m = 0, d = 0;
  char resto = 0;
  const std::string c(clave);
  Dia fin;
  if (c.size() == 7 && std::sscanf(c.c_str(), "%4d-%2d%c", &a, &m, &resto) == 2) {
    const year_month_day primero{year{a} / month{static_cast<unsigned>(m)} / 1};
    if (!primero.ok()) return false;
    fin = Dia{primero + months{1}};
  } else if (c.size() == 10 && std::sscanf(c.c_str(), "%4d-%2d-%2d%c", &a, &m, &d, &resto) == 3) {
    const year_month_day dia{year{a} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)}};
    if (!dia.ok()) return false;
    fin = Dia{dia} + days{1};
  } else {
    return false;
  }
  return static_cast<double>(segundos(fin) + 86400) <= ahora;
}

}  // namespace interno

namespace {

using interno::Pool;

double reloj_real() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What a worker hands back for one piece.
struct Respuesta {
  std::optional<std::string> contenido;
  std::exception_ptr error;  // the fetch threw (a cut answer, an address refused)
  bool sin_conexion = false;  // no attempt resolved the name or connected
  double segundos = 0;
};

// The state of one batch; everything but the fetches runs on the caller's thread.
class Lote {
 public:
  Lote(const fs::path& ruta, Filas& filas, size_t total, const Aviso& aviso, const std::string& texto,
       const Reloj& reloj)
      : ruta_(ruta), filas_(filas), total_(total), aviso_(aviso), texto_(texto), reloj_(reloj), vacios_(_vacios(ruta)) {}

  // One pass over `pendientes` with `hilos` workers; returns the pieces that
  // failed. When the first answers of the first pass, one per worker, all
  // failed to connect, the batch stops there: every piece then failed.
  std::vector<Trozo> pasada(const std::vector<Trozo>& pendientes, int ronda, int hilos) {
    // Retrying while no piece has answered yet: the status says why it still waits.
    if (ronda >= 1 && hechos_ == 0)
      avisar(texto_ + " · " + std::to_string(hechos_.load()) + " de " + std::to_string(total_) +
             " · sin respuesta de la fuente, reintentando (pasada " + std::to_string(ronda + 1) + " de 3)");
    std::vector<Trozo> fallidos;
    Pool<Respuesta> pool(hilos);
    for (const Trozo& t : pendientes) pool.enviar([this, t, ronda] { return pedir(t, ronda); });
    const size_t muestra = std::min(pendientes.size(), static_cast<size_t>(hilos));
    size_t sin_red = 0;
    for (size_t k = 0; k < pendientes.size(); ++k) {
      auto [i, r] = pool.terminada();
      if (r.sin_conexion) ++sin_red;
      if (!atender(pendientes[i], r, ronda, pendientes.size())) fallidos.push_back(pendientes[i]);
      if (ronda == 0 && k + 1 == muestra && sin_red == muestra) {
        sin_conexion_ = interno::sin_conexion(pendientes[i].url);
        std::cout << texto_ << ": " << sin_conexion_ << std::endl;
        return pendientes;
      }
    }
    return fallidos;
  }

  // "Sin conexión a internet: …" when the batch stopped for that; else empty.
  const std::string& sin_conexion() const { return sin_conexion_; }

  // What the caller learns of the batch, `pendientes` being the pieces still missing.
  InformeLote informe(const std::vector<Trozo>& pendientes) const {
    InformeLote r;
    r.sin_conexion = sin_conexion_;
    r.con_datos = con_datos_;
    for (const Trozo& t : pendientes)
      if (ilegibles_.contains(t.clave) && r.ilegibles++ == 0) r.url_ilegible = t.url;
    return r;
  }

  void terminar() {
    if (!filas_.empty()) guardar(ruta_, filas_);
    // Empty answers count only from an address that gave candles in this batch.
    if (con_datos_ > 0) vacios_.insert(nuevos_vacios_.begin(), nuevos_vacios_.end());
    Json lista = Json::array();
    for (const std::string& c : vacios_) lista.push_back(c);
    fs::path lado = ruta_;
    lado += ".vacios";
    try {
      comun::escribir_atomico(lado, comun::dumps(lista));
    } catch (const std::exception&) {
      // An unreadable or missing side file only means asking for those pieces again.
    }
  }

 private:
  // The progress callback, from the caller's thread or a worker's.
  void avisar(const std::string& linea) const {
    std::lock_guard<std::mutex> l(m_aviso_);
    aviso_(linea);
  }

  // On a worker thread.
  Respuesta pedir(const Trozo& t, int ronda) const {
    Respuesta r;
    const double t0 = reloj_();
    interno::OpcionesBajar op{3, 3, interno::SEGUNDOS_DUKA.load()};
    // A source that takes the connection and never answers costs minutes per
    // piece: the status says so from the first time-out on.
    op.al_agotar = [this, &t, ronda, intentos = op.intentos](int intento) {
      std::string l = texto_ + " · " + std::to_string(hechos_.load()) + " de " + std::to_string(total_) +
                      " · la fuente no contesta (" + t.clave + ": ";
      l += intento + 1 < intentos ? "intento " + std::to_string(intento + 2) + " de " + std::to_string(intentos)
                                  : "sin respuesta tras " + std::to_string(intentos) + " intentos";
      if (ronda >= 1) l += ", pasada " + std::to_string(ronda + 1) + " de 3";
      avisar(l + ")");
    };
    try {
      interno::Bajada b = interno::bajar_con(t.url, op);
      r.contenido = std::move(b.cuerpo);
      r.sin_conexion = b.sin_conexion;
    } catch (...) {
      r.error = std::current_exception();
    }
    r.segundos = reloj_() - t0;
    return r;
  }

  // Takes one answer; false when the piece failed.
  bool atender(const Trozo& t, const Respuesta& r, int ronda, size_t en_pasada) {
    lentos_.push_back(r.segundos);
    if (lentos_.size() > 12) lentos_.pop_front();
    ilegibles_.erase(t.clave);
    if (r.error) return registrar(t, r.error);
    if (!r.contenido) return false;
    Filas nuevas;
    if (!r.contenido->empty()) {
      try {
        nuevas = interno::decodificar_bi5(*r.contenido, t.inicio);
      } catch (...) {
        ilegibles_.insert(t.clave);
        return registrar(t, std::current_exception());
      }
    }
    ++hechos_;
    if (r.contenido->empty()) {
      if (interno::periodo_cerrado(t.clave, comun::ahora())) nuevos_vacios_.insert(t.clave);
    } else {
      ++con_datos_;
      filas_.mezclar(nuevas);
    }
    avisar(linea(ronda, en_pasada));
    if (hechos_ % 12 == 0 && !filas_.empty()) guardar(ruta_, filas_);
    return true;
  }

  std::string linea(int ronda, size_t en_pasada) const {
    double suma = 0;
    for (double s : lentos_) suma += s;
    std::string l = texto_ + " · " + std::to_string(hechos_.load()) + " de " + std::to_string(total_);
    if (!lentos_.empty() && suma / static_cast<double>(lentos_.size()) > 6)
      l += " · el servidor de Dukascopy va lento hoy";
    if (ronda >= 1) l += " · reintentando " + std::to_string(en_pasada);
    return l;
  }

  // One line in the task log for a piece that could not be used.
  bool registrar(const Trozo& t, std::exception_ptr e) const {
    std::string que;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      que = comun::texto_error(x);
    } catch (...) {
      que = "error desconocido";
    }
    std::cout << texto_ << " · " << t.clave << ": no se pudo usar " << t.url << " (" << que << ")" << std::endl;
    return false;
  }

  const fs::path& ruta_;
  Filas& filas_;
  const size_t total_;
  const Aviso& aviso_;
  const std::string& texto_;
  const Reloj& reloj_;
  std::set<std::string> vacios_;
  std::set<std::string> nuevos_vacios_;  // answered empty in this batch
  std::set<std::string> ilegibles_;      // whose last answer held no candle data
  std::deque<double> lentos_;
  std::atomic<size_t> hechos_ = 0;
  size_t con_datos_ = 0;
  std::string sin_conexion_;
  mutable std::mutex m_aviso_;
};

}  // namespace

int _duka_lote(const fs::path& ruta, Filas& filas, const std::vector<Trozo>& trozos, const Aviso& aviso,
               const std::string& texto, const Reloj& reloj, InformeLote* informe) {
  const Reloj medir = reloj ? reloj : Reloj(reloj_real);
  Lote lote(ruta, filas, trozos.size(), aviso, texto, medir);
  std::vector<Trozo> pendientes = trozos;
  const int hilos[] = {HILOS_DUKA, 2, 1};
  for (int ronda = 0; ronda < 3 && !pendientes.empty() && lote.sin_conexion().empty(); ++ronda)
    pendientes = lote.pasada(pendientes, ronda, hilos[ronda]);
  lote.terminar();
  if (informe) *informe = lote.informe(pendientes);
  return static_cast<int>(pendientes.size());
}

}  // namespace descargar
