// The detail of one bank strategy over its history up to the reserve stretch.

#include "generador/examen/detalle.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <numeric>

#include "generador/banco/banco.hpp"
#include "generador/banco/archivo.hpp"
#include "generador/evaluacion/cache_labs.hpp"
#include "generador/banco/curvas.hpp"
#include "generador/examen/exportar.hpp"
#include "generador/examen/despues_examen.hpp"
#include "generador/interno.hpp"
#include "generador/examen/estres.hpp"
#include "generador/evaluacion/dias_ny.hpp"
#include "generador/evaluacion/ejecucion.hpp"
#include "generador/genoma/parametros.hpp"
#include "generador/examen/lectura_r.hpp"
#include "generador/evaluacion/medidas.hpp"
#include "generador/evaluacion/curva.hpp"
#include "generador/evaluacion/nota.hpp"
#include "generador/evaluacion/filtros_usuario.hpp"
#include "generador/banco/admision.hpp"
#include "generador/banco/archivar.hpp"
#include "generador/banco/vaciar.hpp"
#include "generador/banco/migrar.hpp"
#include "motor/simulador.hpp"

namespace generador {

using interno::_montecarlo;
using interno::_filas;
using interno::_meses;
using interno::_caida;
using interno::_ventanas;
using interno::_precios;

namespace {

using comun::py_round;

// "%Y-%m-%d %H:%M" of a UTC instant in nanoseconds.
std::string minuto_utc(std::int64_t ns) {
  using namespace std::chrono;
  const auto min = comun::floor_div(ns, 60'000'000'000LL);
  const auto dia = comun::floor_div(min, 1440);
  const auto resto = min - dia * 1440;
  const year_month_day f{sys_days{days{dia}}};
  char t[40];
  std::snprintf(t, sizeof t, "%04d-%02u-%02u %02d:%02d", static_cast<int>(f.year()), static_cast<unsigned>(f.month()),
                static_cast<unsigned>(f.day()), static_cast<int>(resto / 60), static_cast<int>(resto % 60));
  return t;
}

// Percentiles 5, 50 and 95 to 1 decimal.
Json percentiles(const std::vector<double>& v) {
  Json m = Json::object();
  for (int p : {5, 50, 95}) m[std::to_string(p)] = py_round(comun::percentil(v, p), 1);
  return m;
}

// Worst drawdown in percent of the returns in this order; the start is no peak.
double peor_caida(const std::vector<double>& r) {
  double e = 1.0, pico = 0.0, peor = 0.0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    e *= 1.0 + r[i];
    pico = i ? std::max(pico, e) : e;
    peor = std::min(peor, (e / pico - 1.0) * 100.0);
  }
  return peor;
}

}  // namespace

Json interno::_montecarlo(std::span<const double> r, double anos, comun::Azar& g) {
  const std::size_t n = r.size();
  std::vector<double> caidas, anuales;
  caidas.reserve(8000);
  anuales.reserve(8000);
  std::vector<double> u(1000 * n);
  std::vector<std::size_t> idx(n);
  std::vector<double> fila(n);
  for (int lote = 0; lote < 8; ++lote) {
    for (auto& x : u) x = g.random();
    for (std::size_t f = 0; f < 1000; ++f) {
      const double* d = &u[f * n];
      std::iota(idx.begin(), idx.end(), std::size_t{0});
      std::stable_sort(idx.begin(), idx.end(), [d](std::size_t a, std::size_t b) { return d[a] < d[b]; });
      for (std::size_t i = 0; i < n; ++i) fila[i] = r[idx[i]];
      caidas.push_back(peor_caida(fila));
    }
    for (auto& x : u) x = g.random();
    for (std::size_t f = 0; f < 1000; ++f) {
      const double* d = &u[f * n];
      double L = 0.0;
      bool alguna = false;
      for (std::size_t i = 0; i < n; ++i)
        if (d[i] > 0.1) {
          L += std::log1p(std::max(r[i], -0.99));
          alguna = true;
        }
      anuales.push_back(alguna ? (std::pow(std::exp(L), 1.0 / anos) - 1.0) * 100.0 : 0.0);
    }
  }
  Json m = Json::object();
  m["caida"] = percentiles(caidas);
  m["anual_saltando"] = percentiles(anuales);
  return m;
}

Json interno::_filas(std::span<const motor::Operacion> o, std::int64_t corte) {
  Json filas = Json::array();
  for (const auto& x : o) {
    Json f = Json::object();
    f["entrada"] = minuto_utc(x.entrada);
    f["salida"] = minuto_utc(x.salida);
    f["lado"] = x.lado > 0 ? "Compra" : "Venta";
    f["r"] = py_round(x.neto * 100.0, 3);
    f["ciegas"] = x.entrada >= corte;
    filas.push_back(std::move(f));
  }
  return filas;
}

int interno::_digitos(std::span<const double> precios) {
  // Some two thousand prices spread over the history are enough to see the
  // quote's step; a price kept in single precision carries about one part in
  // 10^7, so a remainder below that does not ask for one more decimal.
  const std::size_t n = precios.size();
  const std::size_t paso = std::max<std::size_t>(1, n / 2000);
  for (int d = 0; d < 8; ++d) {
    const double f = std::pow(10.0, d);
    bool exacta = true;
    for (std::size_t i = 0; i < n && exacta; i += paso) {
      const double x = precios[i] * f;
      if (std::isfinite(x)) exacta = std::abs(x - std::round(x)) <= std::max(1e-6, 1e-7 * std::abs(x));
    }
    if (exacta) return d;
  }
  return 8;
}

Json interno::_precios(LabGen& lab, const Json& c, std::span<const motor::Operacion> o, Json& filas,
                       std::size_t desde, bool con_mercado) {
  const std::string tf = comun::campo(c, "tf").get<std::string>();
  // The rules as the lab's run read them: a pending order only counts where
  // the generator's execution model is installed in the engine.
  const motor::Reglas reglas = motor::Reglas::leer(c);
  const Ejecucion* ejecucion = reglas.extension_de<Ejecucion>();
  const Entrada* orden = ejecucion && ejecucion->entrada ? &*ejecucion->entrada : nullptr;
  struct Mercado {
    motor::DatosPtr D;
    int digitos;
  };
  std::map<motor::Clave, Mercado> vistos;
  Json digitos = Json::object();
  for (std::size_t i = desde; i < o.size(); ++i) {
    const motor::Operacion& x = o[i];
    auto it = vistos.find(x.mercado);
    if (it == vistos.end()) {
      motor::DatosPtr D = lab.datos(x.mercado, tf);
      const int d = _digitos(D->o);
      digitos[x.mercado.simbolo] = d;
      it = vistos.emplace(x.mercado, Mercado{std::move(D), d}).first;
    }
    const motor::Datos& D = *it->second.D;
    const int d = it->second.digitos;
    // The fill of a pending order, else the open after the signal bar; the
    // exit is the price the trade's gross return was measured to.
    double pe = x.vela + 1 < D.n ? D.o[static_cast<std::size_t>(x.vela + 1)] : NAN;
    if (orden)
      if (const auto lleno = ejecutar_entrada(D, x.vela, x.lado, *orden)) pe = lleno->precio;
    const double ps = pe * (1.0 + x.lado * x.bruto);
    Json& f = filas[i];
    if (con_mercado) f["mercado"] = x.mercado.simbolo;
    f["precio_entrada"] = std::isfinite(pe) ? Json(py_round(pe, d)) : Json();
    f["precio_salida"] = std::isfinite(ps) ? Json(py_round(ps, d)) : Json();
  }
  return digitos;
}

Json interno::_meses(std::span<const motor::Operacion> o) {
  std::map<std::string, double> prod;  // "%Y-%m" sorts as text
  for (const auto& x : o) {
    auto [it, nuevo] = prod.try_emplace(minuto_utc(x.salida).substr(0, 7), 1.0);
    it->second *= 1.0 + x.neto;
  }
  Json meses = Json::object();
  for (const auto& [mes, v] : prod) meses[mes] = py_round((v - 1.0) * 100.0, 2);
  return meses;
}

Json interno::_caida(std::span<const double> r) {
  const std::size_t n = r.size();
  std::vector<double> w(n);
  double eq = 1.0, pico = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    eq *= 1.0 + r[i];
    pico = i ? std::max(pico, eq) : eq;
    w[i] = py_round((eq / pico - 1.0) * 100.0, 2);
  }
  Json caida = Json::array();
  const std::size_t k = std::min<std::size_t>(n, 160);
  for (std::size_t j = 0; j < k; ++j) {
    const std::size_t pos = k == 1 ? 0
                                   : static_cast<std::size_t>(static_cast<double>(j) * static_cast<double>(n - 1) /
                                                              static_cast<double>(k - 1));
    caida.push_back(w[std::min(pos, n - 1)]);
  }
  return caida;
}

