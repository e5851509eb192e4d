// History download: candle files and their names, the side file of empty
// Dukascopy pieces, the walk over calendar months, the market catalogue and
// the check of market identifiers.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "comun/comun.hpp"

namespace descargar {

namespace fs = std::filesystem;
using comun::Json;

// ---------------------------------------------------------------------------
// Candle files: headerless CSV, one line per candle (UNIX seconds, open, high,
// low, close, volume), lines in ascending time, each ending in CR LF.

// One field of a row made by a downloader, formatted once: an integer as its
// digits, a real as Python's repr ("100.0", "2.5", "1e-05"), a text unchanged.
// The text is kept CSV-encoded (quoted only when it holds a comma, a double
// quote or a line break).
class Campo {
 public:
  template <std::integral T>
  requires(!std::same_as<T, bool>) Campo(T v) : texto_(std::to_string(v)) {}
  template <std::floating_point T>
  Campo(T v) : texto_(comun::py_repr(static_cast<double>(v))) {}
  Campo(std::string_view v);
  Campo(const char* v) : Campo(std::string_view(v)) {}
  Campo(const std::string& v) : Campo(std::string_view(v)) {}
  const std::string& csv() const { return texto_; }

 private:
  std::string texto_;
};

// The rows of one candle file while a download runs: time -> row, in ascending
// time. A row keeps its fields as text: a row read from disk exactly as it was
// read, a row made by a downloader as its fields were formatted. Each row is
// stored as its CSV line (without the line end) in one shared buffer, so a
// file of 750,000 minutes costs about its own size plus 16 bytes a row.
// Not thread-safe; any change invalidates iterators and views.
class Filas {
 public:
  struct Fila {
    int64_t t;
    std::string_view linea;  // the fields, CSV-encoded and joined by commas
  };

  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Fila;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    Fila operator*() const;
    iterator& operator++() {
      ++i_;
      return *this;
    }
    iterator operator++(int) {
      iterator r = *this;
      ++i_;
      return r;
    }
    bool operator==(const iterator& o) const { return i_ == o.i_; }

   private:
    friend class Filas;
    iterator(const Filas* f, size_t i) : f_(f), i_(i) {}
    const Filas* f_ = nullptr;
    size_t i_ = 0;
  };

  size_t size() const { return entradas_.size(); }
  bool empty() const { return entradas_.empty(); }
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, entradas_.size()}; }
  std::optional<int64_t> primera() const;
  std::optional<int64_t> ultima() const;

  bool contiene(int64_t t) const;
  // The CSV line of the row at `t`; nullopt when there is none.
  std::optional<std::string_view> linea(int64_t t) const;
  // The decoded fields of the row at `t`; KeyError when there is none.
  std::vector<std::string> campos(int64_t t) const;

  // Sets the row at `t`, replacing any row already there.
  void poner(int64_t t, std::initializer_list<Campo> campos);
  void poner(int64_t t, const std::vector<Campo>& campos);
  // Removes the row at `t`; false when there was none.
  bool quitar(int64_t t);
  // Removes every row whose time satisfies `pred`; returns how many went.
  template <class Pred>
  size_t quitar_si(Pred pred) {
    size_t antes = entradas_.size();
    std::erase_if(entradas_, [&](const Entrada& e) {
      if (!pred(e.t)) return false;
      vivos_ -= e.largo;
      return true;
    });
    compactar_si_conviene();
    return antes - entradas_.size();
  }
  // Takes every row of `otras`; its rows replace those with the same time.
  // One pass over both maps: the way to add a whole downloaded piece.
  void mezclar(const Filas& otras);

  // The whole file text: every row in time order, each followed by CR LF.
  std::string texto() const;
  // Parses a candle file's text (see _leer). `origen` names it in errors.
  static Filas de_texto(std::string texto, std::string_view origen);

 private:
  struct Entrada {
    int64_t t;
    uint64_t inicio : 40;
    uint64_t largo : 24;
  };
  static_assert(sizeof(Entrada) == 16);

  void poner_linea(int64_t t, std::string_view linea);
  Entrada anotar(int64_t t, size_t inicio, size_t largo);
  void compactar_si_conviene();
  std::string_view ver(const Entrada& e) const { return std::string_view(buffer_).substr(e.inicio, e.largo); }

  std::vector<Entrada> entradas_;  // ascending, one per time
  std::string buffer_;             // the lines; replaced lines stay until compaction
  size_t vivos_ = 0;               // bytes of buffer_ that live entries use
};

