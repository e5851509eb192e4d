// The engine's data: its constants and trading costs, the candle files it
// reads, the markets of the data folder (Tabla, Clave) and the per-market bar
// arrays (Datos) on which signals and the trade simulator run.
//
// Running state (BASE, REGISTRO, CLASE, CAP and the minute registries) is set up
// by iniciar(), which the first accessor calls when nobody did; a test that
// points TRIVELA_DATOS elsewhere or saves other settings calls iniciar() again.
#pragma once

#include <array>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "comun/comun.hpp"

namespace motor {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// A small fixed table keyed by text that keeps its rows in the order written.
template <class V, std::size_t N>
struct TablaFija {
  std::array<std::pair<std::string_view, V>, N> filas;

  constexpr const V* buscar(std::string_view k) const noexcept {
    for (const auto& f : filas)
      if (f.first == k) return &f.second;
    return nullptr;
  }
  constexpr bool contiene(std::string_view k) const noexcept { return buscar(k) != nullptr; }
  // The value of `k`; KeyError when the table has no such key.
  const V& at(std::string_view k) const {
    if (const V* v = buscar(k)) return *v;
    throw comun::KeyError(std::string(k));
  }
  constexpr std::size_t size() const noexcept { return N; }
  constexpr auto begin() const noexcept { return filas.begin(); }
  constexpr auto end() const noexcept { return filas.end(); }
};

template <std::size_t N>
constexpr bool contiene(const std::array<std::string_view, N>& lista, std::string_view x) noexcept {
  for (auto e : lista)
    if (e == x) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Constants.

// The asset classes whose candle files are loaded, in this order.
inline constexpr std::array<std::string_view, 6> CLASES{"etf", "cripto", "accion", "indice", "forex", "materia"};
// Uses allowed per idea key in the selection-stage evaluation.
inline constexpr int USOS = 3;
// Most positions open at once in a portfolio backtest; the account is split into this many slots.
inline constexpr int PLAZAS = 3;
// Warm-up: bars of a market before the first usable time of a strategy.
inline constexpr int CALENTAR = 210;
// Test against chance: a p value below the bar passes (search and exam; reserve check).
inline constexpr double LISTON_BUSQUEDA = 0.01;
inline constexpr double LISTON_FINAL = 0.004;
// Length in days of the reserve stretch.
inline constexpr int RESERVA_DIAS = 91;
// Cost of one trade (entry and exit together): a fraction of its size plus a commission in dollars.
inline constexpr TablaFija<double, 6> BASE_COSTE{{{{"etf", 0.0002},
                                                   {"accion", 0.0002},
                                                   {"forex", 0.0001},
                                                   {"indice", 0.0004},
                                                   {"materia", 0.0008},
                                                   {"cripto", 0.004}}}};
inline constexpr TablaFija<double, 6> COMISION{{{{"etf", 2.0},
                                                 {"accion", 2.0},
                                                 {"forex", 4.0},
                                                 {"indice", 2.0},
                                                 {"materia", 2.0},
                                                 {"cripto", 0.0}}}};
// The known timeframes with the resampling rule that builds each from finer
// candles; none: the timeframe is only taken as stored.
inline constexpr TablaFija<std::optional<std::string_view>, 9> TF{{{{"1h", std::nullopt},
                                                                    {"3h", "3h"},
                                                                    {"4h", "4h"},
                                                                    {"1d", "1D"},
                                                                    {"5m", "5min"},
                                                                    {"1m", std::nullopt},
                                                                    {"10m", "10min"},
                                                                    {"15m", "15min"},
                                                                    {"30m", "30min"}}}};
// The minute timeframes (built from minute files) and their minutes per bar.
inline constexpr std::array<std::string_view, 5> MINS{"1m", "5m", "10m", "15m", "30m"};
inline constexpr TablaFija<int, 5> MIN_TF{{{{"1m", 1}, {"5m", 5}, {"10m", 10}, {"15m", 15}, {"30m", 30}}}};
// Nanoseconds in a year of 365.25 days.
inline constexpr double ANO = 3.15576e16;
// Fewest trades the reserve check asks for.
inline constexpr int OPS_MINIMAS = 30;
// Bar index that stands for no bar (never reached) in the trade simulator.
inline constexpr std::int64_t GRANDE = 1000000000;

// ---------------------------------------------------------------------------
// Running state.

// Computes BASE, REGISTRO and CAP from the current data folder and settings,
// sets CLASE to none and empties MIN and SOLO_MIN.
void iniciar();

// The bank folder; only used to place REGISTRO.
fs::path BASE();
// The engine register (JSON lines). The examination points it elsewhere before the reserve check.
fs::path REGISTRO();
void REGISTRO(fs::path ruta);
// The class the process last said it works on (none at start). Loaders take
// the class as an argument; this only records the last one set.
std::optional<std::string> CLASE();
void CLASE(std::optional<std::string> clase);
// Account capital of every backtest: the setting "capital" read once by
// iniciar(); 10000.0 when it is missing or not a finite number above 0 (a text
// that reads as such a number counts).
double CAP();

// Cost of one trade as a fraction of its size `tam` (dollars):
// BASE_COSTE[clase] + COMISION[clase] / tam. KeyError for an unknown class,
// ZeroDivisionError for a size of 0.
double coste(std::string_view clase, double tam);

// Writes "dd/mm HH:MM:SS " (local time) and `t` as one line to standard output
// and flushes it. A failure to write throws.
void log(std::string_view t);

// ---------------------------------------------------------------------------
// Candle tables and markets.

// One candle file's bars: times in UTC nanoseconds, strictly ascending, and
// one value per bar in each column (NaN where the file left a field empty).
struct Tabla {
  std::vector<std::int64_t> t;
  std::vector<double> open, high, low, close, volume;
  bool con_volumen = true;  // false: the table has no volume column (volume is empty)

  std::size_t filas() const noexcept { return t.size(); }
};
// Tables are shared, never changed once built.
using TablaPtr = std::shared_ptr<const Tabla>;

// Market key: (class, symbol) from a candle file's name. A daily file's symbol
// keeps its "Y-" prefix, so an instrument's hourly and daily files are two markets.
struct Clave {
  std::string clase;
  std::string simbolo;
  auto operator<=>(const Clave&) const = default;
  bool operator==(const Clave&) const = default;
};

// Market map: key -> candle table, in key order.
using Mercados = std::map<Clave, TablaPtr>;

// A market's minute table and the minutes per bar of its file (1 or 5).
struct TablaMin {
  TablaPtr tabla;
  int minutos = 0;
};
// The two minute registries, replaced whole by mercados(): MIN (market -> its
// finest minute table) and SOLO_MIN (markets that exist only as minute files).
struct Minutos {
  std::map<Clave, TablaMin> MIN;
  std::set<Clave> SOLO_MIN;
};
// A consistent snapshot of both registries, safe to keep while mercados() runs.
std::shared_ptr<const Minutos> minutos();
std::shared_ptr<const std::map<Clave, TablaMin>> MIN();
std::shared_ptr<const std::set<Clave>> SOLO_MIN();

// Reads one candle file: headerless CSV with time (UNIX seconds), open, high,
// low, close, volume; missing or NA fields are NaN. Rows come out sorted by
// time, the first of rows sharing a time kept. Throws when the file cannot be
// read, has no rows, a line with more than six fields, a field that is not a
// number (a header line, for one), a missing time or a number that is not finite.
TablaPtr _leer(const fs::path& r);

// Loads the markets of class `solo` (of every class of CLASES when none) from
// the folders MERCADOS and MINUTOS, and replaces the MIN and SOLO_MIN entries
// of those classes. A file that cannot be used is skipped, silently.
Mercados mercados(std::optional<std::string_view> solo = std::nullopt);
// The same for class `clase`, reading only the files (hourly, daily, minute) of
// the instruments whose symbol without "Y-" is in `bases`: the MIN and SOLO_MIN
// entries of the class become those of these instruments alone. For a process
// that works on these markets only, such as a search task.
Mercados mercados_de_instrumentos(std::string_view clase, const std::set<std::string>& bases);

// True when the market comes from an hourly file (its symbol has no "Y-").
bool horario(const Clave& k);
// The symbol without its "Y-" prefix.
std::string base(const Clave& k);
// Whether market `k` of `ms` can run timeframe `tf`. KeyError when "1d" needs
// the span of `k` and `ms` does not hold it.
bool usable(const Clave& k, std::string_view tf, const Mercados& ms);

// How to combine finer candles into a coarser one: column -> aggregation, in
// the order open "first", high "max", low "min", close "last" and, when the
// table has a volume column, volume "sum".
std::vector<std::pair<std::string_view, std::string_view>> AGREGA(const Tabla& d);

// ---------------------------------------------------------------------------
// What a module above the engine keeps on one Datos (Datos::anexo): a type
// derived from this base.
struct Anexo {
  Anexo() = default;
  Anexo(const Anexo&) = delete;
  Anexo& operator=(const Anexo&) = delete;
  virtual ~Anexo() = default;
};

// ---------------------------------------------------------------------------
// The bar arrays of one market in one timeframe. The price and time arrays are
// views of the candle table, which the Datos keeps alive; ATR 14 and EMA 200
// are computed once here. Not copied and not changed after construction: share
// it as std::shared_ptr<const Datos>.
class Datos {
 private:
  TablaPtr tabla_;
  std::vector<double> atr_, e200_, v_;

 public:
  // ValueError when `d` is null or its columns differ in length from its times.
  explicit Datos(TablaPtr d);
  // With indicator arrays given instead of computed (each of length n).
  Datos(TablaPtr d, std::vector<double> atr, std::vector<double> e200);
  Datos(const Datos&) = delete;
  Datos& operator=(const Datos&) = delete;

  const std::span<const double> o, h, l, c;  // open, high, low, close
  const std::int64_t n;                      // number of bars
  const std::span<const double> atr;         // ATR(h, l, c, 14): NaN for the first 14 bars
  const std::span<const double> e200;        // EMA(c, 200): NaN for the first 199 bars
  const std::span<const std::int64_t> ts;    // bar times, UTC nanoseconds
  const std::span<const double> v;           // volume, NaN as 0; zeros without a volume column

  const TablaPtr& tabla() const noexcept { return tabla_; }

  // A slot where one module above the engine (the generator) keeps its caches
  // of this object: made on the first call, they live and die with it. Every
  // call must name the same type; another one is a logic_error.
  template <std::derived_from<Anexo> T>
  T& anexo() const {
    std::call_once(anexo_hecho_, [this] { anexo_ = std::make_unique<T>(); });
    if (typeid(*anexo_) != typeid(T)) throw std::logic_error("Datos::anexo: the slot holds another type");
    return static_cast<T&>(*anexo_);
  }

 private:
  mutable std::once_flag anexo_hecho_;
  mutable std::unique_ptr<Anexo> anexo_;
};

}  // namespace motor
