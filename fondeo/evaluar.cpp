// The batch exam of many templates and multipliers on one daily series, the
// evaluation of every account and the generator's quick score.
#include <cmath>
#include <numeric>

#include "comun/enteros.hpp"
#include "fondeo/fondeo.hpp"
#include "fondeo/interno.hpp"

namespace fondeo {

const EntradaLote* Lote::buscar(std::string_view id, double multiplicador) const {
  for (const EntradaLote& e : entradas)
    if (e.id == id && e.multiplicador == multiplicador) return &e;
  return nullptr;
}

Lote examen_lote(std::span<const double> diario_pct, std::span<const Plantilla> reglas, std::span<const double> mults,
                 bool circular) {
  const size_t n = diario_pct.size();
  std::vector<double> v(diario_pct.begin(), diario_pct.end());
  if (circular && n > 0) {
    size_t fases = 0;
    for (const Plantilla& p : reglas) fases = std::max(fases, p.reglas.fases.size());
    v = en_bucle(v, fases);
  }
  // One set of rows serves every template and multiplier; the attempts start
  // on the real days only.
  const Base B(std::move(v));
  std::vector<std::int64_t> inicios(n);
  std::iota(inicios.begin(), inicios.end(), std::int64_t{0});

  Lote lote;
  lote.entradas.reserve(reglas.size() * mults.size());
  std::vector<std::int64_t> largos(n);
  for (const Plantilla& p : reglas) {
    for (double m : mults) {
      const Cadena c = _cadena(B, B.N, inicios, p.reglas, m);
      for (size_t s = 0; s < n; ++s) largos[s] = c.d[s] - inicios[s];
      lote.entradas.push_back({p.id, m, estadistica(m, p.precio, c.cod, largos)});
    }
  }
  return lote;
}

Lote examen_lote(std::span<const double> diario_pct, const Json& reglas, std::span<const double> mults,
                 bool circular) {
  std::vector<Plantilla> plantillas;
  for (const Json& r : reglas) {
    if (!interno::campo(r, "id")) throw comun::KeyError("id");
    plantillas.push_back(Plantilla::leer(r));
  }
  return examen_lote(diario_pct, plantillas, mults, circular);
}

// ---------------------------------------------------------------------------
// Account evaluation.

namespace {

Json o_defecto(const Json& r, const char* k, const Json& defecto = Json()) {
  const Json* v = interno::campo(r, k);
  return v ? *v : defecto;
}

// The text form of a signature: equal signatures give one text, different
// ones different texts (numbers by value, so 10 and 10.0 read alike).
std::string clave_firma(const Firma& f) {
  const auto num = [](double x) { return comun::py_repr(x == 0 ? 0.0 : x); };
  const auto opcional = [&](const std::optional<double>& x) { return x ? num(*x) : std::string("None"); };
  std::string k = "(";
  for (size_t i = 0; i < f.fases.size(); ++i) k += (i ? ", " : "") + num(f.fases[i]);
  k += ")|" + opcional(f.perdida_diaria) + "|" + num(f.perdida_max) + "|";
  k += f.arrastre ? comun::dumps(Json(*f.arrastre)) : "None";
  k += "|" + opcional(f.bloqueo) + "|" + opcional(f.consistencia) + "|" + num(f.dias_min);
  return k;
}

// Templates whose rules are equal pass and fail alike: each group is played
// once, by a copy of its first template that carries the group's key as id.
struct Grupos {
  std::vector<Plantilla> representantes;
  std::vector<size_t> de;  // group of each template, in list order
};
Grupos agrupar(const std::vector<Plantilla>& plantillas) {
  Grupos g;
  for (const Plantilla& p : plantillas) {
    size_t i = 0;
    while (i < g.representantes.size() && !(g.representantes[i].reglas == p.reglas)) ++i;
    if (i == g.representantes.size()) {
      Plantilla r = p;
      r.id = clave_firma(p.reglas);
      g.representantes.push_back(std::move(r));
    }
    g.de.push_back(i);
  }
  return g;
}

FilaFondeo fila_de(const Json& r, const Plantilla& p, std::span<const EntradaLote> entradas) {
  FilaFondeo f;
  f.id = comun::campo(r, "id");
  f.nombre = comun::campo(r, "nombre");
  f.empresa = o_defecto(r, "empresa");
  f.programa = o_defecto(r, "programa");
  f.cuenta = o_defecto(r, "cuenta");
  f.moneda = o_defecto(r, "moneda", "USD");
  f.capital = comun::campo(r, "capital");
  f.precio = o_defecto(r, "precio");
  // The figures of every multiplier with this account's own cost per funded
  // account, from its own price and the rounded pass rate.
  std::vector<EstadisticaExamen> curva;
  for (const EntradaLote& e : entradas) {
    if (!e.estadistica) continue;
    EstadisticaExamen x = *e.estadistica;
    x.coste_por_aprobada.reset();
    if (x.aprueba != 0.0) x.coste_por_aprobada = comun::a_int64(std::nearbyint(p.precio * 100 / x.aprueba));
    f.curva.emplace_back(x.multiplicador, x.aprueba);
    curva.push_back(x);
  }
  if (!curva.empty()) f.mejor = curva[interno::mejor_entrada(curva)];
  return f;
}

}  // namespace

size_t interno::mejor_entrada(std::span<const EstadisticaExamen> curva) {
  const auto mejor_que = [](const EstadisticaExamen& a, const EstadisticaExamen& b) {
    if (a.aprueba != b.aprueba) return a.aprueba > b.aprueba;
    const std::int64_t da = a.dias_mediana.value_or(9999), db = b.dias_mediana.value_or(9999);
    if (da != db) return da < db;
    return std::abs(a.multiplicador - 1.0) < std::abs(b.multiplicador - 1.0);
  };
  size_t mejor = 0;
  for (size_t k = 1; k < curva.size(); ++k)
    if (mejor_que(curva[k], curva[mejor])) mejor = k;
  return mejor;
}

Json FilaFondeo::json() const {
  Json j = Json::object();
  j["id"] = id;
  j["nombre"] = nombre;
  j["empresa"] = empresa;
  j["programa"] = programa;
  j["cuenta"] = cuenta;
  if (!mejor) {
    j["sin_datos"] = true;
    return j;
  }
  j["moneda"] = moneda;
  j["capital"] = capital;
  j["precio"] = precio;
  const Json cifras = mejor->json();
  for (const auto& [k, v] : cifras.items()) j[k] = v;
  Json c = Json::array();
  for (const auto& [m, a] : curva) c.push_back(Json::array({m, a}));
  j["curva"] = std::move(c);
  return j;
}

std::vector<FilaFondeo> evaluar(std::span<const motor::Operacion> ops, std::int64_t desde, std::int64_t hasta,
                                const Json& lista, bool circular) {
  const std::optional<Diario> d = diario(ops, desde, hasta);
  if (!d) return {};
  if (!lista.is_null() && !lista.is_array()) throw comun::TypeError("la lista de plantillas no es una lista");
  const Json l = lista.is_array() && !lista.empty() ? lista : reglas();

  std::vector<Plantilla> plantillas;
  plantillas.reserve(l.size());
  for (const Json& r : l) {
    for (const char* k : {"id", "nombre", "capital"}) comun::campo(r, k);
    plantillas.push_back(Plantilla::leer(r));
  }
  const Grupos g = agrupar(plantillas);
  const Lote lote = examen_lote(d->valores, g.representantes, MULTIPLICADORES, circular);

  // The batch holds each group's multipliers together, in their order.
  const size_t M = MULTIPLICADORES.size();
  std::vector<FilaFondeo> filas;
  filas.reserve(l.size());
  for (size_t i = 0; i < plantillas.size(); ++i)
    filas.push_back(fila_de(l[i], plantillas[i], std::span(lote.entradas).subspan(g.de[i] * M, M)));
  // A pass rate of 0 and no data sort together, last.
  std::stable_sort(filas.begin(), filas.end(), [](const FilaFondeo& a, const FilaFondeo& b) {
    return (a.mejor ? a.mejor->aprueba : 0.0) > (b.mejor ? b.mejor->aprueba : 0.0);
  });
  return filas;
}

// ---------------------------------------------------------------------------
// Quick score.

double nota_rapida(std::span<const motor::Operacion> ops, std::int64_t desde, std::int64_t hasta,
                   std::string_view regla_id) {
  const std::optional<Diario> d = diario(ops, desde, hasta);
  const Json r = regla_por_id(regla_id);
  if (!d) return 0.0;
  const Plantilla p = Plantilla::leer(r);
  const Lote lote = examen_lote(d->valores, std::span(&p, 1), MULTIPLICADORES_RAPIDA, false);
  std::optional<double> mejor;
  for (const EntradaLote& e : lote.entradas)
    if (e.estadistica) mejor = std::max(mejor.value_or(e.estadistica->aprueba), e.estadistica->aprueba);
  // A percentage with one decimal over 100: three decimals at most.
  return mejor ? comun::py_round(*mejor / 100, 3) : 0.0;
}

}  // namespace fondeo