// Reads the candle file at `ruta` as a CSV file of the default dialect
// (comma, double quotes, CR LF or LF line ends): the key of a row is the
// integer part of its first field read as a real number; a later row with the
// same key replaces an earlier one. An empty map when the file does not exist.
// ValueError for an empty line or a first field that is not a finite number;
// errors of reading the file pass through.
Filas _leer(const fs::path& ruta);
// Writes `filas` as the complete candle file at `ruta`, atomically: the old
// file stays whole until the new one replaces it. Errors pass through.
void guardar(const fs::path& ruta, const Filas& filas);

// One candle held as numbers, for the importers that read candles from files
// of their own (an upload, a terminal's export) rather than from a source.
struct Vela {
  int64_t t;  // UNIX seconds, UTC
  double o, h, l, c, v;
};
// The candle-file text of `velas` as given (the caller sorts and removes
// repeated times): t as an integer, each other value as Python's repr, or as
// an integer in the columns (open, high, low, close, volume) marked in
// `enteras`; each line ends in LF.
std::string texto_velas(std::span<const Vela> velas, std::array<bool, 5> enteras = {});
// When candles sorted by time reach outside the years the engine reads
// (1900-01-01 up to 2150-01-01 UTC, not included), the reason in words:
// "velas de 1899-12-29, fuera de los años 1900 a 2149 que el programa lee",
// naming the earliest such candle before 1900, else the latest from 2150 on.
std::optional<std::string> fuera_de_anos(std::span<const Vela> velas);

// The bytes of the first member of a ZIP held in memory. BadZipFile for bytes
// that are not a ZIP, an empty archive, a damaged member, or a member larger
// than `maximo` bytes, which is never read into memory whole.
std::string primer_miembro_zip(std::string_view zip, size_t maximo);

// Where the candle file of a market and candle size lies: "1h" and "1d" in
// rutas::MERCADOS() as clase_SIM.csv and clase_Y-SIM.csv, every other size in
// rutas::MINUTOS() as clase_SIM_size.csv. ValueError when a part holds a path
// separator (or a NUL), which would lead out of the folder.
fs::path nombre_archivo_velas(std::string_view clase, std::string_view simbolo, std::string_view velas);
// The file name alone, without folder and without ".csv".
std::string raiz_archivo_velas(std::string_view clase, std::string_view simbolo, std::string_view velas);

// The keys of the Dukascopy pieces known to hold no data, from the side file
// `ruta` + ".vacios" (a JSON array of texts). Empty when the file is missing,
// unreadable, not JSON or not an array of texts.
std::set<std::string> _vacios(const fs::path& ruta);

// ---------------------------------------------------------------------------
// Fetching from the public sources.

// The one request header every fetch sends.
inline constexpr const char* UA = "Mozilla/5.0 (Trivela)";

// Fetches `url` (https; http only on the loopback address) with GET, following
// up to 5 redirects that pass the same rule. Returns the body of a 2xx answer
// (may be empty), "" for a 404, and nullopt when all `intentos` attempts
// failed: another HTTP status, or a network or TLS failure, including
// `tiempo` seconds to connect or without data arriving. After each failed
// attempt i (from 0) it waits `espera` * (i + 1) s, the last one included.
// Throws at once, without waiting, for an address it must not fetch, a body
// shorter than announced or longer than 64 MiB, and an answer that breaks the
// protocol. Trusts only the CAs of the setting "ca" when that file can be
// read, else the system's; certificate and host checks are always on. Under
// TRIVELA_SOLO_LOCAL=1 every host but 127.0.0.1, ::1 and localhost is refused.
// Safe to call from several threads; no lock is held while waiting.
std::optional<std::string> bajar(const std::string& url, int intentos = 4, int espera = 4, int tiempo = 60);

