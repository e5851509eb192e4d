// Numbers and values as Python shows and converts them; errors with a kind.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <system_error>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "comun/comun.hpp"
#include "comun/enteros.hpp"

namespace comun {

// Converts between Json values, numbers and text by Python's rules, labels errors with Python's
// exception names, and adds clock and statistics helpers. For display, py_str writes scalars and
// passes lists and objects to py_repr_valor, which quotes strings through repr_texto and returns
// to py_str for the scalars inside; doubles end in py_repr. For reading, py_int and py_float trim
// the text with recortar, drop underscores with quitar_guiones and then parse it. Doubles become
// integers through a_int64, which checks the range before the cast. Nothing here keeps state
// between calls.
ErrorPy ValueError(const std::string& m) { return ErrorPy("ValueError", m); }
ErrorPy TypeError(const std::string& m) { return ErrorPy("TypeError", m); }
// The key is put between single quotes because Python shows a KeyError as the repr of the key.
ErrorPy KeyError(const std::string& clave) { return ErrorPy("KeyError", "'" + clave + "'"); }
ErrorPy IndexError(const std::string& m) { return ErrorPy("IndexError", m); }
ErrorPy ZeroDivisionError(const std::string& m) { return ErrorPy("ZeroDivisionError", m); }

// Looks up d[k] and fails with the messages Python gives for the same mistake. The result refers
// into d, so it lasts only while d exists and is unchanged.
const Json& campo(const Json& d, std::string_view k) {
  if (!d.is_object()) {
    if (d.is_array()) throw TypeError("list indices must be integers or slices, not str");
    if (d.is_string()) throw TypeError("string indices must be integers, not 'str'");
    // The integer kinds have no test of their own and end in "int".
    const char* t = d.is_null() ? "NoneType" : d.is_boolean() ? "bool" : d.is_number_float() ? "float" : "int";
    throw TypeError(std::string("'") + t + "' object is not subscriptable");
  }
  auto it = d.find(k);
  if (it == d.end()) throw KeyError(std::string(k));
  return *it;
}

// Turns a caught exception into "Kind: message". ErrorPy is tested first so that its own kind is
// kept; standard exceptions are then mapped to the nearest Python name, and the rest are plain
// "Error".
std::string texto_error(const std::exception& e) {
  if (auto p = dynamic_cast<const ErrorPy*>(&e)) return p->tipo() + ": " + p->what();
  if (dynamic_cast<const std::system_error*>(&e) || dynamic_cast<const fs::filesystem_error*>(&e))
    return std::string("OSError: ") + e.what();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "MemoryError: sin memoria";
  if (dynamic_cast<const std::out_of_range*>(&e)) return std::string("IndexError: ") + e.what();
  if (dynamic_cast<const std::invalid_argument*>(&e)) return std::string("ValueError: ") + e.what();
  return std::string("Error: ") + e.what();
}

// Gives the shortest text that reads back as the same double, laid out as Python does. The digits
// and the exponent are taken apart first, then put together in plain or exponent form.
std::string py_repr(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  // Shortest round-trip digits in scientific form: [-]d[.ddd]e[+-]XX
  char buf[64];
  // With no precision given, to_chars picks the fewest digits that still round-trip. 1234.5 comes
  // out as "1.2345e+03", that is digits 12345 and exponent 3.
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  bool negativo = !s.empty() && s[0] == '-';
  if (negativo) s.remove_prefix(1);
  size_t e = s.find('e');
  std::string digitos;
  for (char c : s.substr(0, e))
    if (c != '.') digitos += c;
  int exp = 0;
  // from_chars takes a minus sign but not a plus, so the plus is stepped over.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp);
  std::string out = negativo ? "-" : "";
  // Python's limits for plain notation: 0.0001 and 1e15 are written out, while 0.00001 and 1e16
  // get an exponent.
  if (exp >= -4 && exp < 16) {
    if (exp < 0) {
      out += "0.";
      // For 0.0015 the digits are 15 and the exponent -3, so two zeros go in before them.
      out.append(static_cast<size_t>(-exp - 1), '0');
      out += digitos;
    } else if (static_cast<size_t>(exp) + 1 >= digitos.size()) {
      // All the digits lie before the point: 1500.0 has digits 15 and exponent 3, so two zeros are
      // added and ".0" marks it as a float.
      out += digitos;
      out.append(static_cast<size_t>(exp) + 1 - digitos.size(), '0');
      out += ".0";
    } else {
      // The point falls inside the digits: 12345 with exponent 3 is split after four of them,
      // giving 1234.5.
      out += digitos.substr(0, static_cast<size_t>(exp) + 1);
      out += '.';
      out += digitos.substr(static_cast<size_t>(exp) + 1);
    }
  } else {
    out += digitos[0];
    if (digitos.size() > 1) {
      out += '.';
      out += digitos.substr(1);
    }
    char ex[16];
    // The exponent has a sign and at least two digits, so 1.5e-7 is shown as 1.5e-07.
    std::snprintf(ex, sizeof ex, "e%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
    out += ex;
  }
  return out;
}

namespace {

// Python's str.isprintable() for one code point beyond ASCII: false for the
// categories Cc, Cf, Cs, Co, Cn, Zl, Zp and Zs.
bool imprimible(UChar32 c) {
  // The categories come from the Unicode tables of the ICU library in use, so a character
  // unassigned in one release may count as printable with a later one.
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

// repr() of a text: the quote Python picks, a backslash before a backslash and
// before that quote, \t \n \r, and \xNN, \uNNNN or \UNNNNNNNN for every other
// character that is not printable. Bytes that are not UTF-8 are kept.
std::string repr_texto(const std::string& s) {
  // Double quotes are used only when the text has a single quote and no double one, as in "it's".
  // With both kinds present, single quotes are used and the inner ones are escaped.
  const char q = (s.find('\'') != std::string::npos && s.find('"') == std::string::npos) ? '"' : '\'';
  std::string out(1, q);
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t n = static_cast<int32_t>(s.size());
  for (int32_t k = 0; k < n;) {
    const int32_t inicio = k;
    UChar32 c;
    // Moves k past one character and sets c below zero for an ill-formed sequence. `inicio` keeps
    // the start, so the original bytes can be copied either way.
    U8_NEXT(p, k, n, c);
    char b[16];
    if (c == '\\') out += "\\\\";
    else if (c == q) { out += '\\'; out += q; }
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0) out.append(s, static_cast<size_t>(inicio), static_cast<size_t>(k - inicio));
    else if (c < 0x20 || c == 0x7F || (c >= 0x80 && !imprimible(c))) {
      std::snprintf(b, sizeof b, c < 0x100 ? "\\x%02x" : c < 0x10000 ? "\\u%04x" : "\\U%08x", static_cast<unsigned>(c));
      out += b;
    } else out.append(s, static_cast<size_t>(inicio), static_cast<size_t>(k - inicio));
  }
  out += q;
  return out;
}

// Strings inside a list or object are quoted, unlike a lone string in py_str: ["a", true, null] is
// shown as ['a', True, None].
std::string py_repr_valor(const Json& v) {
  if (v.is_string()) return repr_texto(v.get_ref<const std::string&>());
  if (v.is_array()) {
    std::string out = "[";
    bool primero = true;
    for (const auto& e : v) {
      if (!primero) out += ", ";
      primero = false;
      out += py_repr_valor(e);
    }
    return out + "]";
  }
  if (v.is_object()) {
    std::string out = "{";
    bool primero = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!primero) out += ", ";
      primero = false;
      out += repr_texto(it.key()) + ": " + py_repr_valor(it.value());
    }
    return out + "}";
  }
  return py_str(v);
}
}  // namespace

