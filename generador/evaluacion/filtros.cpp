// Rules of the filter catalogue: each turns one genome filter into a mask over
// the bars of a data object, true where the filter lets an entry through.
//
// `sobre` picks the sense: absent or truthy is the first one. Rows with one
// condition negate it for the second sense, so bars where an indicator has no
// value yet fail the first sense and pass the second; rows with two conditions
// of their own fail both senses there.

#include "generador/evaluacion/filtros.hpp"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <limits>

#include <date/date.h>
#include <date/tz.h>

#include "generador/evaluacion/labgen.hpp"
#include "generador/evaluacion/superior.hpp"
#include "generador/evaluacion/indicadores.hpp"
#include "generador/evaluacion/indicadores_compartidos.hpp"
#include "motor/ta.hpp"

namespace generador {

using motor::Datos;
using motor::Mascara;
using Vista = std::span<const double>;

// ---------------------------------------------------------------------------
// Shared pieces.

std::vector<double> mediana_movil(std::span<const double> x, std::int64_t w) {
  if (w < 1) throw comun::ValueError("window must be an integer 1 or greater");
  const std::size_t n = x.size();
  std::vector<double> r(n, std::numeric_limits<double>::quiet_NaN());
  const std::size_t ancho = static_cast<std::size_t>(std::min<std::int64_t>(w, static_cast<std::int64_t>(n) + 1));
  if (ancho > n) return r;
  // The window's numbers kept sorted; a NaN never enters, and the window is
  // undefined until the last NaN has left it.
  std::vector<double> orden;
  orden.reserve(ancho);
  std::int64_t ultimo_nan = -1;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isnan(x[i]))
      ultimo_nan = static_cast<std::int64_t>(i);
    else
      orden.insert(std::upper_bound(orden.begin(), orden.end(), x[i]), x[i]);
    if (i >= ancho) {
      const double sale = x[i - ancho];
      if (!std::isnan(sale)) orden.erase(std::lower_bound(orden.begin(), orden.end(), sale));
    }
    if (i + 1 < ancho || ultimo_nan > static_cast<std::int64_t>(i) - static_cast<std::int64_t>(ancho)) continue;
    const std::size_t k = ancho / 2;
    r[i] = ancho % 2 == 1 ? orden[k] : (orden[k - 1] + orden[k]) / 2.0;
  }
  return r;
}

namespace {

constexpr std::int64_t MINUTO_NS = 60'000'000'000;
constexpr std::int64_t DIA_NS = 1440 * MINUTO_NS;

// A bound of a zone period in nanoseconds since 1970, held within int64: the
// zone database gives periods that start or end centuries away (the last one
// of a zone never ends), past what a nanosecond count holds.
std::int64_t limite_ns(date::sys_seconds t) {
  constexpr std::int64_t MAX_S = INT64_MAX / 1'000'000'000;
  const std::int64_t s = t.time_since_epoch().count();
  if (s >= MAX_S) return INT64_MAX;
  if (s <= -MAX_S) return INT64_MIN;
  return s * 1'000'000'000;
}

RelojNY calcular_reloj(std::span<const std::int64_t> ts) {
  using ns = std::chrono::nanoseconds;
  static const date::time_zone* zona = date::locate_zone("America/New_York");
  RelojNY r;
  r.dia_semana.resize(ts.size());
  r.mes.resize(ts.size());
  r.minuto.resize(ts.size());
  // The zone's offset is looked up again only when a bar leaves the period of
  // the last look-up, and the calendar only when the local day changes.
  std::int64_t desde = 1, hasta = 0, desfase = 0;
  std::int64_t dia = 0;
  std::int8_t semana = 0, mes = 0;
  bool hay_dia = false;
  for (std::size_t j = 0; j < ts.size(); ++j) {
    const std::int64_t t = ts[j];
    if (t < desde || t >= hasta) {
      const auto info = zona->get_info(date::sys_time<ns>(ns(t)));
      desfase = std::chrono::duration_cast<ns>(info.offset).count();
      desde = limite_ns(info.begin);
      hasta = limite_ns(info.end);
    }
    const std::int64_t local = t + desfase;
    const std::int64_t d = comun::floor_div(local, DIA_NS);
    if (!hay_dia || d != dia) {
      const date::sys_days dias{date::days(d)};
      semana = static_cast<std::int8_t>(date::weekday(dias).iso_encoding() - 1);
      mes = static_cast<std::int8_t>(static_cast<unsigned>(date::year_month_day(dias).month()));
      dia = d;
      hay_dia = true;
    }
    r.dia_semana[j] = semana;
    r.mes[j] = mes;
    r.minuto[j] = static_cast<std::int16_t>((local - d * DIA_NS) / MINUTO_NS);
  }
  return r;
}

}  // namespace

