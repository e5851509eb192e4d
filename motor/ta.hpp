// Indicators from TA-Lib's C functions over whole series.
//
// Every function computes from the first bar where all its inputs are numbers;
// its outputs are NaN (0 for the integer outputs of candle patterns) before that
// bar plus the function's lookback, so each output has the length of its
// inputs. A series of length 0 gives empty outputs; one with no bar where every
// input is a number is computed on its last bar only. A failure of TA-Lib throws
// comun::ErrorPy("Exception", "TA_RSI function failed with error code 2: Bad
// Parameter (TA_BAD_PARAM)"); inputs of different lengths throw too.
//
// Adding a function is one line: name it after TA-Lib and pass its C function,
// its lookback function, the inputs and the options, e.g.
//   inline Serie SMA(Entrada x, int n) { return llamar<TA_SMA, TA_SMA_Lookback>("TA_SMA", {x}, {n}); }
// Several outputs come back as a tuple, in TA-Lib's order.
#pragma once

#include <ta_libc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace motor::ta {

using Entrada = std::span<const double>;
using Serie = std::vector<double>;
using SerieEntera = std::vector<int>;

namespace detalle {

// TA_Initialize, once per process.
void iniciar();
// Throws the error of a failed call of `funcion`.
[[noreturn]] void fallo(const char* funcion, int codigo);
// Length shared by the inputs (throws when they differ) and the first index
// where every input is a number: the last index when there is none.
std::pair<std::size_t, std::size_t> comienzo(std::span<const Entrada> entradas);

template <class F>
struct Firma;
template <class... A>
struct Firma<TA_RetCode (*)(int, int, A...)> {
  using Parametros = std::tuple<A...>;
};
template <class L>
struct FirmaLookback;
template <class... O>
struct FirmaLookback<int (*)(O...)> {
  using Opciones = std::tuple<O...>;
};

// Number of leading `const double*` parameters: the input series.
template <class Tupla, std::size_t I = 0>
constexpr std::size_t series_al_inicio() {
  if constexpr (I < std::tuple_size_v<Tupla>) {
    if constexpr (std::is_same_v<std::tuple_element_t<I, Tupla>, const double*>)
      return 1 + series_al_inicio<Tupla, I + 1>();
    else
      return 0;
  } else {
    return 0;
  }
}

// A TA-Lib function `F` with lookback `L`: TA_RetCode F(int start, int end,
// const double* inputs..., options..., int* outBeg, int* outNb, T* outputs...).
template <auto F, auto L>
struct Funcion {
  using Parametros = typename Firma<decltype(F)>::Parametros;
  using Opciones = typename FirmaLookback<decltype(L)>::Opciones;
  static constexpr std::size_t K = series_al_inicio<Parametros>();
  static constexpr std::size_t NO = std::tuple_size_v<Opciones>;
  static constexpr std::size_t M = std::tuple_size_v<Parametros> - K - NO - 2;
  static_assert(M >= 1, "a TA-Lib function has at least one output");

  template <std::size_t J>
  using Salida = std::remove_pointer_t<std::tuple_element_t<K + NO + 2 + J, Parametros>>;

  template <std::size_t... J>
  static auto salidas(std::index_sequence<J...>) -> std::tuple<std::vector<Salida<J>>...>;
  using Todas = decltype(salidas(std::make_index_sequence<M>{}));
  using Resultado = std::conditional_t<M == 1, std::tuple_element_t<0, Todas>, Todas>;

  template <class T>
  static constexpr T relleno() {
    if constexpr (std::is_floating_point_v<T>)
      return std::numeric_limits<T>::quiet_NaN();
    else
      return T{};
  }

  template <std::size_t... I, std::size_t... O, std::size_t... J>
  static int invocar(const std::array<Entrada, K>& ent, const Opciones& opc, Todas& out, std::size_t desde,
                     std::size_t fin, std::size_t destino, std::index_sequence<I...>, std::index_sequence<O...>,
                     std::index_sequence<J...>) {
    int beg = 0, nb = 0;
    return F(0, static_cast<int>(fin), (ent[I].data() + desde)..., std::get<O>(opc)..., &beg, &nb,
             (std::get<J>(out).data() + destino)...);
  }

