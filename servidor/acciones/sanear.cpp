/*
 * Turns loosely typed settings from a request into values the generator can use, through number
 * readers that other actions share. sanear edits the settings in place, field by field: some bad
 * values are replaced by a default or clamped, others stop the work with a sentence for the user.
 * After such a refusal the settings may be half changed, so the caller should discard them.
 */
#include "servidor/acciones/sanear.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include "comun/enteros.hpp"
#include "fondeo/fondeo.hpp"
#include "generador/generador.hpp"

namespace servidor {

// Lets infinities and NaN through from text, which pesos relies on; numero_de is the variant that
// refuses them.
std::optional<double> valor_real(const Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    try {
      return comun::py_float(v.get_ref<const std::string&>());
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

namespace {

// A text that holds only an integer literal too long for 64 bits.
bool entero_largo(std::string_view t) {
  t = comun::sin_blancos(t);
  if (t.empty()) return false;
  // Only the characters are tested, not their order: "1-2" passes here and is left for py_float to
  // refuse.
  return std::all_of(t.begin(), t.end(), [](char c) { return (c >= '0' && c <= '9') || c == '_' || c == '+' || c == '-'; });
}

template <class Tabla>
bool en_tabla(const Tabla& tabla, const Json& v) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  return std::any_of(tabla.begin(), tabla.end(), [&](const auto& fila) { return fila.clave == s; });
}

const Json& campo(const Json& cfg, const char* clave) {
  // A missing key yields a reference to this one static null, so the result can be bound by
  // reference and nothing is inserted into cfg.
  static const Json nulo;
  auto it = cfg.find(clave);
  return it == cfg.end() ? nulo : *it;
}

std::optional<std::string> minimos(Json& cfg) {
  for (const char* clave : {"min_sqn", "min_ret_dd", "min_estabilidad"}) {
    const Json& v = campo(cfg, clave);
    // Null, missing and empty text all mean that no minimum is set, stored as null; a zero is kept
    // as a number.
    if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty())) {
      cfg[clave] = nullptr;
      continue;
    }
    auto x = numero_de(v);
    if (!x) return std::string("«") + clave + "» tiene que ser un número.";
    cfg[clave] = *x;
  }
  return std::nullopt;
}

std::optional<std::string> pesos(Json& cfg) {
  const Json& v = campo(cfg, "pesos");
  Json nuevo = Json::object();
  if (comun::py_truthy(v)) {
    if (!v.is_object())
      throw comun::TypeError(std::string("los pesos tienen que ser un mapa, no ") + v.type_name());
    for (const auto& [clave, valor] : v.items()) {
      if (!en_tabla(generador::ESCALAS, Json(clave))) continue;
      auto x = valor_real(valor);
      if (!x) return "Los pesos tienen que ser números.";
      // Clamps to 0..5, so 7 becomes 5 and -1 becomes 0. NaN needs its own case because std::clamp
      // would return it unchanged.
      nuevo[clave] = std::isnan(*x) ? 5.0 : std::clamp(*x, 0.0, 5.0);
    }
  }
  // Written only now, since v still refers to the old map inside cfg while the loop runs.
  cfg["pesos"] = nuevo.empty() ? Json(nullptr) : std::move(nuevo);
  return std::nullopt;
}

bool algun_peso(const Json& p) {
  if (!p.is_object()) return false;
  return std::any_of(p.begin(), p.end(), [](const Json& x) { return x.is_number() && x.get<double>() != 0.0; });
}

// The entry kinds of "entradas" (a list, a map by its keys, a text by its
// characters), the known ones in order with repeats; ["mercado"] when none.
Json entradas(const Json& v) {
  Json r = Json::array();
  auto tomar = [&](const Json& x) {
    if (en_tabla(generador::ENTRADAS, x)) r.push_back(x);
  };
  if (!comun::py_truthy(v)) {
  } else if (v.is_array()) {
    for (const auto& x : v) tomar(x);
  } else if (v.is_object()) {
    for (const auto& [clave, _] : v.items()) tomar(Json(clave));
  } else if (!v.is_string()) {
    throw comun::TypeError(std::string("'") + v.type_name() + "' object is not iterable");
  }
  if (r.empty()) r.push_back("mercado");
  return r;
}

}  // namespace

