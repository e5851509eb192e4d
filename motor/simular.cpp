// The trade simulator: one trade from its signal to its exit (stop, target,
// trailing stop, opposite signal or time limit), and the trades of one market
// with one position at a time.
//
// The loops walk the trade's bars once and stop at the first exit; the stop
// is tested before the target or the opposite signal of the same bar, since
// within a bar the touch comes first.
#include <algorithm>
#include <cmath>
#include <string>

#include "motor/lab_interno.hpp"
#include "motor/simulador.hpp"

namespace motor {

using comun::Json;

namespace {

struct Tramo {
  const double *o, *h, *l, *c;
  double pe, r, s0;
  std::int64_t e, fin;
  int lado;

  Cierre en(double px, std::int64_t b) const { return Cierre{lado * (px / pe - 1.0), b}; }
  Cierre al_final() const { return en(c[fin], fin); }
};

// The stop follows the best price of the bars already closed at distance r
// and never loosens beyond s0; the level of a bar is fixed at its open.
template <bool LARGO>
Cierre arrastre(const Tramo& t) {
  double ref = t.pe;
  for (std::int64_t b = t.e; b <= t.fin; ++b) {
    if constexpr (LARGO) {
      const double nivel = std::max(t.s0, ref - t.r);
      if (t.l[b] <= nivel) return t.en(std::min(t.o[b], nivel), b);
      ref = b == t.e ? t.h[b] : std::max(ref, t.h[b]);
    } else {
      const double nivel = std::min(t.s0, ref + t.r);
      if (t.h[b] >= nivel) return t.en(std::max(t.o[b], nivel), b);
      ref = b == t.e ? t.l[b] : std::min(ref, t.l[b]);
    }
  }
  return t.al_final();
}

template <bool LARGO>
bool toca_stop(const Tramo& t, std::int64_t b) {
  return LARGO ? t.l[b] <= t.s0 : t.h[b] >= t.s0;
}

// A bar that opens beyond the stop exits at its open.
template <bool LARGO>
Cierre stop(const Tramo& t, std::int64_t b) {
  return t.en(LARGO ? std::min(t.o[b], t.s0) : std::max(t.o[b], t.s0), b);
}

// Opposite signal at the close of a bar before `fin`: exit at the next open.
template <bool LARGO>
Cierre contraria(const Tramo& t, VistaMascara opuesta) {
  const std::int64_t vistas = std::min<std::int64_t>(t.fin, static_cast<std::int64_t>(opuesta.size()));
  const std::uint8_t* op = opuesta.data();
  for (std::int64_t b = t.e; b <= t.fin; ++b) {
    if (toca_stop<LARGO>(t, b)) return stop<LARGO>(t, b);
    if (b < vistas && op[b]) return t.en(t.o[b + 1], b + 1);
  }
  return t.al_final();
}

// Fixed stop and target; a bar that opens beyond the target exits at its open.
// An infinite target is never touched.
template <bool LARGO>
Cierre fija(const Tramo& t, double objetivo) {
  for (std::int64_t b = t.e; b <= t.fin; ++b) {
    if (toca_stop<LARGO>(t, b)) return stop<LARGO>(t, b);
    if (LARGO ? t.h[b] >= objetivo : t.l[b] <= objetivo)
      return t.en(LARGO ? std::max(t.o[b], objetivo) : std::min(t.o[b], objetivo), b);
  }
  return t.al_final();
}

}  // namespace

Reglas Reglas::leer(const Json& c, bool con_lados) {
  Reglas R;
  R.stop = comun::a_double(lab_interno::campo(c, "stop"));
  const Json& barras = lab_interno::campo(c, "barras");
  if (!barras.is_number_integer())
    throw comun::TypeError("'barras' must be an integer, not " + std::string(barras.type_name()));
  if (barras.is_number_unsigned() && barras.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    R.barras = INT64_MAX;
  else
    R.barras = barras.get<std::int64_t>();
  if (R.barras < 0) throw comun::ValueError("'barras' must be 0 or more");
  const Json& salida = lab_interno::campo(c, "salida");
  if (salida == "arrastre")
    R.modo = Modo::arrastre;
  else if (salida == "contraria")
    R.modo = Modo::contraria;
  else
    R.modo = Modo::fija;
  // A fixed exit without a target ("tp" missing, null or not above 0) holds
  // until its stop or its last bar: a target at the entry price itself would
  // close every trade on its first bar.
  if (R.modo == Modo::fija) {
    auto tp = c.find("tp");
    if (tp != c.end() && !tp->is_null()) R.tp = comun::a_double(*tp);
    if (!(R.tp > 0)) R.tp = 0;
  }
  if (con_lados) {
    R.lado = comun::a_double(lab_interno::campo(c, "lado"));
    R.filtro = comun::py_truthy(lab_interno::campo(c, "filtro"));
  }
  if (const FnExtension leer_extension = detalle::extension_fn.load(std::memory_order_acquire))
    R.extension = leer_extension(c);
  return R;
}

std::optional<Cierre> _operar(const Datos& D, std::int64_t i, int lado, const Reglas& R, VistaMascara opuesta) {
  if (i < 0) throw comun::IndexError("signal bar " + std::to_string(i) + " before the first bar");
  const std::int64_t n = D.n;
  const std::int64_t e = i + 1;
  if (e >= n) return std::nullopt;
  Tramo t;
  t.o = D.o.data();
  t.h = D.h.data();
  t.l = D.l.data();
  t.c = D.c.data();
  t.lado = lado;
  t.e = e;
  t.r = R.stop * D.atr[i];
  t.pe = t.o[e];
  if (!(t.r > 0)) return std::nullopt;  // also a NaN ATR and a zero stop
  t.fin = R.barras >= n - 1 - e ? n - 1 : e + R.barras;
  t.s0 = t.pe - lado * t.r;
  const bool largo = lado > 0;
  switch (R.modo) {
    case Reglas::Modo::arrastre:
      return largo ? arrastre<true>(t) : arrastre<false>(t);
    case Reglas::Modo::contraria:
      return largo ? contraria<true>(t, opuesta) : contraria<false>(t, opuesta);
    case Reglas::Modo::fija:
      break;
  }
  const double objetivo = R.tp > 0 ? t.pe + lado * R.tp * t.r : lado * HUGE_VAL;
  return largo ? fija<true>(t, objetivo) : fija<false>(t, objetivo);
}

std::vector<OperacionMercado> _simular(const Datos& D, VistaMascara compra, VistaMascara venta, const Reglas& R,
                                       std::int64_t ini, std::int64_t fin) {
  if (ini < 0 || fin > D.n)
    throw comun::ValueError("bars " + std::to_string(ini) + " to " + std::to_string(fin) + " outside the " +
                            std::to_string(D.n) + " bars");
  std::vector<OperacionMercado> res;
  // A mask shorter than the bars has no signal past its end.
  const bool largos = R.lado >= 0, cortos = R.lado <= 0;
  const std::int64_t hasta_c = largos ? std::min<std::int64_t>(fin, static_cast<std::int64_t>(compra.size())) : 0;
  const std::int64_t hasta_v = cortos ? std::min<std::int64_t>(fin, static_cast<std::int64_t>(venta.size())) : 0;
  const std::int64_t hasta = std::max(hasta_c, hasta_v);
  const double* cierre = D.c.data();
  const double* ema = D.e200.data();
  std::int64_t libre = -1;  // exit bar of the last kept trade

  // On a bar with signals of both sides the short is tried first.
  auto probar = [&](std::int64_t i, int lado) {
    if (std::isnan(ema[i])) return;
    if (R.filtro && !((cierre[i] - ema[i]) * lado > 0)) return;
    auto x = operar(D, i, lado, R, lado > 0 ? venta : compra);
    if (x && x->salida < fin) {
      res.push_back(OperacionMercado{i, lado, x->bruto, x->salida});
      libre = x->salida;
    }
  };
  for (std::int64_t k = ini; k < hasta; ++k) {
    if (k <= libre) k = libre + 1;  // a position is open, or closed during bar k
    if (k >= hasta) break;
    if (k < hasta_v && venta[k]) probar(k, -1);
    if (k < hasta_c && compra[k] && k > libre) probar(k, 1);
  }
  return res;
}

std::optional<Cierre> operar(const Datos& D, std::int64_t i, int lado, const Json& c, VistaMascara opuesta) {
  return operar(D, i, lado, Reglas::leer(c, false), opuesta);
}

std::vector<OperacionMercado> simular(const Datos& D, VistaMascara compra, VistaMascara venta, const Json& c,
                                      std::int64_t ini, std::int64_t fin) {
  return simular(D, compra, venta, Reglas::leer(c), ini, fin);
}

FnOperar instalar_operar(FnOperar f) { return detalle::operar_fn.exchange(f ? f : &_operar); }
FnSimular instalar_simular(FnSimular f) { return detalle::simular_fn.exchange(f ? f : &_simular); }
FnExtension instalar_extension(FnExtension f) { return detalle::extension_fn.exchange(f); }

}  // namespace motor