// Works like Python's str(): a string comes back bare, without quotes or escapes.
std::string py_str(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "None";
    case Json::value_t::boolean: return v.get<bool>() ? "True" : "False";
    case Json::value_t::number_integer: return std::to_string(v.get<int64_t>());
    case Json::value_t::number_unsigned: return std::to_string(v.get<uint64_t>());
    case Json::value_t::number_float: return py_repr(v.get<double>());
    case Json::value_t::string: return v.get<std::string>();
    default: return py_repr_valor(v);
  }
}

// Six significant digits at most, with trailing zeros dropped: 0.5 gives "0.5" and 1234567 gives
// "1.23457e+06".
std::string formato_g(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", x);
  return buf;
}

// Rounds through decimal text, so the exact stored value decides. 2.675 is held slightly below
// that number, and two decimals give 2.67. NaN and the infinities come back as they are.
double py_round(double x, int n) {
  if (!std::isfinite(x)) return x;
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", n, x);
  return std::strtod(buf, nullptr);
}

double py_round(double x) { return std::nearbyint(x); }

// Scales, rounds and scales back as NumPy does, which can differ from py_round: 2.675 * 100 comes
// out as exactly 267.5, so the result is 2.68 and not 2.67. The two are not interchangeable.
double np_round(double x, int n) {
  double f = std::pow(10.0, n);
  return std::nearbyint(x * f) / f;
}