// Replaces the wait between attempts (seconds -> nothing) for the whole
// process; an empty function brings the real sleep back. For tests.
using Dormir = std::function<void(double)>;
void instalar_dormir(Dormir f);

// The base address of a source: "duka", "binance_archivo", "binance_api",
// "yahoo_grafico" or "yahoo_busqueda". The map "fuentes" of the settings may
// set it; else the source's public address. ValueError when the setting is
// not an https address (http only on loopback); KeyError for another name.
std::string base(std::string_view nombre);

// ---------------------------------------------------------------------------
// Calendar months.
struct Mes {
  int ano = 0;
  int mes = 0;  // 1..12
  auto operator<=>(const Mes&) const = default;
};

// The months from `ini` to `fin`, both included, produced one at a time;
// nothing when `ini` is after `fin`. ValueError for a month outside 1..12.
class Meses {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Mes;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    Mes operator*() const { return actual_; }
    iterator& operator++();
    iterator operator++(int) {
      iterator r = *this;
      ++*this;
      return r;
    }
    bool operator==(std::default_sentinel_t) const { return actual_ > fin_; }

   private:
    friend class Meses;
    iterator(Mes a, Mes f) : actual_(a), fin_(f) {}
    Mes actual_, fin_;
  };
  Meses(Mes ini, Mes fin);
  iterator begin() const { return {ini_, fin_}; }
  std::default_sentinel_t end() const { return {}; }

 private:
  Mes ini_, fin_;
};
inline Meses meses(Mes ini, Mes fin) { return Meses(ini, fin); }

// ---------------------------------------------------------------------------
// The market catalogue and the market identifiers "fuente:clase:símbolo:velas".

struct MercadoCatalogo {
  std::string_view sim;
  std::string_view nombre;
  std::string_view fuente;
};
struct ClaseCatalogo {
  std::string_view clase;
  std::span<const MercadoCatalogo> mercados;
};
struct VelasFuente {
  std::string_view fuente;
  std::span<const std::string_view> velas;
};

// The 87 markets the program downloads by itself, by class in the order
// forex, indice, materia, cripto, etf, accion.
extern const std::array<ClaseCatalogo, 6> CATALOGO;
// The candle sizes each source offers: duka 1h 1m, binance 1h 5m, yahoo 1d 1h 5m.
extern const std::array<VelasFuente, 3> VELAS;

// The class's markets; nullptr when `clase` is no class key.
const ClaseCatalogo* clase_catalogo(std::string_view clase);
// The source's candle sizes; nullptr when `fuente` is no source key.
const VelasFuente* velas_fuente(std::string_view fuente);

// Whether the whole symbol is 1 to 24 characters, each an ASCII letter or
// digit or one of . ^ = _ - (the pattern ^[A-Za-z0-9.^=_-]{1,24}$ matched
// against the whole text, so a final line break is refused too).
bool SIMBOLO_OK(std::string_view simbolo);

// Whether `i` is a market identifier safe to download: four parts, a known
// source, a known class, a size the source offers, a symbol that passes
// SIMBOLO_OK and holds no "..".
bool id_valido(std::string_view i);

// Every catalogue market with every candle size of its source (233 rows), each
// {"id", "clase", "sim", "nombre", "fuente", "velas", "descargado"}, where
// "descargado" tells whether its candle file lies in MERCADOS or MINUTOS.
// Errors listing either folder pass through.
Json catalogo();

// ---------------------------------------------------------------------------
// The downloaders.