std::optional<double> numero_de(const Json& v) {
  auto x = valor_real(v);
  if (!x || !std::isfinite(*x)) return std::nullopt;
  return x;
}

// Reads an integer and clamps it to lo..hi; nullopt means unreadable, never out of range. lo must
// not exceed hi, as std::clamp requires.
std::optional<int64_t> entero_de(const Json& v, int64_t lo, int64_t hi) {
  if (v.is_boolean()) return std::clamp<int64_t>(v.get<bool>() ? 1 : 0, lo, hi);
  // Compared as unsigned first, because a value above the signed 64-bit range would turn negative
  // in get<int64_t> and be clamped to lo instead of hi. This test also has to precede
  // is_number_integer, which holds for unsigned values too.
  if (v.is_number_unsigned()) return v.get<uint64_t>() > static_cast<uint64_t>(hi) ? hi : std::clamp<int64_t>(v.get<int64_t>(), lo, hi);
  if (v.is_number_integer()) return std::clamp<int64_t>(v.get<int64_t>(), lo, hi);
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return comun::a_int64_acotado(d, lo, hi);
  }
  if (!v.is_string()) return std::nullopt;
  try {
    return std::clamp<int64_t>(comun::py_int(v), lo, hi);
  } catch (const std::exception&) {
  }
  // Digits beyond 64 bits: their size decides the limit.
  if (!entero_largo(v.get_ref<const std::string&>())) return std::nullopt;
  // With limits 20 and 400, "99999999999999999999" fails in py_int, passes entero_largo, reads as
  // 1e20 and gives 400. "12.5" never gets here: its point makes entero_largo false.
  try {
    return comun::a_int64_acotado(comun::py_float(v.get_ref<const std::string&>()), lo, hi);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> sanear(Json& cfg) {
  if (auto r = minimos(cfg)) return r;
  if (!en_tabla(generador::RANKINGS, campo(cfg, "ranking"))) cfg["ranking"] = "nota";
  const Json& regla = campo(cfg, "fondeo_regla");
  std::string rid = !comun::py_truthy(regla) ? "ftmo2_100k" : regla.is_string() ? regla.get<std::string>() : comun::py_str(regla);
  // Stores the id of the template that was found, not the text that was asked for.
  cfg["fondeo_regla"] = fondeo::regla_por_id(rid).at("id");
  if (auto r = pesos(cfg)) return r;
  // Needs both earlier steps: the ranking is already a known one, and the weights are clamped, so
  // a map of only negative weights counts as no weight at all.
  if (cfg["ranking"] == "personal" && !algun_peso(cfg["pesos"]))
    return "Con el ranking a tu medida, pon peso a alguna medida.";
  cfg["entradas"] = entradas(campo(cfg, "entradas"));
  cfg["multi_tf"] = comun::py_truthy(campo(cfg, "multi_tf"));
  const Json& ops = campo(cfg, "min_ops");
  // Missing, zero and unreadable values give 30, and so does 12, which is below the minimum; 45
  // stays 45.
  cfg["min_ops"] = comun::py_truthy(ops) ? entero_de(ops, 30, INT64_MAX).value_or(30) : 30;
  const Json& pob = campo(cfg, "poblacion");
  // Zero and blank count as not given and become 150, while 5 is raised to 20 and unreadable text
  // is refused.
  if (!comun::py_truthy(pob)) {
    cfg["poblacion"] = 150;
  } else {
    auto n = entero_de(pob, 20, 400);
    if (!n) return "La población tiene que ser un número.";
    cfg["poblacion"] = *n;
  }
  return std::nullopt;
}

}  // namespace servidor