// Zero, null, false and anything empty are false. Text is judged by length alone, so "0" and
// "False" are true.
bool py_truthy(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return false;
    case Json::value_t::boolean: return v.get<bool>();
    case Json::value_t::number_integer: return v.get<int64_t>() != 0;
    case Json::value_t::number_unsigned: return v.get<uint64_t>() != 0;
    case Json::value_t::number_float: return v.get<double>() != 0.0;  // NaN is true
    case Json::value_t::string: return !v.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object: return !v.empty();
    default: return true;
  }
}

// A boolean is not a number here, although in Python bool is a kind of int; a_double accepts both.
bool es_numero(const Json& v) { return v.is_number(); }

// Text is refused even when it spells a number; py_float is the function that parses it.
double a_double(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  throw TypeError("must be real number, not " + std::string(v.type_name()));
}

namespace {
// Returns a view into t without copying, so the text behind it must outlive the result. Only ASCII
// blanks are trimmed, and text made of nothing else becomes empty.
std::string_view recortar(std::string_view t) {
  auto es_blanco = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!t.empty() && es_blanco(t.front())) t.remove_prefix(1);
  while (!t.empty() && es_blanco(t.back())) t.remove_suffix(1);
  return t;
}
// Python allows single underscores between digits; they are dropped here.
bool quitar_guiones(std::string_view t, std::string& out) {
  // Clears what an earlier call left. After a false return `out` may hold part of the text and
  // must not be used.
  out.clear();
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '_') {
      // Neighbours are checked in the original text, so "1_000" passes as 1000 while "_1", "1_"
      // and "1__0" are refused.
      if (i == 0 || i + 1 >= t.size() || !std::isdigit(static_cast<unsigned char>(t[i - 1])) ||
          !std::isdigit(static_cast<unsigned char>(t[i + 1])))
        return false;
      continue;
    }
    out += t[i];
  }
  return true;
}
}  // namespace

std::optional<int64_t> a_int64(double x) {
  // NaN has to be stopped here, since both range comparisons below would be false for it and let
  // it through to the cast.
  if (!std::isfinite(x)) return std::nullopt;
  double t = std::trunc(x);
  // 2^63 is exact as a double; every double below it and at or above -2^63 fits.
  if (t >= 9223372036854775808.0 || t < -9223372036854775808.0) return std::nullopt;
  return static_cast<int64_t>(t);
}

