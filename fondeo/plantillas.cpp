// The built-in account templates, the templates in force, the search by id and
// the rule signature.
#include <algorithm>
#include <cctype>

#include "fondeo/fondeo.hpp"
#include "fondeo/interno.hpp"
#include "rutas/rutas.hpp"

namespace fondeo {

fs::path ARCHIVO() { return rutas::USUARIO() / "fondeo_reglas.json"; }

// ---------------------------------------------------------------------------
// Built-in templates.

namespace {

// A money amount as a percentage of the capital, to 4 decimals.
double porcentaje(double cantidad, const Json& capital) {
  return comun::py_round(100.0 * cantidad / comun::a_double(capital), 4);
}

std::string id_de(std::string_view clave, std::string_view etiqueta) {
  std::string id(clave);
  id += '_';
  for (char c : etiqueta) id += c == '.' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return id;
}

Json valor_o_null(const Json& valores, const char* k) {
  auto it = valores.find(k);
  return it == valores.end() ? Json() : *it;
}

}  // namespace

Json _cuentas(std::string_view empresa, std::string_view programa, std::string_view clave,
              std::string_view moneda, const std::vector<Tamano>& tamanos, const Json& valores) {
  Json cuentas = Json::array();
  for (const Tamano& t : tamanos) {
    Json v = valores;
    if (t.cambios) {
      const Cambios& c = *t.cambios;
      if (c.objetivo) v["fases"] = Json::array({porcentaje(*c.objetivo, t.capital)});
      if (c.maxima) v["perdida_max"] = porcentaje(*c.maxima, t.capital);
      if (c.diaria) v["perdida_diaria"] = porcentaje(*c.diaria, t.capital);
      if (c.bloqueo) v["bloqueo"] = porcentaje(*c.bloqueo, t.capital);
    }
    Json r = Json::object();
    r["id"] = id_de(clave, t.etiqueta);
    r["empresa"] = empresa;
    r["programa"] = programa;
    r["cuenta"] = t.etiqueta;
    r["nombre"] = interno::nombre_de(empresa, programa, t.etiqueta);
    r["capital"] = t.capital;
    r["precio"] = t.precio;
    r["moneda"] = moneda;
    for (const char* k : {"fases", "perdida_diaria", "perdida_max", "arrastre", "bloqueo", "consistencia", "dias_min"})
      r[k] = valor_o_null(v, k);
    cuentas.push_back(std::move(r));
  }
  return cuentas;
}

namespace {

using Precios = std::vector<Json>;

// The sizes of a list of (label, capital) with one price each.
std::vector<Tamano> con_precios(const std::vector<std::pair<const char*, int>>& tamanos, const Precios& precios) {
  std::vector<Tamano> r;
  for (size_t i = 0; i < tamanos.size(); ++i) r.push_back({tamanos[i].first, tamanos[i].second, precios[i], std::nullopt});
  return r;
}

const std::vector<std::pair<const char*, int>> FTMO{
    {"10K", 10000}, {"25K", 25000}, {"50K", 50000}, {"100K", 100000}, {"200K", 200000}};
const std::vector<std::pair<const char*, int>> FN{
    {"6K", 6000}, {"15K", 15000}, {"25K", 25000}, {"50K", 50000}, {"100K", 100000}, {"200K", 200000}};

// Rule values of a programme whose targets and losses are given per size.
Json por_tamano(const Json& consistencia) {
  return Json{{"perdida_diaria", nullptr}, {"arrastre", "cierre"}, {"consistencia", consistencia}, {"dias_min", 0}};
}

// Lucid's sizes (both programmes share the money changes) with their prices.
std::vector<Tamano> tamanos_lucid(const Precios& p) {
  return {{"25K", 25000, p[0], Cambios{1250, 1000, std::nullopt, 100}},
          {"50K", 50000, p[1], Cambios{3000, 2000, std::nullopt, 100}},
          {"100K", 100000, p[2], Cambios{6000, 3000, std::nullopt, 100}},
          {"150K", 150000, p[3], Cambios{9000, 4500, std::nullopt, 100}}};
}

Json construir_plantillas() {
  const Json fijas2 = {{"fases", {10, 5}}, {"perdida_diaria", 5}, {"perdida_max", 10}, {"arrastre", "no"},
                       {"bloqueo", nullptr}, {"consistencia", nullptr}, {"dias_min", 4}};
  const Json ftmo1 = {{"fases", {10}}, {"perdida_diaria", 3}, {"perdida_max", 10}, {"arrastre", "cierre"},
                      {"bloqueo", 0}, {"consistencia", 50}, {"dias_min", 0}};
  Json fn2 = fijas2;
  fn2["fases"] = {8, 5};
  fn2["dias_min"] = 5;
  Json fn1 = fijas2;
  fn1["fases"] = {10};
  fn1["perdida_diaria"] = 3;
  fn1["perdida_max"] = 6;
  fn1["dias_min"] = 2;
  Json t5 = fn2;
  t5["dias_min"] = 3;

  std::vector<Json> programas{
      _cuentas("FTMO", "2 fases", "ftmo2", "EUR", con_precios(FTMO, {89, 250, 345, 540, 1080}), fijas2),
      _cuentas("FTMO", "1 fase", "ftmo1", "EUR", con_precios(FTMO, {79, 199, 319, 499, 999}), ftmo1),
      _cuentas("FundedNext", "Stellar 2 fases", "fn2", "USD",
               con_precios(FN, {59.99, 119.99, 199.99, 299.99, 549.99, 1099.99}), fn2),
      _cuentas("FundedNext", "Stellar 1 fase", "fn1", "USD",
               con_precios(FN, {65.99, 129.99, 219.99, 329.99, 569.99, 1099.99}), fn1),
      _cuentas("The5ers", "High Stakes", "t5hs", "USD",
               con_precios({{"2.5K", 2500}, {"5K", 5000}, {"10K", 10000}, {"25K", 25000}, {"50K", 50000},
                            {"100K", 100000}},
                           {19, 35, 69, 176, 249, 405}),
               t5),
      _cuentas("Topstep", "Trading Combine", "topstep", "USD",
               {{"50K", 50000, 49, Cambios{3000, 2000, std::nullopt, 0}},
                {"100K", 100000, 99, Cambios{6000, 3000, std::nullopt, 0}},
                {"150K", 150000, 149, Cambios{9000, 4500, std::nullopt, 0}}},
               por_tamano(50)),
      _cuentas("Apex", "Evaluación", "apex", "USD",
               {{"25K", 25000, 167, Cambios{1500, 1000, std::nullopt, 100}},
                {"50K", 50000, 249, Cambios{3000, 2000, std::nullopt, 100}},
                {"100K", 100000, 399, Cambios{6000, 3000, std::nullopt, 100}},
                {"150K", 150000, 599, Cambios{9000, 4000, std::nullopt, 100}}},
               por_tamano(nullptr)),
      _cuentas("Lucid", "LucidFlex", "lucidflex", "USD", tamanos_lucid({65, 115, 215, 323}), por_tamano(40)),
      _cuentas("Lucid", "LucidPro", "lucidpro", "USD", tamanos_lucid({108, 172, 272, 365}), por_tamano(nullptr)),
  };
  Json todas = Json::array();
  for (Json& p : programas)
    for (Json& r : p) todas.push_back(std::move(r));
  return todas;
}

}  // namespace

const Json& PLANTILLAS() {
  static const Json plantillas = construir_plantillas();
  return plantillas;
}

// ---------------------------------------------------------------------------
// Templates in force.

namespace {

bool lista_usable(const Json& v) {
  if (!v.is_array() || v.empty()) return false;
  return std::all_of(v.begin(), v.end(), [](const Json& r) { return r.is_object() && r.contains("empresa"); });
}

}  // namespace

Json reglas() {
  try {
    if (auto texto = comun::leer_texto(ARCHIVO())) {
      Json v = comun::loads(*texto);
      if (lista_usable(v)) return v;
    }
  } catch (const std::exception&) {
    // An unreadable or broken file leaves the built-in list in force.
  }
  return PLANTILLAS();
}

namespace {

const Json* con_id(const Json& lista, std::string_view rid) {
  for (const Json& r : lista) {
    const Json* id = interno::campo(r, "id");
    if (!id) throw comun::KeyError("id");
    if (id->is_string() && id->get_ref<const std::string&>() == rid) return &r;
  }
  return nullptr;
}

}  // namespace

std::optional<Json> buscar_regla(std::string_view rid, const Json& lista) {
  const bool propia = lista.is_array() && !lista.empty();
  const Json en_vigor = propia ? Json() : reglas();
  const Json& l = propia ? lista : en_vigor;
  // The exact id first, so a user's template named like a short id can be chosen.
  const Json* r = con_id(l, rid);
  if (!r) {
    if (const std::string_view* destino = ALIAS.buscar(rid)) r = con_id(l, *destino);
  }
  if (!r) return std::nullopt;
  return *r;
}

Json regla_por_id(std::string_view rid, const Json& lista) {
  if (auto r = buscar_regla(rid, lista)) return std::move(*r);
  const bool propia = lista.is_array() && !lista.empty();
  return propia ? lista.front() : reglas().front();
}

// ---------------------------------------------------------------------------
// Rule signature.

namespace {

std::optional<double> real_o_null(const Json& r, const char* k) {
  const Json* v = interno::campo(r, k);
  if (!v || v->is_null()) return std::nullopt;
  return interno::numero(*v, k);
}

double real_requerido(const Json& r, const char* k) {
  const Json* v = interno::campo(r, k);
  if (!v) throw comun::KeyError(k);
  return interno::numero(*v, k);
}

}  // namespace

Firma firma(const Json& r) {
  Firma f;
  const Json* fases = interno::campo(r, "fases");
  if (!fases) throw comun::KeyError("fases");
  if (!fases->is_array()) throw comun::TypeError("el campo 'fases' de la plantilla no es una lista");
  for (const Json& x : *fases) f.fases.push_back(interno::numero(x, "fases"));
  f.perdida_diaria = real_o_null(r, "perdida_diaria");
  f.perdida_max = real_requerido(r, "perdida_max");
  if (const Json* a = interno::campo(r, "arrastre"); a && !a->is_null()) {
    if (!a->is_string()) throw comun::TypeError("el campo 'arrastre' de la plantilla no es un texto");
    f.arrastre = a->get<std::string>();
  }
  f.bloqueo = real_o_null(r, "bloqueo");
  f.consistencia = real_o_null(r, "consistencia");
  if (auto d = real_o_null(r, "dias_min")) f.dias_min = *d;
  return f;
}

}  // namespace fondeo
