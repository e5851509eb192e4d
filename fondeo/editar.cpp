// Cleaning the templates the user edits, and writing the templates file.
#include <cmath>
#include <set>

#include "fondeo/fondeo.hpp"
#include "fondeo/interno.hpp"

namespace fondeo {

namespace {

using interno::campo;

// Most templates one list may hold; further ones are dropped.
constexpr size_t MAX_CUENTAS = 300;
// Most characters of a template id.
constexpr size_t MAX_ID = 30;

// A value of an element that cannot be taken as the number its field needs.
struct NoNumero {};

bool vacio(const Json* v) {
  return !v || v->is_null() || (v->is_string() && v->get_ref<const std::string&>().empty());
}

// Rule fields that may be null; the others take their kind's empty value.
bool admite_null(std::string_view k) {
  return k == "perdida_diaria" || k == "bloqueo" || k == "consistencia";
}

// Fields without a range rule: an infinite or undefined value there would be
// saved as it is, so it is refused like any other bad number.
bool solo_finito(std::string_view k) { return k == "precio" || admite_null(k); }

double a_real(const Json& v) {
  if (v.is_number() || v.is_boolean()) return comun::a_double(v);
  if (!v.is_string()) throw NoNumero{};
  try {
    return comun::py_float(v.get_ref<const std::string&>());
  } catch (const comun::ErrorPy&) {
    throw NoNumero{};
  }
}

int64_t a_entero(const Json& v) {
  if (!v.is_number() && !v.is_boolean() && !v.is_string()) throw NoNumero{};
  try {
    return comun::py_int(v);
  } catch (const comun::ErrorPy&) {
    throw NoNumero{};
  }
}

Json convertir(const Json* v, const Campo& c) {
  if (vacio(v)) {
    if (admite_null(c.nombre)) return nullptr;
    if (c.tipo == Tipo::Real) return 0.0;
    if (c.tipo == Tipo::Entero) return 0;
    return "";
  }
  if (c.tipo == Tipo::Entero) return a_entero(*v);
  if (c.tipo == Tipo::Real) {
    const double d = a_real(*v);
    if (solo_finito(c.nombre) && !std::isfinite(d)) throw NoNumero{};
    return d;
  }
  return v->is_string() ? *v : Json(comun::py_str(*v));
}

// The positive targets of the element, at most three, in order.
Json objetivos(const Json& r) {
  Json fases = Json::array();
  const Json* f = campo(r, "fases");
  if (!f || !comun::py_truthy(*f)) return fases;
  if (!f->is_array()) throw NoNumero{};
  for (const Json& x : *f) {
    const double d = a_real(x);
    if (d > 0 && fases.size() < 3) fases.push_back(d);
  }
  return fases;
}

std::string texto(const Json& r, const char* k) { return r[k].get<std::string>(); }

std::string con_defecto(const Json& r, const char* k, std::string_view defecto) {
  std::string s(comun::sin_blancos(texto(r, k)));
  return s.empty() ? std::string(defecto) : s;
}

// Fills the names of a converted record: trimmed texts with their defaults,
// the currency, the display name and the id (`posicion` counts from 1).
void nombrar(Json& t, size_t posicion) {
  t["empresa"] = con_defecto(t, "empresa", "Mi empresa");
  t["programa"] = con_defecto(t, "programa", "Examen");
  std::string cuenta(comun::sin_blancos(texto(t, "cuenta")));
  if (cuenta.empty()) cuenta = comun::formato_g(t["capital"].get<double>() / 1000) + "K";
  t["cuenta"] = cuenta;
  const std::string moneda = texto(t, "moneda");
  if (moneda != "USD" && moneda != "EUR") t["moneda"] = "USD";
  const std::string nombre = interno::nombre_de(texto(t, "empresa"), texto(t, "programa"), cuenta);
  t["nombre"] = nombre;
  const std::string id_dado = texto(t, "id");
  std::string id = interno::id_limpio(id_dado.empty() ? nombre : id_dado, MAX_ID);
  if (id.empty()) id = "cuenta" + std::to_string(posicion);
  t["id"] = id;
}

// The message for the first range rule the record breaks, or "".
std::string fuera_de_rango(const Json& t) {
  const std::string n = texto(t, "nombre");
  const double capital = t["capital"].get<double>();
  const double perdida_max = t["perdida_max"].get<double>();
  if (t["fases"].empty()) return "«" + n + "» necesita al menos una fase con objetivo.";
  if (!(capital >= 100 && capital <= 10000000)) return "El capital de «" + n + "» va de 100 a 10 millones.";
  if (!(perdida_max > 0 && perdida_max <= 50)) return "La pérdida máxima de «" + n + "» va de 0 a 50 %.";
  // The costs per funded account are whole numbers computed from the price:
  // a price without bounds (1e19) would not fit in one.
  const double precio = t["precio"].get<double>();
  if (!(precio >= 0 && precio <= 10000000)) return "El precio de «" + n + "» va de 0 a 10 millones.";
  return "";
}

// The converted fields and targets of one element; NoNumero on a bad value.
Json convertido(const Json& r) {
  Json t = Json::object();
  for (const Campo& c : CAMPOS) t[std::string(c.nombre)] = convertir(campo(r, c.nombre), c);
  t["fases"] = objetivos(r);
  return t;
}

Limpieza falla(std::string mensaje) { return {std::nullopt, std::move(mensaje)}; }

}  // namespace

Limpieza validar_reglas(const Json& lista) {
  if (!lista.is_array() || lista.empty()) return falla("No hay ninguna empresa.");
  Json limpias = Json::array();
  std::set<std::string> vistos;
  const size_t n = std::min(lista.size(), MAX_CUENTAS);
  for (size_t i = 0; i < n; ++i) {
    const Json& r = lista[i];
    if (!r.is_object())
      throw comun::TypeError("la cuenta " + std::to_string(i + 1) + " de la lista no es un registro");
    Json t;
    try {
      t = convertido(r);
    } catch (const NoNumero&) {
      const Json* propio = campo(r, "nombre");
      const std::string quien = (!propio || propio->is_null()) ? "?" : comun::py_str(*propio);
      return falla("Revisa los números de «" + quien + "».");
    }
    nombrar(t, i + 1);
    const std::string id = texto(t, "id");
    if (!vistos.insert(id).second)
      return falla("Hay dos cuentas con el mismo identificador (" + id + "): cambia el nombre de una.");
    if (std::string m = fuera_de_rango(t); !m.empty()) return falla(std::move(m));
    if (texto(t, "arrastre") != "no" && texto(t, "arrastre") != "cierre") t["arrastre"] = "no";
    if (texto(t, "arrastre") == "no") t["bloqueo"] = nullptr;
    limpias.push_back(std::move(t));
  }
  return {std::move(limpias), std::nullopt};
}

void guardar_reglas(const Json& lista) {
  comun::OpcionesJson op;
  op.ensure_ascii = false;
  op.indent = 1;
  // Written whole beside the old file and renamed over it: a failed save leaves
  // the user's templates as they were, and no reader meets a half-written file.
  comun::escribir_atomico(ARCHIVO(), comun::dumps(lista, op));
}

}  // namespace fondeo
