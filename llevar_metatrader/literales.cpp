// Number literals of the generated code and the exporter's small tables.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "llevar_metatrader/interno.hpp"
#include "llevar_metatrader/llevar_metatrader.hpp"

namespace llevar_metatrader {

namespace interno {

double numero(const comun::Json& x) {
  double v = 0;
  if (x.is_string()) {
    const auto& s = x.get_ref<const std::string&>();
    try {
      v = comun::py_float(s);
    } catch (const comun::ErrorPy&) {
      throw comun::ValueError("«" + s + "» no es un número");
    }
  } else if (x.is_number() || x.is_boolean()) {
    v = comun::a_double(x);
  } else {
    throw comun::TypeError("se esperaba un número en lugar de " + comun::py_str(x));
  }
  if (!std::isfinite(v)) throw comun::ValueError(comun::py_repr(v) + " no es un número finito");
  return v;
}

int64_t truncado(const comun::Json& x) {
  double v = std::trunc(numero(x));
  if (v >= 9.2233720368547758e18 || v < -9.2233720368547758e18)
    throw comun::ValueError(comun::py_repr(v) + " está fuera de rango");
  return static_cast<int64_t>(v);
}

}  // namespace interno

namespace {
// All the decimal digits of a whole double, without exponent ("-0" never).
std::string digitos_enteros(double v) {
  if (v == 0) return "0";
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 0);
  return std::string(buf, r.ptr);
}
}  // namespace

std::string f(const Json& x) {
  const double v = interno::numero(x);
  if (v == std::trunc(v)) return digitos_enteros(v) + ".0";
  return comun::py_repr(v);
}

std::string _i(const Json& x) { return digitos_enteros(std::nearbyint(interno::numero(x))); }

std::optional<int> segundos_tf(std::string_view tf) {
  for (const auto& s : SEG_TF)
    if (s.tf == tf) return s.segundos;
  return std::nullopt;
}

bool en_biblioteca(std::string_view nombre) {
  return std::any_of(NOMBRES_BIBLIOTECA.begin(), NOMBRES_BIBLIOTECA.end(),
                     [&](const NombreBiblioteca& n) { return n.nombre == nombre; });
}

}  // namespace llevar_metatrader