std::shared_ptr<const RelojNY> reloj_ny(const Datos& D) {
  return LabGen::m<RelojNY>(D, "_reloj_ny", [&] { return calcular_reloj(D.ts); });
}

namespace {

// ---------------------------------------------------------------------------
// Reading a filter map.

using comun::campo;

// The sense of the filter: true unless `sobre` is present and falsy.
bool sentido(const Json& f) {
  auto it = f.find("sobre");
  return it == f.end() || comun::py_truthy(*it);
}

// A period in bars (an integer the indicator functions take).
int periodo(const Json& f, const char* k) {
  const std::int64_t v = comun::py_int(campo(f, k));
  if (v < INT_MIN || v > INT_MAX) throw comun::ErrorPy("OverflowError", "Python int too large to convert to C long");
  return static_cast<int>(v);
}

double numero(const Json& f, const char* k) { return comun::a_double(campo(f, k)); }

// ---------------------------------------------------------------------------
// Element-wise comparisons; NaN on either side is false.

template <class A, class B>
Mascara comparar(std::size_t n, A a, B b) {
  Mascara m(n);
  for (std::size_t i = 0; i < n; ++i) m[i] = a(i) > b(i);
  return m;
}
Mascara mayor(Vista a, Vista b) {
  return comparar(a.size(), [&](std::size_t i) { return a[i]; }, [&](std::size_t i) { return b[i]; });
}
Mascara mayor(Vista a, double b) {
  return comparar(a.size(), [&](std::size_t i) { return a[i]; }, [&](std::size_t) { return b; });
}
Mascara menor(Vista a, Vista b) { return mayor(b, a); }
Mascara menor(Vista a, double b) {
  return comparar(a.size(), [&](std::size_t) { return b; }, [&](std::size_t i) { return a[i]; });
}
Mascara negar(Mascara m) {
  for (auto& x : m) x = !x;
  return m;
}
// The first sense, or its negation.
Mascara segun(bool s, Mascara m) { return s ? std::move(m) : negar(std::move(m)); }

// ---------------------------------------------------------------------------
// Indicators kept on D. Filters take their periods from short lists, so the
// series behind them are few per market: each is computed once per data
// object (under the key `clave`) and every later filter only compares.

// The series are shared with the signal rules (compartidos).
using compartidos::con;
using compartidos::ema;
using compartidos::maximos;
using compartidos::minimos;
using compartidos::SerieP;

template <class Fn>
SerieP kept(const Datos& D, const std::string& clave, Fn&& fn) {
  return compartidos::serie(D, clave, std::forward<Fn>(fn));
}

// ---------------------------------------------------------------------------
// Trend.

Mascara tendencia(LabGen&, const Datos& D, const Json& f) {
  return segun(sentido(f), mayor(D.c, *ema(D, periodo(f, "n"))));
}

Mascara media_sube(LabGen&, const Datos& D, const Json& f) {
  const int n = periodo(f, "n");
  const SerieP e = ema(D, n);
  const SerieP antes = kept(D, con("ema antes 5", n), [&] { return ant(*e, 5); });
  return segun(sentido(f), mayor(*e, *antes));
}

Mascara medias_alineadas(LabGen&, const Datos& D, const Json& f) {
  const SerieP pa = ema(D, 20), pb = ema(D, 50), pc = ema(D, 200);
  const std::vector<double>&a = *pa, &b = *pb, &c = *pc;
  Mascara m = sentido(f) ? mayor(a, b) : menor(a, b);
  const Mascara m2 = sentido(f) ? mayor(b, c) : menor(b, c);
  for (std::size_t i = 0; i < m.size(); ++i) m[i] = m[i] && m2[i];
  return m;
}

Mascara di_dir(LabGen&, const Datos& D, const Json& f) {
  const SerieP mas = kept(D, "+di 14", [&] { return motor::ta::PLUS_DI(D.h, D.l, D.c, 14); });
  const SerieP menos = kept(D, "-di 14", [&] { return motor::ta::MINUS_DI(D.h, D.l, D.c, 14); });
  return segun(sentido(f), mayor(*mas, *menos));
}

Mascara macd_signo(LabGen&, const Datos& D, const Json& f) {
  const SerieP h = kept(D, "macd hist 12 26 9", [&] { return std::get<2>(motor::ta::MACD(D.c, 12, 26, 9)); });
  return segun(sentido(f), mayor(*h, 0.0));
}

Mascara supertrend_dir(LabGen&, const Datos& D, const Json& f) {
  const auto d = LabGen::supertrend(D, 10, 3.0);
  const bool s = sentido(f);
  Mascara m(d->size());
  for (std::size_t i = 0; i < m.size(); ++i) m[i] = s ? (*d)[i] > 0 : (*d)[i] < 0;
  return m;
}

// The close above the cloud (below it): above the larger of its two spans, a
// missing span giving way to the other; with both missing the bar fails.
Mascara nube(LabGen&, const Datos& D, const Json& f) {
  const auto k = LabGen::ichimoku(D);
  const bool s = sentido(f);
  Mascara m(static_cast<std::size_t>(D.n));
  for (std::size_t i = 0; i < m.size(); ++i)
    m[i] = s ? D.c[i] > std::fmax(k->span_a[i], k->span_b[i]) : D.c[i] < std::fmin(k->span_a[i], k->span_b[i]);
  return m;
}

Mascara pendiente_f(LabGen&, const Datos& D, const Json& f) {
  const int n = periodo(f, "n");
  return segun(sentido(f), mayor(*kept(D, con("pendiente", n), [&] { return motor::ta::LINEARREG_SLOPE(D.c, n); }), 0.0));
}

Mascara roc(LabGen&, const Datos& D, const Json& f) {
  const int n = periodo(f, "n");
  return segun(sentido(f), mayor(*kept(D, con("roc", n), [&] { return motor::ta::ROC(D.c, n); }), 0.0));
}

// ---------------------------------------------------------------------------
// Momentum: an oscillator above or below a level.

Mascara zona(const std::vector<double>& x, const Json& f) {
  const double lim = numero(f, "lim");
  return sentido(f) ? mayor(x, lim) : menor(x, lim);
}

Mascara rsi_zona(LabGen&, const Datos& D, const Json& f) {
  const int n = periodo(f, "n");
  return zona(*kept(D, con("rsi", n), [&] { return motor::ta::RSI(D.c, n); }), f);
}

Mascara estoc_zona(LabGen&, const Datos& D, const Json& f) {
  const int n = periodo(f, "n");
  return zona(*kept(D, con("estoc", n), [&] { return std::get<0>(motor::ta::STOCH(D.h, D.l, D.c, n)); }), f);
}

Mascara cci_zona(LabGen&, const Datos& D, const Json& f) {
  const int n = periodo(f, "n");
  return zona(*kept(D, con("cci", n), [&] { return motor::ta::CCI(D.h, D.l, D.c, n); }), f);
}

Mascara adx(LabGen&, const Datos& D, const Json& f) {
  return zona(*kept(D, "adx 14", [&] { return motor::ta::ADX(D.h, D.l, D.c, 14); }), f);
}

Mascara mfi_zona(LabGen&, const Datos& D, const Json& f) {
  return zona(*kept(D, "mfi 14", [&] { return motor::ta::MFI(D.h, D.l, D.c, D.v, 14); }), f);
}

// ---------------------------------------------------------------------------
// Volatility.

// A series above its median of the last 100 bars.
// The first sense is kept on D under `clave`: the median is the costly part.
template <class Fn>
Mascara sobre_mediana(const Datos& D, const std::string& clave, Fn&& serie, const Json& f) {
  const auto m = LabGen::m<Mascara>(D, "filtro " + clave, [&] {
    const std::vector<double> x = serie();
    return mayor(x, mediana_movil(x, 100));
  });
  return segun(sentido(f), *m);
}

Mascara volatilidad(LabGen&, const Datos& D, const Json& f) {
  return sobre_mediana(D, "volatilidad sobre mediana 100", [&] {
    std::vector<double> x(static_cast<std::size_t>(D.n));
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = D.atr[i] / D.c[i];
    return x;
  }, f);
}

Mascara bb_ancho(LabGen&, const Datos& D, const Json& f) {
  return sobre_mediana(D, "ancho bb 20 2 sobre mediana 100", [&] {
    auto [arriba, medio, abajo] = motor::ta::BBANDS(D.c, 20, 2, 2);
    for (std::size_t i = 0; i < arriba.size(); ++i) arriba[i] = (arriba[i] - abajo[i]) / medio[i];
    return std::move(arriba);
  }, f);
}

Mascara atr_sube(LabGen&, const Datos& D, const Json& f) {
  return segun(sentido(f), mayor(D.atr, ant(D.atr, 10)));
}

Mascara vela_grande(LabGen&, const Datos& D, const Json& f) {
  Mascara m(static_cast<std::size_t>(D.n));
  for (std::size_t i = 0; i < m.size(); ++i) m[i] = D.h[i] - D.l[i] > D.atr[i];
  return segun(sentido(f), std::move(m));
}

// ---------------------------------------------------------------------------
// Fibonacci and levels.

// The close inside the band from 38.2 % to 61.8 % of the range of the last n
// bars, measured down from the highest high; both edges pass.
Mascara zona_fib(LabGen&, const Datos& D, const Json& f) {
  const double n = numero(f, "n");
  const SerieP pH = maximos(D, n), pL = minimos(D, n);
  const std::vector<double>&H = *pH, &L = *pL;
  Mascara m(static_cast<std::size_t>(D.n));
  for (std::size_t i = 0; i < m.size(); ++i) {
    const double r = H[i] - L[i];
    m[i] = D.c[i] <= H[i] - 0.382 * r && D.c[i] >= H[i] - 0.618 * r;
  }
  return m;
}

// The close within pct % below the highest high of the last n bars, or (second
// sense) within pct % above the lowest low.
Mascara cerca_maximo(LabGen&, const Datos& D, const Json& f) {
  const double n = numero(f, "n");
  const double pct = numero(f, "pct");
  Mascara m(static_cast<std::size_t>(D.n));
  if (sentido(f)) {
    const SerieP pH = maximos(D, n);
    const std::vector<double>& H = *pH;
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = D.c[i] >= H[i] * (1 - pct / 100);
  } else {
    const SerieP pL = minimos(D, n);
    const std::vector<double>& L = *pL;
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = D.c[i] <= L[i] * (1 + pct / 100);
  }
  return m;
}

// The close above (below) the pivot of the previous New York day.
Mascara sobre_pivote(LabGen&, const Datos& D, const Json& f) {
  const auto d = LabGen::diario(D);
  std::vector<double> p(static_cast<std::size_t>(D.n));
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = (d->alto[i] + d->bajo[i] + d->cierre[i]) / 3;
  return sentido(f) ? mayor(D.c, p) : menor(D.c, p);
}

// ---------------------------------------------------------------------------
// Candles.

Mascara vela_previa(LabGen&, const Datos& D, const Json& f) {
  return segun(sentido(f), mayor(ant(D.c), ant(D.o)));
}

// The n bars ending at each bar all close above (below) their open; bars
// before the first count as failing, so the first n - 1 bars fail.
Mascara racha(LabGen&, const Datos& D, const Json& f) {
  const std::int64_t n = std::max<std::int64_t>(comun::py_int(campo(f, "n")), 1);
  const bool s = sentido(f);
  Mascara m(static_cast<std::size_t>(D.n));
  std::int64_t seguidas = 0;
  for (std::size_t i = 0; i < m.size(); ++i) {
    const bool b = s ? D.c[i] > D.o[i] : D.c[i] < D.o[i];
    seguidas = b ? seguidas + 1 : 0;
    m[i] = seguidas >= n;
  }
  return m;
}

// ---------------------------------------------------------------------------
// Time, on the New York clock of each bar's start.

// Which of the N numbers desde, desde + 1, ... the list `k` holds (as numbers:
// 4.0 is 4; entries that are not numbers match nothing).
template <std::size_t N>
std::array<bool, N> lista(const Json& f, const char* k, int desde) {
  const Json& v = campo(f, k);
  if (!v.is_array()) throw comun::TypeError(std::string("'") + k + "' must be a list, not " + v.type_name());
  std::array<bool, N> r{};
  for (const Json& e : v) {
    if (!e.is_number() && !e.is_boolean()) continue;
    const double x = comun::a_double(e) - desde;
    if (x >= 0 && x < static_cast<double>(N) && x == std::floor(x)) r[static_cast<std::size_t>(x)] = true;
  }
  return r;
}

Mascara dia(LabGen&, const Datos& D, const Json& f) {
  const auto dias = lista<7>(f, "dias", 0);
  const auto reloj = reloj_ny(D);
  Mascara m(static_cast<std::size_t>(D.n));
  for (std::size_t i = 0; i < m.size(); ++i) m[i] = dias[static_cast<std::size_t>(reloj->dia_semana[i])];
  return m;
}

Mascara mes(LabGen&, const Datos& D, const Json& f) {
  const auto meses = lista<12>(f, "meses", 1);
  const auto reloj = reloj_ny(D);
  Mascara m(static_cast<std::size_t>(D.n));
  for (std::size_t i = 0; i < m.size(); ++i) m[i] = meses[static_cast<std::size_t>(reloj->mes[i] - 1)];
  return m;
}

Mascara hora(LabGen&, const Datos& D, const Json& f) {
  const double desde = numero(f, "desde"), hasta = numero(f, "hasta");
  const auto reloj = reloj_ny(D);
  Mascara m(static_cast<std::size_t>(D.n));
  for (std::size_t i = 0; i < m.size(); ++i) {
    const double h = static_cast<double>(hora_sesion(reloj->minuto[i]));
    m[i] = desde <= h && h < hasta;
  }
  return m;
}

// ---------------------------------------------------------------------------
// Volume.

Mascara volumen_alto(LabGen&, const Datos& D, const Json& f) {
  const SerieP pm = kept(D, "media volumen 20", [&] { return motor::ta::SMA(D.v, 20); });
  if (!sentido(f)) return menor(D.v, *pm);
  const double k = numero(f, "k");
  std::vector<double> media = *pm;
  for (auto& x : media) x *= k;
  return mayor(D.v, media);
}

Mascara obv_tendencia(LabGen&, const Datos& D, const Json& f) {
  const auto m = LabGen::m<Mascara>(D, "filtro obv sobre ema 20", [&] {
    const auto b = motor::ta::OBV(D.c, D.v);
    return mayor(b, motor::ta::EMA(b, 20));
  });
  return segun(sentido(f), *m);
}

Mascara sobre_vwap(LabGen&, const Datos& D, const Json& f) {
  const auto w = LabGen::vwap(D);
  return sentido(f) ? mayor(D.c, *w) : menor(D.c, *w);
}

constexpr ReglaDeFiltro REGLAS[] = {
    {"tendencia", tendencia},
    {"media_sube", media_sube},
    {"medias_alineadas", medias_alineadas},
    {"di_dir", di_dir},
    {"macd_signo", macd_signo},
    {"supertrend_dir", supertrend_dir},
    {"nube", nube},
    {"pendiente_f", pendiente_f},
    {"rsi_zona", rsi_zona},
    {"estoc_zona", estoc_zona},
    {"cci_zona", cci_zona},
    {"roc", roc},
    {"adx", adx},
    {"volatilidad", volatilidad},
    {"atr_sube", atr_sube},
    {"bb_ancho", bb_ancho},
    {"vela_grande", vela_grande},
    {"zona_fib", zona_fib},
    {"cerca_maximo", cerca_maximo},
    {"sobre_pivote", sobre_pivote},
    {"vela_previa", vela_previa},
    {"racha", racha},
    {"hora", hora},
    {"dia", dia},
    {"mes", mes},
    {"volumen_alto", volumen_alto},
    {"obv_tendencia", obv_tendencia},
    {"mfi_zona", mfi_zona},
    {"sobre_vwap", sobre_vwap},
};

}  // namespace

std::span<const ReglaDeFiltro> filtros_reglas() { return REGLAS; }

}  // namespace generador
