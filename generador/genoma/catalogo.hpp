// The catalogues a genome is made of: entry signals, filters, candle patterns,
// Fibonacci levels, weekday and month names and the timeframe tables. All are
// constant data, safe to read from any thread; each catalogue also has a JSON
// form with positional rows, the shape the browser interface receives.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "comun/comun.hpp"

namespace generador {

using comun::Json;

// A catalogue number that keeps its kind (integer or real) in JSON.
struct Numero {
  double v = 0;
  bool real = false;
  Json json() const;
};

// Both bounds included; the kind of the low bound decides how a value is drawn.
struct Rango {
  Numero lo, hi;
};

// One entry signal. `rangos` holds one range per parameter of the genome's `p`.
struct Senal {
  std::string_view clave, nombre, grupo, descripcion;
  std::array<Rango, 3> rangos_{};
  uint8_t n_rangos = 0;
  bool solo_intradia = false;  // only when the search's base timeframe is a minute one
  bool volumen = false;        // needs the market's volume (the set VOL_SENALES)
  std::span<const Rango> rangos() const { return {rangos_.data(), n_rangos}; }
};

// The signal catalogue in catalogue order (7 groups, 53 signals).
// clang-format off
inline constexpr std::array<Senal, 53> SENALES{{
    {"ema", "Cruce de medias", "Tendencia", "Una media rápida cruza a una lenta", {{{{5}, {60}}, {{20}, {250}}}}, 2, false, false},
    {"medias_triple", "Tres medias alineadas", "Tendencia", "Las medias rápida, media y lenta se ordenan a favor", {{{{5}, {20}}, {{21}, {60}}, {{61}, {200}}}}, 3, false, false},
    {"precio_media", "Precio cruza su media", "Tendencia", "El cierre cruza su media simple", {{{{10}, {200}}}}, 1, false, false},
    {"macd", "MACD", "Tendencia", "La línea MACD cruza su señal", {{{{5}, {20}}, {{20}, {60}}}}, 2, false, false},
    {"di", "Cruce DI+ / DI−", "Tendencia", "La fuerza compradora cruza a la vendedora", {{{{7}, {28}}}}, 1, false, false},
    {"adx_sube", "ADX gana fuerza", "Tendencia", "El ADX supera un nivel con la dirección a favor", {{{{18}, {35}}}}, 1, false, false},
    {"sar", "Parabolic SAR", "Tendencia", "El SAR parabólico cambia de lado", {{{{1}, {4}}, {{10}, {30}}}}, 2, false, false},
    {"supertrend", "Supertrend", "Tendencia", "El Supertrend cambia de dirección", {{{{7}, {21}}, {{15}, {40}}}}, 2, false, false},
    {"ichimoku", "Ichimoku", "Tendencia", "La línea Tenkan cruza la Kijun", {}, 0, false, false},
    {"aroon", "Aroon", "Tendencia", "Aroon arriba cruza a Aroon abajo", {{{{10}, {50}}}}, 1, false, false},
    {"kama", "Media adaptativa KAMA", "Tendencia", "El precio cruza la media adaptativa de Kaufman", {{{{10}, {60}}}}, 1, false, false},
    {"hull", "Media de Hull", "Tendencia", "La media de Hull gira", {{{{9}, {80}}}}, 1, false, false},
    {"trix", "TRIX", "Tendencia", "El TRIX cruza el cero", {{{{9}, {40}}}}, 1, false, false},
    {"pendiente", "Pendiente de regresión", "Tendencia", "La pendiente de la regresión lineal cambia de signo", {{{{10}, {100}}}}, 1, false, false},
    {"momento", "Momento", "Tendencia", "El rendimiento de N velas cambia de signo", {{{{5}, {150}}}}, 1, false, false},
    {"rsi", "RSI", "Osciladores", "El RSI sale de sobreventa o sobrecompra", {{{{2}, {30}}, {{5}, {35}}}}, 2, false, false},
    {"stochrsi", "RSI estocástico", "Osciladores", "El RSI estocástico sale de su zona extrema", {{{{7}, {21}}, {{10}, {30}}}}, 2, false, false},
    {"estocastico", "Estocástico", "Osciladores", "El estocástico sale de su zona extrema", {{{{5}, {21}}, {{10}, {30}}}}, 2, false, false},
    {"cci", "CCI", "Osciladores", "El CCI vuelve desde un extremo", {{{{10}, {40}}, {{80}, {200}}}}, 2, false, false},
    {"williams", "Williams %R", "Osciladores", "El %R de Williams sale de su zona extrema", {{{{7}, {28}}, {{10}, {30}}}}, 2, false, false},
    {"ultosc", "Oscilador definitivo", "Osciladores", "El oscilador de Williams de tres plazos sale de su zona", {{{{25}, {40}}}}, 1, false, false},
    {"cmo", "Oscilador de Chande", "Osciladores", "El CMO vuelve desde un extremo", {{{{9}, {30}}, {{20}, {60}}}}, 2, false, false},
    {"boll", "Bollinger", "Osciladores", "El precio vuelve dentro de las bandas de Bollinger", {{{{10}, {80}}, {{1.5, true}, {3.5, true}}}}, 2, false, false},
    {"donchian", "Donchian", "Ruptura", "El cierre rompe el máximo o mínimo de N velas", {{{{10}, {150}}}}, 1, false, false},
    {"keltner", "Keltner", "Ruptura", "El cierre rompe la banda de Keltner", {{{{10}, {80}}, {{1}, {4}}}}, 2, false, false},
    {"squeeze", "Salida de compresión", "Ruptura", "Tras bandas de Bollinger dentro de Keltner, el precio rompe", {}, 0, false, false},
    {"nr7", "Rango estrecho (NR7)", "Ruptura", "Tras la vela más estrecha de 7, el precio rompe su rango", {}, 0, false, false},
    {"interior", "Vela interior", "Ruptura", "Tras velas interiores, el precio rompe el rango", {{{{1}, {5}}}}, 1, false, false},
    {"hueco", "Hueco", "Ruptura", "La vela abre por encima del máximo (o debajo del mínimo) anterior", {}, 0, false, false},
    {"dia_anterior", "Máximo / mínimo de ayer", "Ruptura", "El cierre rompe el máximo o el mínimo de la sesión anterior", {}, 0, false, false},
    {"rango_apertura", "Rango de apertura", "Ruptura", "El cierre rompe el rango de las primeras velas de la sesión", {{{{3}, {30}}}}, 1, true, false},
    {"fib_rebote", "Rebote en Fibonacci", "Fibonacci y niveles", "Tras un impulso, el precio toca un retroceso de Fibonacci y rebota", {{{{20}, {150}}, {{0}, {3}}}}, 2, false, false},
    {"fib_ruptura", "Recupera nivel Fibonacci", "Fibonacci y niveles", "Tras retroceder, el precio vuelve a cruzar un nivel de Fibonacci", {{{{20}, {150}}, {{0}, {3}}}}, 2, false, false},
    {"pivote", "Puntos pivote", "Fibonacci y niveles", "El precio cruza el pivote diario o su primera resistencia / soporte", {{{{0}, {1}}}}, 1, false, false},
    {"envolvente", "Envolvente", "Patrones de velas", "Vela envolvente alcista o bajista", {}, 0, false, false},
    {"vela_martillo", "Martillo / estrella fugaz", "Patrones de velas", "Vela con mecha larga que rechaza el extremo", {}, 0, false, false},
    {"vela_estrella", "Estrella de la mañana / tarde", "Patrones de velas", "Giro en tres velas", {}, 0, false, false},
    {"vela_doji_estrella", "Estrella doji", "Patrones de velas", "Giro en tres velas con un doji en medio", {}, 0, false, false},
    {"vela_soldados", "Tres soldados / tres cuervos", "Patrones de velas", "Tres velas fuertes seguidas", {}, 0, false, false},
    {"vela_harami", "Harami", "Patrones de velas", "Vela pequeña dentro de la anterior", {}, 0, false, false},
    {"vela_penetrante", "Penetrante / nube oscura", "Patrones de velas", "La vela recupera más de la mitad de la anterior", {}, 0, false, false},
    {"vela_3dentro", "Tres dentro", "Patrones de velas", "Harami confirmado por una tercera vela", {}, 0, false, false},
    {"vela_3fuera", "Tres fuera", "Patrones de velas", "Envolvente confirmada por una tercera vela", {}, 0, false, false},
    {"vela_marubozu", "Marubozu", "Patrones de velas", "Vela llena, sin apenas mechas", {}, 0, false, false},
    {"vela_cinturon", "Cinturón", "Patrones de velas", "Abre en un extremo y cierra lejos de él", {}, 0, false, false},
    {"vela_kicking", "Patada", "Patrones de velas", "Dos marubozu opuestos con hueco entre ellos", {}, 0, false, false},
    {"doble_suelo", "Doble suelo / doble techo", "Patrones de gráfico", "Dos mínimos (o máximos) parecidos y ruptura de la línea de cuello", {{{{20}, {120}}, {{1}, {8}}}}, 2, false, false},
    {"obv", "OBV", "Volumen", "El volumen acumulado (OBV) cruza su media", {{{{10}, {50}}}}, 1, false, true},
    {"mfi", "Índice de flujo de dinero", "Volumen", "El MFI (RSI con volumen) sale de su zona extrema", {{{{7}, {21}}, {{10}, {30}}}}, 2, false, true},
    {"ruptura_volumen", "Ruptura con volumen", "Volumen", "El cierre rompe el máximo de N velas con volumen muy por encima de lo normal", {{{{10}, {100}}, {{15}, {30}}}}, 2, false, true},
    {"vela_volumen", "Vela de volumen", "Volumen", "Vela a favor con un volumen varias veces mayor de lo normal", {{{{15}, {40}}}}, 1, false, true},
    {"chaikin", "Oscilador de Chaikin", "Volumen", "El oscilador de acumulación / distribución cruza el cero", {}, 0, false, true},
    {"vwap", "VWAP de la sesión", "Volumen", "El cierre cruza el precio medio ponderado por volumen de la sesión", {}, 0, true, true},
}};

// One filter kind.
struct Filtro {
  std::string_view clave, nombre, grupo, descripcion;
  bool solo_intradia = false;
  bool volumen = false;  // needs the market's volume (the set VOL_FILTROS)
  bool sin_tf = false;   // always on the base timeframe (the set SIN_TF)
};

// The filter catalogue in catalogue order (7 groups, 29 kinds).
inline constexpr std::array<Filtro, 29> FILTROS{{
    {"tendencia", "Precio y su media", "Tendencia", "El precio está sobre o bajo su media", false, false, false},
    {"media_sube", "Pendiente de la media", "Tendencia", "La media sube o baja en las últimas 5 velas", false, false, false},
    {"medias_alineadas", "Medias alineadas", "Tendencia", "Medias de 20, 50 y 200 ordenadas al alza o a la baja", false, false, false},
    {"di_dir", "Dirección DI", "Tendencia", "Domina la fuerza compradora o la vendedora", false, false, false},
    {"macd_signo", "MACD positivo", "Tendencia", "El histograma MACD está por encima o por debajo de cero", false, false, false},
    {"supertrend_dir", "Dirección Supertrend", "Tendencia", "El Supertrend apunta al alza o a la baja", false, false, false},
    {"nube", "Nube de Ichimoku", "Tendencia", "El precio está por encima o por debajo de la nube", false, false, false},
    {"pendiente_f", "Pendiente de regresión", "Tendencia", "La regresión lineal de N velas sube o baja", false, false, false},
    {"rsi_zona", "Zona de RSI", "Momento", "El RSI está por encima o por debajo de un nivel", false, false, false},
    {"estoc_zona", "Zona del estocástico", "Momento", "El estocástico está por encima o por debajo de un nivel", false, false, false},
    {"cci_zona", "Zona de CCI", "Momento", "El CCI está por encima o por debajo de un nivel", false, false, false},
    {"roc", "Momento de fondo", "Momento", "El rendimiento de N velas es positivo o negativo", false, false, false},
    {"adx", "Fuerza ADX", "Volatilidad", "Hay tendencia fuerte (ADX alto) o mercado lateral", false, false, false},
    {"volatilidad", "Volatilidad", "Volatilidad", "El ATR está por encima o por debajo de su mediana", false, false, false},
    {"atr_sube", "Volatilidad creciente", "Volatilidad", "El ATR sube o baja respecto a hace 10 velas", false, false, false},
    {"bb_ancho", "Compresión de Bollinger", "Volatilidad", "Las bandas están más estrechas o más anchas de lo normal", false, false, false},
    {"vela_grande", "Tamaño de la vela", "Volatilidad", "La vela de la señal es mayor o menor que el ATR", false, false, false},
    {"zona_fib", "Zona de Fibonacci", "Fibonacci y niveles", "El precio está entre el 38,2 % y el 61,8 % del último recorrido", false, false, false},
    {"cerca_maximo", "Cerca de máximos / mínimos", "Fibonacci y niveles", "El precio está cerca del máximo (o mínimo) de N velas", false, false, false},
    {"sobre_pivote", "Pivote diario", "Fibonacci y niveles", "El precio está sobre o bajo el pivote del día", false, false, true},
    {"vela_previa", "Vela anterior", "Velas", "La vela anterior fue alcista o bajista", false, false, false},
    {"racha", "Racha de velas", "Velas", "Las últimas N velas fueron todas alcistas o todas bajistas", false, false, false},
    {"hora", "Hora de la sesión", "Tiempo", "Solo en una franja de la sesión", true, false, true},
    {"dia", "Día de la semana", "Tiempo", "Solo ciertos días de la semana", false, false, true},
    {"mes", "Mes del año", "Tiempo", "Solo ciertos meses (estacionalidad)", false, false, true},
    {"volumen_alto", "Volumen de la vela", "Volumen", "El volumen está por encima o por debajo de su media de 20 velas", false, true, true},
    {"obv_tendencia", "Tendencia del OBV", "Volumen", "El OBV está sobre o bajo su media: entra o sale dinero", false, true, true},
    {"mfi_zona", "Zona del MFI", "Volumen", "El índice de flujo de dinero está por encima o por debajo de un nivel", false, true, true},
    {"sobre_vwap", "Precio y VWAP", "Volumen", "El precio está sobre o bajo el VWAP de la sesión", true, true, true},
}};

// Candle-pattern signals: TA-Lib functions for long and short entries.
struct Vela {
  std::string_view clave, largo, corto;
};
inline constexpr std::array<Vela, 12> VELAS{{
    {"envolvente", "CDLENGULFING", "CDLENGULFING"},
    {"vela_martillo", "CDLHAMMER", "CDLSHOOTINGSTAR"},
    {"vela_estrella", "CDLMORNINGSTAR", "CDLEVENINGSTAR"},
    {"vela_doji_estrella", "CDLMORNINGDOJISTAR", "CDLEVENINGDOJISTAR"},
    {"vela_soldados", "CDL3WHITESOLDIERS", "CDL3BLACKCROWS"},
    {"vela_harami", "CDLHARAMI", "CDLHARAMI"},
    {"vela_penetrante", "CDLPIERCING", "CDLDARKCLOUDCOVER"},
    {"vela_3dentro", "CDL3INSIDE", "CDL3INSIDE"},
    {"vela_3fuera", "CDL3OUTSIDE", "CDL3OUTSIDE"},
    {"vela_marubozu", "CDLMARUBOZU", "CDLMARUBOZU"},
    {"vela_cinturon", "CDLBELTHOLD", "CDLBELTHOLD"},
    {"vela_kicking", "CDLKICKING", "CDLKICKING"},
}};

// The older family "patron" (not a signal of the catalogue): its first
// parameter is a position in this list.
struct Patron {
  std::string_view largo, corto, texto;
};
inline constexpr std::array<Patron, 5> PATRONES{{
    {"CDLHAMMER", "CDLSHOOTINGSTAR", "martillo / estrella fugaz"},
    {"CDLMORNINGSTAR", "CDLEVENINGSTAR", "estrella de la mañana / de la tarde"},
    {"CDL3WHITESOLDIERS", "CDL3BLACKCROWS", "tres soldados / tres cuervos"},
    {"CDLHARAMI", "CDLHARAMI", "harami"},
    {"CDLPIERCING", "CDLDARKCLOUDCOVER", "penetrante / nube oscura"},
}};

// Fibonacci retracement levels, indexed by the second parameter of the
// Fibonacci signals.
inline constexpr std::array<double, 4> FIB{0.382, 0.5, 0.618, 0.786};

inline constexpr std::array<std::string_view, 5> DIAS{"lunes", "martes", "miércoles", "jueves", "viernes"};
inline constexpr std::array<std::string_view, 12> MESES{"enero",  "febrero", "marzo",     "abril",
                                                        "mayo",   "junio",   "julio",     "agosto",
                                                        "septiembre", "octubre", "noviembre", "diciembre"};

// The timeframe tables, one row per timeframe key in key order: minutes per
// bar (MINUTOS), display name (NOMBRE_TF), higher timeframes a filter may use
// (TF_SUP) and bars per trading day (VELAS_DIA, rows "bolsa" and "24h"; in an
// exchange session a part bar counts as a whole one).
struct Temporalidad {
  std::string_view clave;
  int minutos;
  std::string_view nombre;
  std::array<std::string_view, 3> sup_{};
  uint8_t n_sup = 0;
  int velas_bolsa;
  int velas_24h;
  std::span<const std::string_view> sup() const { return {sup_.data(), n_sup}; }
};
inline constexpr std::array<Temporalidad, 9> TEMPORALIDADES{{
    {"1m", 1, "1 min", {"5m", "1h", "4h"}, 3, 390, 1440},
    {"5m", 5, "5 min", {"1h", "4h", "1d"}, 3, 78, 288},
    {"10m", 10, "10 min", {"1h", "4h", "1d"}, 3, 39, 144},
    {"15m", 15, "15 min", {"1h", "4h", "1d"}, 3, 26, 96},
    {"30m", 30, "30 min", {"1h", "4h", "1d"}, 3, 13, 48},
    {"1h", 60, "1 h", {"3h", "4h", "1d"}, 3, 7, 24},
    {"3h", 180, "3 h", {"1d"}, 1, 3, 8},
    {"4h", 240, "4 h", {"1d"}, 1, 2, 6},
    {"1d", 1440, "1 día", {}, 0, 1, 1},
}};
// clang-format on

// The most bars of base-timeframe history that a filter moved to a higher
// timeframe may make a genome need.
inline constexpr int64_t TOPE_HISTORIA = 20000;

// Look-ups; nullptr when the key is not in the catalogue.
const Senal* senal(std::string_view fam);
const Filtro* filtro(std::string_view t);
const Vela* vela(std::string_view fam);
const Temporalidad* temporalidad(std::string_view tf);

// Membership of the sets VOL_SENALES, VOL_FILTROS and SIN_TF.
bool vol_senal(std::string_view fam);
bool vol_filtro(std::string_view t);
bool sin_tf(std::string_view t);

// True when `tf` is one of the engine's minute timeframes.
bool es_intradia(std::string_view tf);
inline bool es_intradia(const std::string& tf) { return es_intradia(std::string_view(tf)); }
inline bool es_intradia(const char* tf) { return es_intradia(std::string_view(tf)); }
bool es_intradia(const Json& tf);

// The timeframe look-ups by name; KeyError for a key that is not a timeframe.
int MINUTOS(std::string_view tf);
std::string_view NOMBRE_TF(std::string_view tf);
std::span<const std::string_view> TF_SUP(std::string_view tf);
// Bars per day of `tf` in the row "bolsa" or "24h".
int VELAS_DIA(std::string_view fila, std::string_view tf);
// The VELAS_DIA row of a market class: "bolsa" for "accion" and "etf", else "24h".
std::string_view fila_velas_dia(const Json& clase);

// JSON forms with positional rows: signal key -> [name, group, description,
// [[low, high], ...], intraday only]; filter kind -> [name, group, description,
// intraday only].
Json senales_json();
Json filtros_json();

}  // namespace generador