// The progress callback of a download: one line of text.
using Aviso = std::function<void(const std::string&)>;
// What a history downloader returns: true when the history is complete, a
// text that describes what is missing, or false when the source gave nothing.
using Resultado = std::variant<bool, std::string>;
// Seconds on some steady clock; used to time the fetches.
using Reloj = std::function<double()>;

// The text of a download that got no row at all for a market without a file.
inline constexpr const char* SIN_DATOS = "la fuente no tiene datos de este mercado";

// One Dukascopy piece: the key of its month or day, the address of its file
// and the UNIX seconds (UTC) its record times count from.
struct Trozo {
  std::string clave;
  std::string url;
  int64_t inicio = 0;
};

// Workers of the first pass of a Dukascopy batch (then 2, then 1).
inline constexpr int HILOS_DUKA = 4;

// What a Dukascopy batch tells its caller beyond the count of missing pieces.
struct InformeLote {
  std::string sin_conexion;  // "Sin conexión a internet: …" when the batch stopped for that
  size_t con_datos = 0;      // pieces that answered with candles
  size_t ilegibles = 0;      // missing pieces whose last answer was no candle data (an error page)
  std::string url_ilegible;  // the address of the first of them
};

// Fetches the pieces in up to three passes (4, 2 and 1 workers; a piece that
// failed is tried again in the next pass), merges their rows into `filas`,
// saves the candle file `ruta` after every 12th answered piece and at the
// end, and writes the keys of the pieces that answered empty to the side
// file, but only when some piece of the batch answered with candles: an
// address that answers nothing but "not found" may be the wrong one, and its
// empty months must not stay unasked once it is mended. While a fetch waits
// for an answer that does not come, `aviso` says so after each time-out with
// the attempt under way. A piece whose content cannot be decoded, or whose fetch threw, counts
// as failed and its error goes to the task log; an empty answer for a period
// that has not been over for a day is not recorded as empty. `aviso` gets
// "texto · hechos de total" after every answered piece. `reloj` times the
// fetches (a steady clock when empty). A retry pass while no piece has
// answered yet first tells so through `aviso` ("texto · 0 de total · sin
// respuesta de la fuente, reintentando (pasada 2 de 3)"). When the first
// answers of the first pass, one per worker, all failed to resolve the name
// or to connect, the batch stops at once and `informe` (when given) gets
// "Sin conexión a internet: …". Returns how many pieces still failed after
// the last pass.
int _duka_lote(const fs::path& ruta, Filas& filas, const std::vector<Trozo>& trozos, const Aviso& aviso,
               const std::string& texto, const Reloj& reloj = {}, InformeLote* informe = nullptr);

// Keeps the hourly candle file of a Dukascopy market complete from January
// 2016 to the current month: asks for the months without rows, the month of
// the last row and the current month, less the months known to be empty.
Resultado duka_horas(const std::string& sim, const std::string& clase, const Aviso& aviso);
// Keeps the one-minute candle file of the last `anos` years (0 to 100), days
// before today, Monday to Friday unless `clase` is "cripto": asks for the
// days without rows and the day of the last row, less the days known empty.
Resultado duka_minutos(const std::string& sim, const std::string& clase, double anos, const Aviso& aviso);

// Fills the candle file of a Binance pair ("1h" from January 2018, "5m" for
// the last `anos` years; a file with rows goes on from its last month) from
// the monthly archives, fetched four at a time and read in month order,
// saving after every 12th month. `aviso` gets "SIM v · YYYY-MM · n de N meses"
// for every month. False when a month's archive never answered (the months
// before it are saved), "Sin conexión a internet: …" when no attempt ever
// connected; SIN_DATOS when no month exists and there is no file. An archive
// cut short is fetched again like any failed attempt; a damaged archive
// raises after the months before it are saved.
Resultado binance(const std::string& sim, const std::string& v, double anos, const Aviso& aviso);