std::optional<int64_t> a_int64_acotado(double x, int64_t lo, int64_t hi) {
  // NaN would pass both comparisons below and leave a_int64 with no value to dereference.
  if (std::isnan(x)) return std::nullopt;
  // Compared as doubles first, so the conversion only ever sees a value in range.
  if (x >= static_cast<double>(hi)) return hi;
  if (x <= static_cast<double>(lo)) return lo;
  // x is now strictly between the two limits as doubles, hence within int64, so a_int64 has a
  // value. With limits 0 and 10, 3.9 gives 3 and 10.7 has already returned 10.
  return std::clamp(*a_int64(x), lo, hi);
}

// Converts as Python's int() does, but only within int64: booleans give 0 or 1, doubles lose their
// fraction, and text must be a whole decimal number.
int64_t py_int(const Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_integer()) {
    // is_number_integer is true for unsigned values too, so those above the int64 maximum are
    // stopped before get<int64_t> could change them.
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
      throw ValueError("integer out of range");
    return v.get<int64_t>();
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // a_int64 gives nullopt for NaN and infinity alike. They are told apart first because Python
    // raises a different error for each.
    if (std::isnan(d)) throw ValueError("cannot convert float NaN to integer");
    if (std::isinf(d)) throw ErrorPy("OverflowError", "cannot convert float infinity to integer");
    auto n = a_int64(d);
    if (!n) throw ValueError("integer out of range");
    return *n;
  }
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    std::string_view t = recortar(s);
    std::string limpio;
    bool negativo = false;
    // One sign at most is taken off, and what is left must be digits: " -1_000 " gives -1000,
    // while "+-5" and "3.5" are refused.
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
      negativo = t[0] == '-';
      t.remove_prefix(1);
    }
    int64_t n = 0;
    // all_of is true for an empty range, so empty text has to be ruled out separately.
    if (!t.empty() && quitar_guiones(t, limpio) && !limpio.empty() &&
        std::all_of(limpio.begin(), limpio.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      auto r = std::from_chars(limpio.data(), limpio.data() + limpio.size(), n);
      if (r.ec == std::errc()) return negativo ? -n : n;
    }
    throw ValueError("invalid literal for int() with base 10: " + repr_texto(s));
  }
  std::string tipo = v.is_null() ? "NoneType" : v.is_array() ? "list" : v.is_object() ? "dict" : v.type_name();
  throw TypeError("int() argument must be a string, a bytes-like object or a real number, not '" + tipo + "'");
}

// Reads text as Python's float() does: " 1_0.5 " gives 10.5, and from_chars also knows "inf" and
// "nan" in either case. The sign is handled by hand because from_chars refuses a plus.
double py_float(std::string_view texto) {
  std::string_view t = recortar(texto);
  std::string limpio;
  bool negativo = false;
  std::string_view cuerpo = t;
  if (!cuerpo.empty() && (cuerpo[0] == '+' || cuerpo[0] == '-')) {
    negativo = cuerpo[0] == '-';
    cuerpo.remove_prefix(1);
  }
  double d = 0;
  // A second sign is refused here, since from_chars would accept the minus in "+-1".
  if (!cuerpo.empty() && cuerpo[0] != '+' && cuerpo[0] != '-' && quitar_guiones(cuerpo, limpio) &&
      limpio.find_first_of("xXpP") == std::string::npos) {
    auto r = std::from_chars(limpio.data(), limpio.data() + limpio.size(), d);
    // The number must reach the end of the text, so "1.5abc" is an error and not 1.5.
    if (r.ptr == limpio.data() + limpio.size() &&
        (r.ec == std::errc() || r.ec == std::errc::result_out_of_range)) {
      // from_chars leaves d untouched when the value is out of range, so strtod supplies it: 1e999
      // becomes infinity.
      if (r.ec == std::errc::result_out_of_range) d = std::strtod(limpio.c_str(), nullptr);
      return negativo ? -d : d;
    }
  }
  // Shows the text as it was given, before trimming, with Python's quoting.
  throw ValueError("could not convert string to float: " + py_repr_valor(Json(std::string(texto))));
}

