// The notation shared by the rules of the signal catalogue.

#include "generador/evaluacion/senales.hpp"

#include <climits>
#include <string>

#include "generador/evaluacion/indicadores_compartidos.hpp"

namespace generador {

using comun::Json;
using motor::Mascara;

namespace {

const Json& parametro(const Json& p, std::size_t k) {
  if (!p.is_array()) throw comun::TypeError(std::string("signal parameters must be a list, not ") + p.type_name());
  if (k >= p.size()) throw comun::IndexError("list index out of range");
  return p[k];
}

template <class T>
Mascara giro(std::span<const T> x, int lado) {
  Mascara r(x.size(), 0);
  if (es_compra(lado))
    for (std::size_t i = 1; i < x.size(); ++i) r[i] = x[i] > 0 && x[i - 1] <= 0;
  else
    for (std::size_t i = 1; i < x.size(); ++i) r[i] = x[i] < 0 && x[i - 1] >= 0;
  return r;
}

}  // namespace

double par(const Json& p, std::size_t k) { return comun::a_double(parametro(p, k)); }

int entero(const Json& p, std::size_t k) {
  const std::int64_t v = comun::py_int(parametro(p, k));
  if (v > INT_MAX || v < INT_MIN) throw comun::ErrorPy("OverflowError", "Python int too large to convert to C int");
  return static_cast<int>(v);
}

Mascara del_motor(const motor::Datos& D, std::string_view fam, const Json& p, int lado) {
  const motor::Lados lados = es_compra(lado) ? motor::Lados::compra : motor::Lados::venta;
  motor::Senales s = motor::senales(D, fam, p, compartidos::del_motor(), lados);
  return es_compra(lado) ? std::move(s.compra) : std::move(s.venta);
}

Mascara cruce(VistaSerie a, VistaSerie b, int lado) { return es_compra(lado) ? cruza(a, b) : cruza(b, a); }
Mascara cruce(VistaSerie a, double b, int lado) { return es_compra(lado) ? cruza(a, b) : cruza(b, a); }

Mascara sale_de_zona(VistaSerie x, double bajo, double alto, int lado) {
  Mascara r(x.size(), 0);
  if (es_compra(lado))
    for (std::size_t i = 1; i < x.size(); ++i) r[i] = x[i - 1] < bajo && x[i] >= bajo;
  else
    for (std::size_t i = 1; i < x.size(); ++i) r[i] = x[i - 1] > alto && x[i] <= alto;
  return r;
}

Mascara gira(VistaSerie x, int lado) { return giro(x, lado); }
Mascara gira(std::span<const std::int8_t> x, int lado) { return giro(x, lado); }

Mascara comienzos(const Mascara& al) {
  Mascara r(al.size(), 0);
  std::uint8_t antes = 0;
  for (std::size_t i = 0; i < al.size(); ++i) {
    r[i] = al[i] && !antes;
    antes = al[i];
  }
  return r;
}

}  // namespace generador