Json interno::_ventanas(std::span<const motor::Operacion> o) {
  const std::size_t n = o.size();
  Json ventanas = Json::array();
  for (std::size_t b = 0, desde = 0; b < 6; ++b) {
    const std::size_t tam = n / 6 + (b < n % 6 ? 1 : 0);
    if (tam == 0) continue;
    double v = 1.0;
    for (std::size_t i = desde; i < desde + tam; ++i) v *= 1.0 + o[i].neto;
    Json ven = Json::object();
    ven["n"] = tam;
    ven["desde"] = minuto_utc(o[desde].entrada).substr(0, 10);
    ven["hasta"] = minuto_utc(o[desde + tam - 1].salida).substr(0, 10);
    ven["r"] = py_round((v - 1.0) * 100.0, 2);
    ventanas.push_back(std::move(ven));
    desde += tam;
  }
  return ventanas;
}

namespace {

Json variante(LabGen& lab, const Json& c, const std::vector<motor::Clave>& mb, std::int64_t ta, std::int64_t tr,
              double mult, bool retraso, double anos) {
  const auto o = lab.correr(c, mb, ta, tr, mult, retraso);
  if (o.empty()) return nullptr;
  std::vector<double> r;
  for (const auto& x : o) r.push_back(x.neto);
  return py_round(comun::a_double(motor::medir(r, anos)["anual"]), 2);
}

}  // namespace