// C++ division truncates toward zero, so the quotient is lowered by one when there is a remainder
// and the signs differ: -7 / 2 gives -3 and becomes -4. b must not be zero.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// The result takes the sign of b, so -7 by 2 gives 1. It matches floor_div: floor_div(a, b) * b +
// floor_mod(a, b) is a again. b must not be zero.
int64_t floor_mod(int64_t a, int64_t b) {
  int64_t r = a % b;
  if (r != 0 && ((r < 0) != (b < 0))) r += b;
  return r;
}

// Seconds since the Unix epoch with their fraction. This is the wall clock, which can jump when
// the system time is set.
double ahora() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::string hora_local(const char* formato, double segundos) {
  // floor and not a plain cast, so a moment before the epoch goes to the second it lies in: -0.5
  // gives -1, where a cast would give 0.
  time_t t = static_cast<time_t>(std::floor(segundos));
  tm local{};
  localtime_r(&t, &local);
  char buf[256];
  // strftime returns 0 when the result does not fit in the buffer, and the text is then empty.
  size_t n = std::strftime(buf, sizeof buf, formato, &local);
  return std::string(buf, n);
}

std::string hora_local(const char* formato) { return hora_local(formato, ahora()); }

// Interpolates linearly between the two nearest sorted values. For 10, 20, 30, 40 and q = 25, idx
// is 0.75 and the result 17.5. v is taken by value, so sorting leaves the caller's list in its
// order.
double percentil(std::vector<double> v, double q) {
  if (v.empty()) throw IndexError("percentile of an empty list");
  std::sort(v.begin(), v.end());
  double idx = (static_cast<double>(v.size()) - 1.0) * (q / 100.0);
  double bajo = std::floor(idx);
  size_t i = static_cast<size_t>(bajo);
  // There is no upper neighbour at q = 100 or in a list of one, and the largest value is the
  // answer.
  if (i + 1 >= v.size()) return v.back();
  double t = idx - bajo;
  double a = v[i], b = v[i + 1];
  // NumPy's interpolation form, kept for bit-identical results.
  double d = b - a;
  return t >= 0.5 ? b - d * (1.0 - t) : a + d * t;
}

// Sums while gathering in c what each addition rounds away. For 1e16, 1, -1e16 a plain sum gives
// 0, but c keeps the lost 1 and the result is 1.
double suma_compensada(const std::vector<double>& v) {
  double s = 0, c = 0;
  for (double x : v) {
    const double t = s + x;
    // The lost part is exact only when worked out from the larger operand, hence the choice. These
    // steps must not be simplified by algebra, which would make them zero.
    c += std::fabs(s) >= std::fabs(x) ? (s - t) + x : (x - t) + s;
    s = t;
  }
  return s + c;
}

// Pearson's correlation over the first n pairs; the extra values of a longer list are ignored.
// With fewer than two pairs there is no answer and it gives NaN.
double correlacion(const std::vector<double>& a, const std::vector<double>& b) {
  size_t n = std::min(a.size(), b.size());
  if (n < 2) return std::nan("");
  double ma = 0, mb = 0;
  for (size_t i = 0; i < n; ++i) {
    ma += a[i];
    mb += b[i];
  }
  ma /= static_cast<double>(n);
  mb /= static_cast<double>(n);
  double sab = 0, saa = 0, sbb = 0;
  for (size_t i = 0; i < n; ++i) {
    double da = a[i] - ma, db = b[i] - mb;
    sab += da * db;
    saa += da * da;
    sbb += db * db;
  }
  // A constant series has no spread, so the division would be by zero; NaN says that no
  // correlation exists.
  if (saa == 0 || sbb == 0) return std::nan("");
  double r = sab / std::sqrt(saa * sbb);
  // Rounding can push a perfect correlation slightly past 1 or -1.
  return std::clamp(r, -1.0, 1.0);
}

}  // namespace comun
