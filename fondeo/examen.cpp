// Daily results of a trade list, one exam phase played day by day, and the
// statistics of the exam played from every start day.
#include <algorithm>
#include <cmath>

#include "comun/enteros.hpp"
#include "fondeo/fondeo.hpp"
#include "fondeo/interno.hpp"

namespace fondeo {

namespace {

constexpr std::int64_t DIA_NS = 86'400'000'000'000;

[[noreturn]] void fuera_de_rango(const std::string& id, const char* campo) {
  throw comun::ValueError("La plantilla «" + id + "» tiene un valor no válido en «" + campo + "».");
}

void comprobar(const Plantilla& p) {
  const Firma& f = p.reglas;
  const auto finito = [](const std::optional<double>& x) { return !x || std::isfinite(*x); };
  if (!(p.capital > 0) || !std::isfinite(p.capital)) fuera_de_rango(p.id, "capital");
  if (!std::isfinite(p.precio)) fuera_de_rango(p.id, "precio");
  if (f.fases.empty() ||
      std::any_of(f.fases.begin(), f.fases.end(), [](double o) { return !(o > 0) || !std::isfinite(o); }))
    fuera_de_rango(p.id, "fases");
  if (!finito(f.perdida_diaria)) fuera_de_rango(p.id, "perdida_diaria");
  if (!(f.perdida_max > 0) || !std::isfinite(f.perdida_max)) fuera_de_rango(p.id, "perdida_max");
  if (!finito(f.bloqueo)) fuera_de_rango(p.id, "bloqueo");
  if (!finito(f.consistencia)) fuera_de_rango(p.id, "consistencia");
  if (!std::isfinite(f.dias_min)) fuera_de_rango(p.id, "dias_min");
}

}  // namespace

Plantilla Plantilla::leer(const Json& r) {
  Plantilla p;
  const Json* id = interno::campo(r, "id");
  p.id = !id ? "?" : id->is_string() ? id->get<std::string>() : comun::py_str(*id);
  const Json* capital = interno::campo(r, "capital");
  if (!capital) throw comun::KeyError("capital");
  p.capital = interno::numero(*capital, "capital");
  const Json* precio = interno::campo(r, "precio");
  p.precio = precio && !precio->is_null() ? interno::numero(*precio, "precio") : 0.0;
  p.reglas = firma(r);
  comprobar(p);
  return p;
}

// ---------------------------------------------------------------------------
// Daily series.

std::optional<Diario> diario(std::span<const motor::Operacion> ops, std::int64_t desde, std::int64_t hasta) {
  if (ops.empty()) return std::nullopt;
  // Exit dates in trade order, so each day sums its trades in the order given.
  std::vector<std::pair<std::int64_t, double>> salidas;
  salidas.reserve(ops.size());
  for (const motor::Operacion& o : ops) salidas.emplace_back(comun::floor_div(o.salida, DIA_NS), o.neto);
  std::stable_sort(salidas.begin(), salidas.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  Diario r;
  const auto anadir = [&r](std::int64_t dia, double x) {
    if (!r.dias.empty() && r.dias.back() == dia) {
      r.valores.back() += x;
    } else {
      r.dias.push_back(dia);
      r.valores.push_back(x);
    }
  };
  const std::int64_t fin = comun::floor_div(hasta, DIA_NS);
  std::int64_t dia = comun::floor_div(desde, DIA_NS);
  size_t s = 0;
  // Merge the business days of the range (1970-01-01 was a Thursday) with the exit dates.
  for (; dia <= fin; ++dia) {
    for (; s < salidas.size() && salidas[s].first < dia; ++s) anadir(salidas[s].first, salidas[s].second);
    if (comun::floor_mod(dia + 3, 7) < 5) anadir(dia, 0.0);
  }
  for (; s < salidas.size(); ++s) anadir(salidas[s].first, salidas[s].second);
  return r;
}

// ---------------------------------------------------------------------------
// One phase, day by day, in money.

FinFase _fase(std::span<const double> v, std::int64_t ini, double capital, double objetivo, const Firma& r) {
  const double tope = r.perdida_max / 100 * capital;
  const bool arrastre = r.arrastre && *r.arrastre == "cierre";
  double saldo = 0, pico = 0, mejor = 0, suelo = -tope;
  std::int64_t dias_op = 0;
  std::int64_t d = ini;
  const std::int64_t fin = std::min<std::int64_t>(ini + MAX_DIAS, static_cast<std::int64_t>(v.size()));
  while (d < fin) {
    const double x = v[static_cast<size_t>(d)];
    ++d;
    if (x != 0) ++dias_op;
    // Only a loss can break the daily limit (a limit of 0 would otherwise fail every flat day).
    if (r.perdida_diaria && x < 0 && x <= (-*r.perdida_diaria / 100) * capital) return {DIARIA, d};
    saldo += x;
    mejor = std::max(mejor, x);
    if (saldo <= suelo) return {MAXIMA, d};
    if (arrastre) {
      pico = std::max(pico, saldo);
      double candidato = pico - tope;
      if (r.bloqueo && candidato > *r.bloqueo / 100 * capital) candidato = *r.bloqueo / 100 * capital;
      suelo = std::max(suelo, candidato);
    }
    if (saldo >= objetivo / 100 * capital && static_cast<double>(dias_op) >= r.dias_min &&
        (!r.consistencia || mejor <= *r.consistencia / 100 * saldo))
      return {APRUEBA, d};
  }
  return {d - ini >= MAX_DIAS ? TIEMPO : SIN_TERMINAR, d};
}

// ---------------------------------------------------------------------------
// Statistics and the whole exam.

Json EstadisticaExamen::json() const {
  const auto o_null = [](const std::optional<std::int64_t>& x) { return x ? Json(*x) : Json(); };
  Json j = Json::object();
  j["multiplicador"] = multiplicador;
  j["intentos"] = intentos;
  j["aprueba"] = aprueba;
  j["diaria"] = diaria;
  j["maxima"] = maxima;
  j["tiempo"] = tiempo;
  j["dias_mediana"] = o_null(dias_mediana);
  j["coste_por_aprobada"] = o_null(coste_por_aprobada);
  return j;
}

std::optional<EstadisticaExamen> estadistica(double multiplicador, double precio, std::span<const std::int8_t> cod,
                                             std::span<const std::int64_t> largos) {
  std::array<std::int64_t, 4> veces{};
  std::vector<std::int64_t> aprobadas;
  for (size_t i = 0; i < cod.size(); ++i) {
    if (cod[i] == SIN_TERMINAR) continue;
    ++veces.at(static_cast<size_t>(cod[i]));
    if (cod[i] == APRUEBA) aprobadas.push_back(largos[i]);
  }
  const std::int64_t A = veces[0] + veces[1] + veces[2] + veces[3];
  if (A < 20) return std::nullopt;
  const double a = static_cast<double>(A);
  const auto pct = [a](std::int64_t n) { return comun::py_round(static_cast<double>(n * 100) / a, 1); };
  EstadisticaExamen e;
  e.multiplicador = multiplicador;
  e.intentos = A;
  const double p = static_cast<double>(veces[0]) / a;
  e.aprueba = comun::py_round(p * 100, 1);
  e.diaria = pct(veces[1]);
  e.maxima = pct(veces[2]);
  e.tiempo = pct(veces[3]);
  if (!aprobadas.empty()) {
    std::sort(aprobadas.begin(), aprobadas.end());
    const size_t n = aprobadas.size();
    e.dias_mediana = n % 2 ? aprobadas[n / 2] : (aprobadas[n / 2 - 1] + aprobadas[n / 2]) / 2;
    e.coste_por_aprobada = comun::a_int64(std::nearbyint(precio / p));
  }
  return e;
}

std::vector<double> en_bucle(std::span<const double> v, std::size_t fases) {
  const size_t n = v.size();
  if (n == 0) return {};
  const size_t veces = (static_cast<size_t>(MAX_DIAS) * fases + n + n - 1) / n + 1;
  std::vector<double> r;
  r.reserve(n * veces);
  for (size_t k = 0; k < veces; ++k) r.insert(r.end(), v.begin(), v.end());
  return r;
}

std::optional<EstadisticaExamen> examen(std::span<const double> diario_pct, const Json& regla, double multiplicador,
                                        bool circular) {
  const Plantilla p = Plantilla::leer(regla);
  const size_t n = diario_pct.size();
  std::vector<double> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = diario_pct[i] * p.capital * multiplicador;
  if (circular && n > 0) v = en_bucle(v, p.reglas.fases.size());

  std::vector<std::int8_t> cod(n);
  std::vector<std::int64_t> largos(n);
  for (size_t s = 0; s < n; ++s) {
    FinFase f{APRUEBA, static_cast<std::int64_t>(s)};
    for (double objetivo : p.reglas.fases) {
      f = _fase(v, f.dia, p.capital, objetivo, p.reglas);
      if (f.cod != APRUEBA) break;
    }
    cod[s] = f.cod;
    largos[s] = f.dia - static_cast<std::int64_t>(s);
  }
  return estadistica(multiplicador, p.precio, cod, largos);
}

}  // namespace fondeo
