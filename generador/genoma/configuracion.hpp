// The generator's configuration defaults (the keys of config.json) and the
// module tables shared by the genome code and the interface: entry kinds with
// their pending-order distances and validities, score rankings with their
// scales and default weights, and the editable fields of each filter kind.
#pragma once

#include <array>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string_view>

#include "generador/genoma/catalogo.hpp"

namespace generador {

// The 28 default keys of a generation configuration, in file order. The
// defaults `piezas` and `filtros` are every signal and every filter kind that
// is not intraday-only, in catalogue order. Never changed after it is built.
const Json& CONFIG_INICIAL();

// A configuration laid over the defaults: each key of `d` replaces its default
// or is added after them. Anything but a map leaves the defaults alone.
Json sobre_config_inicial(const Json& d);
// The same for a config.json file; a missing or unreadable file gives the defaults.
Json leer_config(const std::filesystem::path& ruta);

// Fewest and most genomes of a population, and most generations of a run: the
// range the interface allows, also applied to a hand-edited config.json.
inline constexpr std::int64_t POBLACION_MIN = 20;
inline constexpr std::int64_t POBLACION_MAX = 400;
inline constexpr std::int64_t GENERACIONES_MAX = 100000;

// A generation configuration read once: the keys of `d` laid over
// CONFIG_INICIAL, with "poblacion" and "generaciones" made whole numbers
// within the ranges above (a value that is not a number takes its default:
// 150 and 0, run until stopped; a negative count runs no generation, -1).
struct Configuracion {
  std::int64_t poblacion = 150, generaciones = 0;

  // Never throws: anything but a map gives the defaults.
  static Configuracion leer(const Json& d);
  // The whole map: the defaults in file order, then the keys `d` added, with
  // the two counts as read.
  const Json& json() const { return mapa_; }

