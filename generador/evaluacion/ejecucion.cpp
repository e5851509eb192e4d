// The execution model the generator installs in the engine: trades entered by
// a pending stop or limit order, a stop moved once to the entry price
// (breakeven), and the close at the end of the New York day. A strategy that
// uses none of them runs the engine's own functions.

#include "generador/evaluacion/ejecucion.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include "generador/evaluacion/estrategia.hpp"
#include "generador/evaluacion/dias_ny.hpp"
#include "generador/evaluacion/labgen.hpp"

namespace generador {

using motor::Cierre;
using motor::Datos;
using motor::OperacionMercado;
using motor::Reglas;
using motor::VistaMascara;

namespace {

motor::FnOperar operar_previo = &motor::_operar;
motor::FnSimular simular_previo = &motor::_simular;

}  // namespace

Ejecucion Ejecucion::leer(const Json& c) {
  Ejecucion x;
  if (!c.is_object()) return x;
  if (auto be = c.find("be"); be != c.end() && comun::py_truthy(*be)) {
    x.con_be = true;
    x.be = comun::a_double(*be);
  }
  if (auto s = c.find("sesion"); s != c.end()) x.sesion = comun::py_truthy(*s);
  if (const Json* en = entrada_de(c)) x.entrada = Entrada::leer(*en);
  if (auto s = c.find("salida"); s != c.end()) x.objetivo = *s == "fija";
  return x;
}

std::shared_ptr<const motor::ExtensionReglas> Ejecucion::extension(const Json& c) {
  Ejecucion x = leer(c);
  if (x.propia_del_motor()) return nullptr;
  return std::make_shared<const Ejecucion>(std::move(x));
}

Reglas leer_reglas(const Json& c, bool con_lados) {
  Reglas R = Reglas::leer(c, con_lados);
  R.extension = Ejecucion::extension(c);
  return R;
}

std::optional<Cierre> _operar(const Datos& D, std::int64_t i, int lado, const Reglas& R, VistaMascara opuesta) {
  return operar_previo(D, i, lado, R, opuesta);
}

std::vector<OperacionMercado> _simular(const Datos& D, VistaMascara compra, VistaMascara venta, const Reglas& R,
                                       std::int64_t ini, std::int64_t fin) {
  return simular_previo(D, compra, venta, R, ini, fin);
}

std::optional<Cierre> operar2(const Datos& D, std::int64_t i, int lado, const Reglas& R, VistaMascara opuesta) {
  // Rules written by hand, or read from a map that asks for nothing more, run
  // the engine's own trade.
  const Ejecucion* x = R.extension_de<Ejecucion>();
  if (!x || x->propia_del_motor()) return generador::_operar(D, i, lado, R, opuesta);
  const Ejecucion& X = *x;

  if (i < 0) throw comun::IndexError("signal bar " + std::to_string(i) + " before the first bar");
  const std::int64_t n = D.n;
  std::int64_t e = i + 1;
  if (e >= n) return std::nullopt;
  const double dist = R.stop * D.atr[i];
  double pe = D.o[e];
  if (!(dist > 0)) return std::nullopt;
  if (X.entrada) {
    // The stop distance stays the one measured at the signal bar; the stop is
    // placed from the fill price.
    const auto lleno = ejecutar_entrada(D, i, lado, *X.entrada);
    if (!lleno) return std::nullopt;
    e = lleno->vela;
    pe = lleno->precio;
  }
  std::int64_t ultima = R.barras >= n - 1 - e ? n - 1 : e + R.barras;
  if (X.sesion) ultima = std::min((X.datos == &D ? X.fines : fines_de_sesion(D))[e], ultima);

  const double *o = D.o.data(), *h = D.h.data(), *l = D.l.data();
  const bool largo = lado > 0;
  const bool arrastre = R.modo == Reglas::Modo::arrastre;
  const bool contraria = R.modo == Reglas::Modo::contraria;
  const std::int64_t vistas = std::min<std::int64_t>(ultima, static_cast<std::int64_t>(opuesta.size()));
  const double objetivo = pe + lado * R.tp * dist;
  double sl = pe - lado * dist;
  double mejor = pe;
  bool movido = false;
  auto cierre = [&](double precio, std::int64_t j) { return Cierre{lado * (precio / pe - 1.0), j}; };

  for (std::int64_t j = e; j <= ultima; ++j) {
    // Within a bar the stop comes first; a bar that opens beyond it exits at its open.
    if (largo ? l[j] <= sl : h[j] >= sl)
      return cierre(j == e ? sl : largo ? std::min(o[j], sl) : std::max(o[j], sl), j);
    // On the bar where a pending order filled only the stop counts.
    if (X.entrada && j == e) continue;
    if (X.objetivo && R.tp > 0 && (largo ? h[j] >= objetivo : l[j] <= objetivo))
      return cierre(j == e ? objetivo : largo ? std::max(o[j], objetivo) : std::min(o[j], objetivo), j);
    if (contraria && j < vistas && opuesta[j]) return cierre(o[j + 1], j + 1);
    mejor = largo ? std::max(mejor, h[j]) : std::min(mejor, l[j]);
    // Stops moved here are first tested on the next bar, and never loosen.
    if (arrastre) sl = largo ? std::max(sl, mejor - dist) : std::min(sl, mejor + dist);
    if (X.con_be && !movido && lado * (mejor - pe) >= X.be * dist) {
      sl = largo ? std::max(sl, pe) : std::min(sl, pe);
      movido = true;
    }
  }
  return cierre(D.c[ultima], ultima);
}

std::vector<OperacionMercado> simular2(const Datos& D, VistaMascara compra, VistaMascara venta, const Reglas& R,
                                       std::int64_t ini, std::int64_t fin) {
  const Ejecucion* x = R.extension_de<Ejecucion>();
  if (x && x->sesion && x->datos != &D) {
    // The trades of this run find the session ends of D here, once.
    auto propia = std::make_shared<Ejecucion>(*x);
    propia->datos = &D;
    propia->fines = fines_de_sesion(D);
    Reglas local = R;
    local.extension = std::move(propia);
    return simular2(D, compra, venta, local, ini, fin);
  }
  if (!x || !x->entrada) return generador::_simular(D, compra, venta, R, ini, fin);

  if (ini < 0 || fin > D.n) throw comun::ValueError("bar range outside the data");
  const std::int64_t vence = x->entrada->vence;
  // Where each side's signals end: at `fin`, or earlier when its mask is
  // shorter than the bars; a side the strategy does not trade has none.
  auto fin_de = [fin](motor::VistaMascara m, bool usada) {
    return usada ? std::min(fin, static_cast<std::int64_t>(m.size())) : std::int64_t{0};
  };
  const std::int64_t hasta_c = fin_de(compra, R.lado >= 0), hasta_v = fin_de(venta, R.lado <= 0);
  const std::int64_t hasta = std::max(hasta_c, hasta_v);
  const double *cierre = D.c.data(), *ema = D.e200.data();
  std::vector<OperacionMercado> res;
  std::int64_t bloqueo = -1;  // one order or position at a time

  auto probar = [&](std::int64_t k, int lado) {
    if (k <= bloqueo || std::isnan(ema[k])) return;
    if (R.filtro && !((cierre[k] - ema[k]) * lado > 0)) return;
    const auto x = motor::operar(D, k, lado, R, lado > 0 ? venta : compra);
    if (!x) {
      // The order waited for `vence` bars without leading to a trade.
      const std::int64_t hasta_orden = vence > INT64_MAX - k ? INT64_MAX : k + vence;
      bloqueo = std::max(bloqueo, hasta_orden);
    } else if (x->salida < fin) {
      res.push_back(OperacionMercado{k, lado, x->bruto, x->salida});
      bloqueo = x->salida;
    }
  };
  // On a bar with signals of both sides the sell is tried first.
  for (std::int64_t k = ini; k < hasta; ++k) {
    if (k <= bloqueo) {
      if (bloqueo >= hasta - 1) break;
      k = bloqueo + 1;
    }
    if (k < hasta_v && venta[k]) probar(k, -1);
    if (k < hasta_c && compra[k]) probar(k, 1);
  }
  return res;
}

void instalar() {
  static std::once_flag hecho;
  std::call_once(hecho, [] {
    // Kept as they are when installed, unless they are already ours.
    const motor::FnOperar op = motor::instalar_operar(&operar2);
    operar_previo = op && op != &operar2 ? op : &motor::_operar;
    const motor::FnSimular sim = motor::instalar_simular(&simular2);
    simular_previo = sim && sim != &simular2 ? sim : &motor::_simular;
    motor::instalar_extension(&Ejecucion::extension);
  });
}

}  // namespace generador
