// Internals of the downloaders shared by several of their files: the worker
// pool of the parallel fetches, the calendar helpers and the decoding of the
// Dukascopy pieces. Not part of the module's face.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "descargar/descargar.hpp"

namespace descargar::interno {

// ---------------------------------------------------------------------------
// A fixed number of worker threads that run submitted jobs in submission order.
// The caller takes the results either in the order the jobs end (terminada)
// or by the job's number (resultado); each result is taken once. A job's
// exception is kept and thrown where its result is taken. Leaving the pool
// drops the jobs not started yet and waits for those running; results not
// taken are dropped.
template <class R>
class Pool {
 public:
  explicit Pool(int hilos) {
    for (int i = 0; i < std::max(hilos, 1); ++i) hilos_.emplace_back([this] { trabajar(); });
  }
  ~Pool() {
    {
      std::lock_guard<std::mutex> l(m_);
      cerrar_ = true;
      cola_.clear();
    }
    hay_trabajo_.notify_all();
    for (std::thread& h : hilos_) h.join();
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Submits a job; returns its number (0, 1, ... in submission order).
  size_t enviar(std::function<R()> tarea) {
    size_t i;
    {
      std::lock_guard<std::mutex> l(m_);
      i = trabajos_.size();
      trabajos_.push_back({std::move(tarea), std::nullopt, nullptr, false});
      cola_.push_back(i);
    }
    hay_trabajo_.notify_one();
    return i;
  }

  // The next job to end that has not been taken: its number and result.
  // Must not be called more often than jobs were submitted.
  std::pair<size_t, R> terminada() {
    std::unique_lock<std::mutex> l(m_);
    hecho_.wait(l, [this] { return !terminadas_.empty(); });
    const size_t i = terminadas_.front();
    terminadas_.pop_front();
    return {i, tomar(i)};
  }

  // The result of job `i`, waiting until it has ended.
  R resultado(size_t i) {
    std::unique_lock<std::mutex> l(m_);
    hecho_.wait(l, [&] { return trabajos_.at(i).listo; });
    std::erase(terminadas_, i);
    return tomar(i);
  }

 private:
  struct Trabajo {
    std::function<R()> tarea;
    std::optional<R> valor;
    std::exception_ptr error;
    bool listo;
  };

  // Under the lock.
  R tomar(size_t i) {
    Trabajo& t = trabajos_[i];
    if (t.error) std::rethrow_exception(std::exchange(t.error, nullptr));
    R v = std::move(*t.valor);
    t.valor.reset();
    return v;
  }

  void trabajar() {
    for (;;) {
      std::function<R()> tarea;
      size_t i;
      {
        std::unique_lock<std::mutex> l(m_);
        hay_trabajo_.wait(l, [this] { return cerrar_ || !cola_.empty(); });
        if (cola_.empty()) return;
        i = cola_.front();
        cola_.pop_front();
        tarea = std::move(trabajos_[i].tarea);
      }
      std::optional<R> valor;
      std::exception_ptr error;
      try {
        valor.emplace(tarea());
      } catch (...) {
        error = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> l(m_);
        Trabajo& t = trabajos_[i];
        t.valor = std::move(valor);
        t.error = error;
        t.listo = true;
        terminadas_.push_back(i);
      }
      hecho_.notify_all();
    }
  }

  std::mutex m_;
  std::condition_variable hay_trabajo_, hecho_;
  std::deque<Trabajo> trabajos_;  // a deque: entries keep their place as jobs are added
  std::deque<size_t> cola_;       // numbers of the jobs not started yet
  std::deque<size_t> terminadas_; // numbers of the ended jobs not taken yet
  bool cerrar_ = false;
  std::vector<std::thread> hilos_;
};

// ---------------------------------------------------------------------------
// Fetching, with what the downloaders need to know beyond bajar's answer.

struct OpcionesBajar {
  int intentos = 4, espera = 4, tiempo = 60;
  // A body shorter than announced counts as a failed attempt, like a reset
  // connection, instead of ending the fetch with IncompleteRead.
  bool reintentar_cortes = false;
  // A failure to resolve the name or to connect ends the fetch at once, without
  // waiting (for interactive calls: that failure is the machine's, not the server's).
  bool parar_sin_conexion = false;
  // Called (on the fetching thread) when attempt `intento` (from 0) ended
  // because no answer came within the time-out, before the wait that follows it.
  std::function<void(int intento)> al_agotar = nullptr;
};
struct Bajada {
  std::optional<std::string> cuerpo;  // as bajar returns it
  // Every attempt failed to resolve the name or to connect (false when one
  // got an answer, or failed otherwise).
  bool sin_conexion = false;
  // The last error status the source answered (0 when none) and the start of its body.
  long estado = 0;
  std::string error = {};
};
// bajar with these options.
Bajada bajar_con(const std::string& url, const OpcionesBajar& op);
// The sentence of a fetch of `url` that never connected: "Sin conexión a
// internet: no se pudo llegar a HOST".
std::string sin_conexion(const std::string& url);

// ---------------------------------------------------------------------------
// Calendar.
using Dia = std::chrono::sys_days;

// Today's date on the computer's local calendar.
std::chrono::year_month_day hoy_local();
// The UTC calendar day of a UNIX time in seconds (also before 1970).
Dia dia_utc(int64_t t);
// UNIX seconds of 00:00:00 UTC of a day.
int64_t segundos(Dia d);
// "2026-12-14".
std::string texto_dia(Dia d);
// "2026-12".
std::string texto_mes(Mes m);

// ---------------------------------------------------------------------------
// Dukascopy pieces.

// The time-out of one attempt on a piece, in seconds: 40. Tests lower it.
inline std::atomic<int> SEGUNDOS_DUKA{40};

// The hourly pieces of a candle file with rows `filas` and empty keys
// `vacios`, on the day `hoy`, addressed below `base` (ending in "/").
std::vector<Trozo> trozos_horas(std::string_view sim, std::string_view base, const Filas& filas,
                                const std::set<std::string>& vacios, std::chrono::year_month_day hoy);
// The one-minute pieces of the last `anos` years before `hoy`, weekdays only
// unless `clase` is "cripto".
std::vector<Trozo> trozos_minutos(std::string_view sim, std::string_view clase, double anos, std::string_view base,
                                  const Filas& filas, const std::set<std::string>& vacios,
                                  std::chrono::year_month_day hoy);

// The rows of one piece's content (LZMA "alone" or .xz): one row per whole
// 24-byte record whose volume is above 0. Throws ErrorPy("LZMAError") for
// content that is not LZMA, is cut short, or unpacks to more than 1 MiB.
Filas decodificar_bi5(std::string_view contenido, int64_t inicio);

// Whether the period of a piece key ("2026-11" or "2026-11-30") ended at least
// one day before the UNIX time `ahora`: only then may an empty answer be taken
// as "no data ever", since the feed publishes a period some time after it ends.
bool periodo_cerrado(std::string_view clave, double ahora);

// ---------------------------------------------------------------------------
// Binance archive.

// The rows of the first member of a monthly klines ZIP: one per line whose
// first field is all digits (open time in ms, or in µs above 10^14), with
// the next five fields as they stand. Throws ErrorPy("BadZipFile") for bytes
// that are not a ZIP, a damaged member, a member over 64 MiB or a data line
// with fewer than 6 fields.
Filas leer_klines(std::string_view zip);
// The address of a month's archive below `base` (ending in "/").
std::string url_binance(std::string_view base, std::string_view sim, std::string_view v, Mes m);
// The months to fetch on the day `hoy`: from January 2018 ("1h") or from
// `anos` years back, or from the month of the file's last row, to the current one.
std::vector<Mes> meses_binance(std::string_view v, double anos, const Filas& filas, std::chrono::year_month_day hoy);

// ---------------------------------------------------------------------------
// Yahoo chart.

// The chart request for candle size `v` ("1d", "1h", "5m") at UNIX time `ahora`.
std::string url_yahoo(std::string_view base, std::string_view sim, std::string_view v, int64_t ahora);

// ---------------------------------------------------------------------------
// Market search.

// The query part of an HTML form: a blank becomes "+", A-Z a-z 0-9 _ . - ~
// stay, every other byte is %XX (upper-case hex).
std::string codificar_formulario(std::string_view texto);
// Forgets the cached Binance pair list (the next search fetches it).
void olvidar_binance();

}  // namespace descargar::interno