  static Resultado calcular(const char* nombre, const std::array<Entrada, K>& ent, const Opciones& opc) {
    iniciar();
    auto [n, desde] = comienzo(ent);
    Todas out;
    std::apply([&](auto&... v) { (v.assign(n, relleno<typename std::decay_t<decltype(v)>::value_type>()), ...); },
               out);
    if (n > 0) {
      // Results land at `desde` plus the lookback; an invalid option gives a
      // negative lookback, and the call then fails before it writes anything.
      long long lb = static_cast<long long>(desde) + std::apply(L, opc);
      std::size_t destino = lb < 0 ? 0 : static_cast<std::size_t>(std::min<long long>(lb, static_cast<long long>(n)));
      int rc = invocar(ent, opc, out, desde, n - desde - 1, destino, std::make_index_sequence<K>{},
                       std::make_index_sequence<NO>{}, std::make_index_sequence<M>{});
      if (rc != TA_SUCCESS) fallo(nombre, rc);
    }
    if constexpr (M == 1)
      return std::move(std::get<0>(out));
    else
      return out;
  }
};

}  // namespace detalle

template <auto F, auto L>
typename detalle::Funcion<F, L>::Resultado llamar(
    const char* nombre, const std::array<Entrada, detalle::Funcion<F, L>::K>& entradas,
    const typename detalle::Funcion<F, L>::Opciones& opciones) {
  return detalle::Funcion<F, L>::calcular(nombre, entradas, opciones);
}

// The indicators the engine uses.
inline Serie ATR(Entrada h, Entrada l, Entrada c, int n) { return llamar<TA_ATR, TA_ATR_Lookback>("TA_ATR", {h, l, c}, {n}); }
inline Serie EMA(Entrada x, int n) { return llamar<TA_EMA, TA_EMA_Lookback>("TA_EMA", {x}, {n}); }
inline Serie RSI(Entrada x, int n) { return llamar<TA_RSI, TA_RSI_Lookback>("TA_RSI", {x}, {n}); }
inline Serie ROC(Entrada x, int n) { return llamar<TA_ROC, TA_ROC_Lookback>("TA_ROC", {x}, {n}); }
// Upper, middle and lower band.
inline std::tuple<Serie, Serie, Serie> BBANDS(Entrada x, int n, double arriba, double abajo,
                                              TA_MAType media = TA_MAType_SMA) {
  return llamar<TA_BBANDS, TA_BBANDS_Lookback>("TA_BBANDS", {x}, {n, arriba, abajo, media});
}
// Indicators of the generator's signal rules.
inline Serie SMA(Entrada x, int n) { return llamar<TA_SMA, TA_SMA_Lookback>("TA_SMA", {x}, {n}); }
inline Serie WMA(Entrada x, int n) { return llamar<TA_WMA, TA_WMA_Lookback>("TA_WMA", {x}, {n}); }
inline Serie KAMA(Entrada x, int n) { return llamar<TA_KAMA, TA_KAMA_Lookback>("TA_KAMA", {x}, {n}); }
inline Serie TRIX(Entrada x, int n) { return llamar<TA_TRIX, TA_TRIX_Lookback>("TA_TRIX", {x}, {n}); }
inline Serie CMO(Entrada x, int n) { return llamar<TA_CMO, TA_CMO_Lookback>("TA_CMO", {x}, {n}); }
inline Serie LINEARREG_SLOPE(Entrada x, int n) {
  return llamar<TA_LINEARREG_SLOPE, TA_LINEARREG_SLOPE_Lookback>("TA_LINEARREG_SLOPE", {x}, {n});
}
// MACD line, signal line and histogram.
inline std::tuple<Serie, Serie, Serie> MACD(Entrada x, int rapida, int lenta, int senal) {
  return llamar<TA_MACD, TA_MACD_Lookback>("TA_MACD", {x}, {rapida, lenta, senal});
}
inline Serie ADX(Entrada h, Entrada l, Entrada c, int n) { return llamar<TA_ADX, TA_ADX_Lookback>("TA_ADX", {h, l, c}, {n}); }
inline Serie PLUS_DI(Entrada h, Entrada l, Entrada c, int n) {
  return llamar<TA_PLUS_DI, TA_PLUS_DI_Lookback>("TA_PLUS_DI", {h, l, c}, {n});
}
inline Serie MINUS_DI(Entrada h, Entrada l, Entrada c, int n) {
  return llamar<TA_MINUS_DI, TA_MINUS_DI_Lookback>("TA_MINUS_DI", {h, l, c}, {n});
}
inline Serie CCI(Entrada h, Entrada l, Entrada c, int n) { return llamar<TA_CCI, TA_CCI_Lookback>("TA_CCI", {h, l, c}, {n}); }
inline Serie WILLR(Entrada h, Entrada l, Entrada c, int n) {
  return llamar<TA_WILLR, TA_WILLR_Lookback>("TA_WILLR", {h, l, c}, {n});
}
inline Serie ULTOSC(Entrada h, Entrada l, Entrada c, int p1 = 7, int p2 = 14, int p3 = 28) {
  return llamar<TA_ULTOSC, TA_ULTOSC_Lookback>("TA_ULTOSC", {h, l, c}, {p1, p2, p3});
}
inline Serie SAR(Entrada h, Entrada l, double aceleracion = 0.02, double maximo = 0.2) {
  return llamar<TA_SAR, TA_SAR_Lookback>("TA_SAR", {h, l}, {aceleracion, maximo});
}
// Aroon down and Aroon up.
inline std::tuple<Serie, Serie> AROON(Entrada h, Entrada l, int n) {
  return llamar<TA_AROON, TA_AROON_Lookback>("TA_AROON", {h, l}, {n});
}
// Slow %K and slow %D.
inline std::tuple<Serie, Serie> STOCH(Entrada h, Entrada l, Entrada c, int fastk = 5, int slowk = 3,
                                      TA_MAType slowk_ma = TA_MAType_SMA, int slowd = 3,
                                      TA_MAType slowd_ma = TA_MAType_SMA) {
  return llamar<TA_STOCH, TA_STOCH_Lookback>("TA_STOCH", {h, l, c}, {fastk, slowk, slowk_ma, slowd, slowd_ma});
}
// Fast %K and fast %D of the RSI.
inline std::tuple<Serie, Serie> STOCHRSI(Entrada x, int n = 14, int fastk = 5, int fastd = 3,
                                         TA_MAType fastd_ma = TA_MAType_SMA) {
  return llamar<TA_STOCHRSI, TA_STOCHRSI_Lookback>("TA_STOCHRSI", {x}, {n, fastk, fastd, fastd_ma});
}
// Indicators of the generator's filter rules.
inline Serie OBV(Entrada c, Entrada v) { return llamar<TA_OBV, TA_OBV_Lookback>("TA_OBV", {c, v}, {}); }
inline Serie MFI(Entrada h, Entrada l, Entrada c, Entrada v, int n) {
  return llamar<TA_MFI, TA_MFI_Lookback>("TA_MFI", {h, l, c, v}, {n});
}
inline SerieEntera CDLENGULFING(Entrada o, Entrada h, Entrada l, Entrada c) {
  return llamar<TA_CDLENGULFING, TA_CDLENGULFING_Lookback>("TA_CDLENGULFING", {o, h, l, c}, {});
}
inline Serie ADOSC(Entrada h, Entrada l, Entrada c, Entrada v, int rapido, int lento) {
  return llamar<TA_ADOSC, TA_ADOSC_Lookback>("TA_ADOSC", {h, l, c, v}, {rapido, lento});
}
// Candle patterns: positive on bullish bars, negative on bearish ones, 0 elsewhere.
#define TRIVELA_VELA(F) \
  inline SerieEntera F(Entrada o, Entrada h, Entrada l, Entrada c) { \
    return llamar<TA_##F, TA_##F##_Lookback>("TA_" #F, {o, h, l, c}, {}); \
  }
