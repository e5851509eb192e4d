// Kind-keeping arithmetic and checked reads of genome values.
#include "generador/genoma/valores.hpp"

namespace generador::valores {

const char* tipo(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "NoneType";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "int";
    case Json::value_t::number_float: return "float";
    case Json::value_t::string: return "str";
    case Json::value_t::array: return "list";
    case Json::value_t::object: return "dict";
    default: return "object";
  }
}

double numero(const Json& v, const char* operacion) {
  if (v.is_number() || v.is_boolean()) return comun::a_double(v);
  throw comun::TypeError(std::string("unsupported operand type for ") + operacion + ": '" + tipo(v) + "'");
}

double flotante(const Json& v) {
  if (v.is_string()) return comun::py_float(v.get_ref<const std::string&>());
  if (v.is_number() || v.is_boolean()) return comun::a_double(v);
  throw comun::TypeError(std::string("float() argument must be a string or a real number, not '") + tipo(v) + "'");
}

namespace {
bool entero(const Json& v) { return v.is_number_integer() || v.is_boolean(); }
int64_t como_entero(const Json& v) { return v.is_boolean() ? (v.get<bool>() ? 1 : 0) : v.get<int64_t>(); }
}  // namespace

Json sumar(const Json& v, int64_t k) {
  if (entero(v)) return como_entero(v) + k;
  return numero(v, "+") + static_cast<double>(k);
}

Json restar_de(int64_t k, const Json& v) {
  if (entero(v)) return k - como_entero(v);
  return static_cast<double>(k) - numero(v, "-");
}

const Json& elemento(const Json& x, size_t i) {
  if (!x.is_array()) throw comun::TypeError(std::string("'") + tipo(x) + "' object is not subscriptable");
  if (i >= x.size()) throw comun::IndexError("list index out of range");
  return x[i];
}

const Json& lista(const Json& v) {
  if (!v.is_array()) throw comun::TypeError(std::string("'") + tipo(v) + "' object is not iterable");
  return v;
}

const Json& elegir(comun::Azar& g, const Json& l) { return lista(l)[g.indice(l.size())]; }

size_t posicion(const Json& v, size_t n, bool truncar) {
  int64_t i;
  if (entero(v)) {
    i = como_entero(v);
  } else if (truncar) {
    i = comun::py_int(v);
  } else {
    throw comun::TypeError(std::string("list indices must be integers or slices, not ") + tipo(v));
  }
  if (i < 0 || static_cast<uint64_t>(i) >= n) throw comun::IndexError("list index out of range");
  return static_cast<size_t>(i);
}

}  // namespace generador::valores