Json detalle(const std::string& ident, std::size_t tope) {
  for (const auto& x : leer_banco())
    if (x.contains("id") && x["id"] == ident) return detalle_de(x, tope);
  return nullptr;
}

Json detalle_de(const Json& e, std::size_t tope) {
  std::lock_guard<std::mutex> cerrojo(CERROJO());
  const Preparada p = preparar(e);
  LabGen& lab = *p.lab;
  const Json& c = p.c;
  const auto& mb = p.mb;
  const std::int64_t ta = p.t[0], corte = p.t[1], tr = p.t[2];

  Json respuesta = e;
  const auto o = lab.correr(c, mb, ta, tr);
  Json d = Json::object();
  if (o.empty()) {
    d["operaciones"] = Json::array();
    d["total_ops"] = 0;
    d["meses"] = Json::object();
    d["caida"] = Json::array();
    d["montecarlo"] = nullptr;
    d["ventanas"] = Json::array();
    d["variantes"] = Json::object();
    respuesta["detalle"] = d;
    return respuesta;
  }

  const std::size_t n = o.size();
  std::vector<double> r;
  for (const auto& x : o) r.push_back(x.neto);
  const double anos = static_cast<double>(tr - ta) / motor::ANO;

  Json filas = _filas(o, corte);

  Json meses = _meses(o);
  Json caida = _caida(r);
  const Json mc = _montecarlo(r, anos, ALEA());

  Json ventanas = _ventanas(o);

  Json variantes = Json::object();
  variantes["costes_x2"] = variante(lab, c, mb, ta, tr, 2.0, false, anos);
  variantes["costes_x3"] = variante(lab, c, mb, ta, tr, 3.0, false, anos);
  variantes["retraso_1"] = variante(lab, c, mb, ta, tr, 1.0, true, anos);
  const Json& gen = c.at("gen");
  if (gen.contains("filtros") && gen["filtros"].is_array() && !gen["filtros"].empty()) {
    Json c2 = c;
    c2["gen"]["filtros"] = Json::array();
    variantes["sin_filtros"] = variante(lab, c2, mb, ta, tr, 1.0, false, anos);
  } else {
    variantes["sin_filtros"] = nullptr;
  }

  const std::int64_t M = std::min<std::int64_t>(static_cast<std::int64_t>(mb.size()), motor::PLAZAS);
  std::vector<double> Rs;
  for (std::size_t i = 0; i < n; ++i) {
    Rs.push_back(lab.r_mult(c, o[i], M));
    filas[i]["R"] = py_round(Rs[i], 2);
  }

  auto medidas = [&](bool (*dentro)(std::int64_t, std::int64_t), std::int64_t a, std::int64_t b) {
    std::vector<motor::Operacion> sel;
    std::vector<double> rs;
    for (std::size_t i = 0; i < n; ++i)
      if (dentro(o[i].entrada, corte)) {
        sel.push_back(o[i]);
        rs.push_back(Rs[i]);
      }
    if (sel.empty()) return estadisticas(sel, a, b, std::nullopt);
    return estadisticas(sel, a, b, std::span<const double>(rs));
  };
  Json est = Json::object();
  est["eleccion"] = medidas([](std::int64_t t, std::int64_t cc) { return t < cc; }, ta, corte);
  est["ciegas"] = medidas([](std::int64_t t, std::int64_t cc) { return t >= cc; }, corte, tr);
  est["total"] = medidas([](std::int64_t, std::int64_t) { return true; }, ta, tr);

  const Json lec = lectura(r, Rs);
  const Json es = estres(lab, e, c, mb, ta, corte, tr, r, Rs);

  const std::size_t desde = n > tope ? n - tope : 0;
  const Json digitos = _precios(lab, c, o, filas, desde, mb.size() > 1);
  Json ops = Json::array();
  for (std::size_t i = desde; i < n; ++i) ops.push_back(std::move(filas[i]));
  d["operaciones"] = std::move(ops);
  d["total_ops"] = n;
  d["digitos"] = digitos;
  d["meses"] = std::move(meses);
  d["caida"] = std::move(caida);
  d["montecarlo"] = mc;
  d["ventanas"] = std::move(ventanas);
  d["variantes"] = std::move(variantes);
  d["lectura"] = lec;
  d["estadisticas"] = std::move(est);
  d["estres"] = es;
  respuesta["detalle"] = std::move(d);
  return respuesta;
}

}  // namespace generador
