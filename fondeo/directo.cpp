// The state of a live challenge: the template's phases played once, in order,
// on the real days since the challenge started.
#include "fondeo/fondeo.hpp"
#include "fondeo/interno.hpp"

namespace fondeo {

namespace {

// minus `perdida_max` with the kind it is stored with (10 gives -10).
Json menos(const Json& x) { return x.is_number_integer() ? Json(-x.get<std::int64_t>()) : Json(-comun::a_double(x)); }

const char* estado_de(Codigo cod) {
  switch (cod) {
    case DIARIA:
      return "suspendido_diaria";
    case MAXIMA:
      return "suspendido_maxima";
    case TIEMPO:
      return "suspendido_tiempo";
    default:
      return "en_curso";
  }
}

// What the phases played so far leave.
struct Recorrido {
  std::string estado = "en_curso";
  size_t fase = 1;
  std::vector<double> curva, suelos;
  std::vector<std::int64_t> cortes;
};

// Plays the phases on `v` (daily results x multiplier, fractions of capital).
// Each phase's curve starts again from 0; its floor takes in that day's close.
Recorrido jugar(std::span<const double> v, const Plantilla& p) {
  const Firma& r = p.reglas;
  const double L = r.perdida_max / 100;
  const bool arrastre = r.arrastre && *r.arrastre == "cierre";
  std::vector<double> dinero(v.size());
  for (size_t i = 0; i < v.size(); ++i) dinero[i] = v[i] * p.capital;
  Recorrido x;
  std::int64_t i = 0;
  for (size_t k = 0; k < r.fases.size(); ++k) {
    const FinFase f = _fase(dinero, i, p.capital, r.fases[k], r);
    double acum = 0, pico = 0;
    for (std::int64_t t = i; t < f.dia; ++t) {
      acum += v[static_cast<size_t>(t)];
      double suelo = -L;
      if (arrastre) {
        pico = std::max(pico, acum);
        suelo = std::max(-L, pico - L);
        if (r.bloqueo) suelo = std::max(-L, std::min(suelo, *r.bloqueo / 100));
      }
      x.curva.push_back(comun::py_round(acum * 100, 3));
      x.suelos.push_back(comun::py_round(suelo * 100, 3));
    }
    x.fase = k + 1;
    i = f.dia;
    if (f.cod != APRUEBA) {
      x.estado = estado_de(f.cod);
      break;
    }
    x.cortes.push_back(static_cast<std::int64_t>(x.curva.size()));
    if (k + 1 == r.fases.size()) x.estado = "aprobado";
  }
  return x;
}

}  // namespace

Json directo(std::span<const motor::Operacion> ops, std::int64_t inicio, std::int64_t hasta, const Json& regla,
             double multiplicador) {
  const Plantilla p = Plantilla::leer(regla);
  const Json& fases = regla.at("fases");
  const std::optional<Diario> serie = diario(ops, inicio, hasta);
  Json e = Json::object();
  if (!serie || serie->valores.empty()) {
    e["estado"] = "en_curso";
    e["fase"] = 1;
    e["fases"] = fases.size();
    e["dias"] = 0;
    e["dias_op"] = 0;
    e["saldo"] = 0.0;
    e["objetivo"] = fases.at(0);
    e["suelo"] = menos(regla.at("perdida_max"));
    e["curva"] = Json::array();
    e["fechas"] = Json::array();
    e["ops"] = ops.size();
    return e;
  }
  std::vector<double> v(serie->valores.size());
  for (size_t i = 0; i < v.size(); ++i) v[i] = serie->valores[i] * multiplicador;
  Recorrido x = jugar(v, p);

  // Right after a passed phase the next one has no day yet: its balance is 0.
  const bool recien_pasada = !x.cortes.empty() && x.cortes.back() >= static_cast<std::int64_t>(x.curva.size());
  const double saldo = !x.curva.empty() && !recien_pasada ? x.curva.back() : 0.0;
  if (x.estado == "aprobado") x.cortes.pop_back();
  Json fechas = Json::array();
  for (std::int64_t d : serie->dias) fechas.push_back(interno::fecha(d));
  std::int64_t dias_op = 0;
  for (double y : serie->valores) dias_op += y != 0;

  e["estado"] = x.estado;
  e["fase"] = x.fase;
  e["fases"] = fases.size();
  e["dias"] = serie->valores.size();
  e["dias_op"] = dias_op;
  e["saldo"] = comun::py_round(saldo, 3);
  e["objetivo"] = fases.at(x.fase - 1);
  e["suelo"] = x.suelos.empty() ? menos(regla.at("perdida_max")) : Json(x.suelos.back());
  e["curva"] = x.curva;
  e["suelos"] = x.suelos;
  e["cortes"] = x.cortes;
  e["fechas"] = std::move(fechas);
  e["ops"] = ops.size();
  return e;
}

}  // namespace fondeo