// The same with TA-Lib's default penetration into the earlier candle's body.
#define TRIVELA_VELA_PENETRACION(F, defecto) \
  inline SerieEntera F(Entrada o, Entrada h, Entrada l, Entrada c, double penetracion = defecto) { \
    return llamar<TA_##F, TA_##F##_Lookback>("TA_" #F, {o, h, l, c}, {penetracion}); \
  }
TRIVELA_VELA(CDLHAMMER)
TRIVELA_VELA(CDLSHOOTINGSTAR)
TRIVELA_VELA_PENETRACION(CDLMORNINGSTAR, 0.3)
TRIVELA_VELA_PENETRACION(CDLEVENINGSTAR, 0.3)
TRIVELA_VELA_PENETRACION(CDLMORNINGDOJISTAR, 0.3)
TRIVELA_VELA_PENETRACION(CDLEVENINGDOJISTAR, 0.3)
TRIVELA_VELA(CDL3WHITESOLDIERS)
TRIVELA_VELA(CDL3BLACKCROWS)
TRIVELA_VELA(CDLHARAMI)
TRIVELA_VELA(CDLPIERCING)
TRIVELA_VELA_PENETRACION(CDLDARKCLOUDCOVER, 0.5)
TRIVELA_VELA(CDL3INSIDE)
TRIVELA_VELA(CDL3OUTSIDE)
TRIVELA_VELA(CDLMARUBOZU)
TRIVELA_VELA(CDLBELTHOLD)
TRIVELA_VELA(CDLKICKING)
#undef TRIVELA_VELA
#undef TRIVELA_VELA_PENETRACION

}  // namespace motor::ta