// Downloads a market's candles from the Yahoo chart service: "1d" since 2012,
// adjusted for dividends and splits, replacing the file; "1h" (730 days) and
// "5m" (60 days) merged into the file, keeping only the candles on the grid
// of most of the answer and dropping the one still forming. True when the
// file was written, false when the service gave nothing or no row was left
// (the file is then untouched); a text when the service does not know the
// symbol (404), has no candle in the range, or was never reached ("Sin
// conexión a internet: …"). An answer cut short is asked again like any
// failed attempt; an answer that is not a chart raises.
Resultado yahoo(const std::string& sim, const std::string& clase, const std::string& v, const Aviso& aviso);

// ---------------------------------------------------------------------------
// The download task and its status file.

// The download status the interface shows, in the file ESTADO(): written by
// the download task, the server when it starts one, and the Interactive
// Brokers history task.
struct EstadoDescarga {
  bool en_marcha = true;
  int64_t total = 0;
  int64_t hechos = 0;
  std::string actual;
  std::vector<std::string> errores;
  std::optional<std::string> inicio;  // "%d/%m/%Y %H:%M", local time
  std::optional<std::string> fin;     // only in the final record
  // {"en_marcha", "total", "hechos", "actual", "errores"[, "inicio"][, "fin"]}.
  Json json() const;
};

// USUARIO / "descarga.json".
fs::path ESTADO();
// Replaces the status file whole (one line of UTF-8 JSON), atomically, so a
// reader never meets a half-written file. Errors pass through.
void escribir_estado(const EstadoDescarga& e);

// The downloaders the task runs, by source and candle size.
struct Descargadores {
  std::function<Resultado(const std::string& sim, const std::string& clase, const Aviso&)> duka_horas =
      descargar::duka_horas;
  std::function<Resultado(const std::string& sim, const std::string& clase, double anos, const Aviso&)>
      duka_minutos = descargar::duka_minutos;
  std::function<Resultado(const std::string& sim, const std::string& v, double anos, const Aviso&)> binance =
      descargar::binance;
  std::function<Resultado(const std::string& sim, const std::string& clase, const std::string& v, const Aviso&)>
      yahoo = descargar::yahoo;
};

// The task "descargar": args[0] the market ids joined by ",", args[1] the
// years of minute data (2 when absent; a number from 0 to 100). Runs the
// downloader of every valid id, Dukascopy ids last, and keeps the status file
// up to date: one more finished id and its error line, if any, after each.
// Exit status 0; 1 when the years are not usable (nothing is written then).
int tarea(const std::vector<std::string>& args, const Descargadores& descargadores);
int tarea(const std::vector<std::string>& args);

// ---------------------------------------------------------------------------
// The market search.

struct ResultadoBusqueda {
  std::string clase, sim, nombre, fuente, origen;
  std::vector<std::string> ids;
  bool descargado = false;
  // {"clase", "sim", "nombre", "fuente", "origen", "ids", "descargado"}.
  Json json() const;
};

// The markets that already have data, as (class, symbol) pairs; a daily file
// is listed with "Y-" before its symbol.
using Hay = std::set<std::pair<std::string, std::string>>;

// Up to 40 markets for the search text `q`: the catalogue's matches (Spanish
// names understood through English), then up to 4 Binance pairs of the base
// the text names, then the Yahoo search's proposals. A source that fails or
// answers nonsense adds nothing; one that cannot be reached is not waited
// for. `sin_respuesta` (when given) tells whether an online source gave no
// answer. Without `en_linea` only the catalogue is searched, which needs no
// network and answers at once. A text under 2 characters asks nothing.
std::vector<ResultadoBusqueda> buscar(std::string_view q, const Hay& hay, bool* sin_respuesta = nullptr,
                                      bool en_linea = true);

// The Binance spot pairs ending in USDT, USDC or EUR, sorted, fetched at most
// once a day (again at once after a failed or empty fetch); one fetch at a
// time for all threads. The list handed out never changes.
std::shared_ptr<const std::vector<std::string>> _binance_pares();

}  // namespace descargar