 private:
  Json mapa_;
};

// A key with its display text.
struct Etiqueta {
  std::string_view clave, texto;
};

// Entry kinds; a pending-order entry uses the kinds other than "mercado".
inline constexpr std::array<Etiqueta, 3> ENTRADAS{{
    {"mercado", "a mercado en la apertura siguiente"},
    {"stop", "con orden stop (confirma el movimiento)"},
    {"limite", "con orden limitada (espera un retroceso)"},
}};
bool es_entrada(std::string_view tipo);

// Pending-order distance from the signal bar's close, in ATR (reals), and the
// bars an order stays valid (integers).
inline constexpr std::array<double, 4> DIST_ENTRADA{0.1, 0.25, 0.5, 1.0};
inline constexpr std::array<int64_t, 4> VENCE_ENTRADA{1, 2, 3, 5};

// The scores that may rank the genomes.
inline constexpr std::array<Etiqueta, 10> RANKINGS{{
    {"nota", "Nota (rentabilidad / caída × factor)"},
    {"ret_dd", "Rentabilidad / caída"},
    {"sqn", "SQN (calidad del sistema)"},
    {"sharpe", "Sharpe"},
    {"sortino", "Sortino"},
    {"estabilidad", "Estabilidad de la curva (R²)"},
    {"anual", "Rentabilidad anual"},
    {"pf", "Factor de beneficio"},
    {"personal", "A tu medida (pesos)"},
    {"fondeo", "Aprobar un examen de fondeo"},
}};

// A measure key with a real value.
struct Peso {
  std::string_view clave;
  double valor;
};

// The value that counts as one unit of each measure the "personal" ranking can
// weigh (`caida` and `ulcer` count against the score).
inline constexpr std::array<Peso, 10> ESCALAS{{
    {"anual", 50.0},
    {"ret_dd", 3.0},
    {"pf", 2.0},
    {"sqn", 3.0},
    {"sharpe", 2.0},
    {"sortino", 3.0},
    {"estabilidad", 1.0},
    {"aciertos", 60.0},
    {"caida", 30.0},
    {"ulcer", 10.0},
}};

// Weights of the "personal" ranking when the configuration gives none.
inline constexpr std::array<Peso, 3> PESOS_INICIALES{{{"ret_dd", 1.0}, {"sqn", 1.0}, {"estabilidad", 1.0}}};

// The editable fields of each filter kind in the hand-made strategy editor.
// Domain: SiNo = the yes/no field `sobre`; Lista = one of `valores`;
// Intervalo = from valores[0] to valores[1], both included; Dias = weekday
// numbers 0..4; Meses = month numbers 1..12.
enum class Dominio { SiNo, Lista, Intervalo, Dias, Meses };

struct Campo {
  std::string_view nombre;
  Dominio dominio = Dominio::SiNo;
  std::array<Numero, 5> valores_{};
  uint8_t n = 0;
  std::span<const Numero> valores() const { return {valores_.data(), n}; }
};

struct CamposFiltro {
  std::string_view clave;
  std::array<Campo, 3> campos_{};
  uint8_t n = 0;
  std::span<const Campo> campos() const { return {campos_.data(), n}; }
};

namespace campos_detalle {
constexpr Campo lista(std::string_view nombre, std::initializer_list<Numero> v) {
  Campo c{nombre, Dominio::Lista};
  for (Numero x : v) c.valores_[c.n++] = x;
  return c;
}
constexpr Campo N(std::initializer_list<Numero> v) { return lista("n", v); }
constexpr Campo intervalo(std::string_view nombre, int lo, int hi) {
  Campo c = lista(nombre, {{static_cast<double>(lo)}, {static_cast<double>(hi)}});
  c.dominio = Dominio::Intervalo;
  return c;
}
inline constexpr Campo S{"sobre", Dominio::SiNo};
constexpr CamposFiltro campos(std::string_view t, std::initializer_list<Campo> v) {
  CamposFiltro f{t};
  for (const Campo& c : v) f.campos_[f.n++] = c;
  return f;
}
}  // namespace campos_detalle

// One entry per filter kind, in catalogue order.
inline constexpr std::array<CamposFiltro, 29> FILTRO_CAMPOS = [] {
  using namespace campos_detalle;
  return std::array<CamposFiltro, 29>{{
      campos("tendencia", {N({{20}, {50}, {100}, {200}}), S}),
      campos("media_sube", {N({{20}, {50}, {100}}), S}),
      campos("medias_alineadas", {S}),
      campos("di_dir", {S}),
      campos("macd_signo", {S}),
      campos("supertrend_dir", {S}),
      campos("nube", {S}),
      campos("pendiente_f", {N({{20}, {50}, {100}}), S}),
      campos("rsi_zona", {N({{7}, {14}, {21}}), intervalo("lim", 5, 95), S}),
      campos("estoc_zona", {N({{9}, {14}, {21}}), intervalo("lim", 5, 95), S}),
      campos("cci_zona", {N({{14}, {20}, {30}}), lista("lim", {{-100}, {-50}, {0}, {50}, {100}}), S}),
      campos("roc", {N({{10}, {20}, {50}, {100}}), S}),
      campos("adx", {intervalo("lim", 10, 50), S}),
      campos("volatilidad", {S}),
      campos("atr_sube", {S}),
      campos("bb_ancho", {S}),
      campos("vela_grande", {S}),
      campos("zona_fib", {N({{30}, {50}, {100}, {150}})}),
      campos("cerca_maximo", {N({{20}, {50}, {100}, {200}}), lista("pct", {{1}, {2}, {3}, {5}}), S}),
      campos("sobre_pivote", {S}),
      campos("vela_previa", {S}),
      campos("racha", {intervalo("n", 2, 5), S}),
      campos("hora", {intervalo("desde", 0, 6), intervalo("hasta", 1, 7)}),
      campos("dia", {Campo{"dias", Dominio::Dias}}),
      campos("mes", {Campo{"meses", Dominio::Meses}}),
      campos("volumen_alto", {lista("k", {{1}, {1.5, true}, {2}, {3}}), S}),
      campos("obv_tendencia", {S}),
      campos("mfi_zona", {intervalo("lim", 10, 90), S}),
      campos("sobre_vwap", {S}),
  }};
}();

const CamposFiltro* campos_filtro(std::string_view t);

// JSON forms for the interface: key -> text (ENTRADAS, RANKINGS), measure ->
// real (ESCALAS, PESOS_INICIALES), and filter kind -> [[field, domain], ...]
// with the domain null (sobre), a list of numbers, a pair [low, high], "dias" or "meses".
Json entradas_json();
Json rankings_json();
Json escalas_json();
Json pesos_iniciales_json();
Json filtro_campos_json();

}  // namespace generador
