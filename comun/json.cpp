// JSON text exactly as Python's json module writes and reads it.
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "comun/comun.hpp"
#include "comun/latin1.hpp"

namespace comun {

namespace {

// Decodes one UTF-8 sequence at s[i]; returns the code point and advances i, or
// -1 on an invalid sequence (overlong, surrogate, out of range, truncated).
int32_t decodificar(std::string_view s, size_t& i) {
  // The caller must make sure that i is inside s. A failure returns before i is moved, so i still
  // points at the bad sequence.
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int n;
  int32_t cp;
  // The high bits of the first byte give n, the number of continuation bytes, and the rest start
  // the code point. For C3 A9, n is 1 and cp starts as 3; the loop then makes it (3 << 6) | 0x29 =
  // 0xE9.
  if ((b0 & 0xE0) == 0xC0) {
    n = 1;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 2;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 3;
    cp = b0 & 0x07;
  } else {
    // A continuation byte (80 to BF) or a byte from F8 up cannot start a sequence.
    return -1;
  }
  for (int k = 1; k <= n; ++k) {
    if (i + k >= s.size()) return -1;
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The smallest code point that needs n continuation bytes; a lower one was written overlong. C0
  // AF decodes to 0x2F, below 0x80, and is refused.
  static const int32_t minimo[] = {0, 0x80, 0x800, 0x10000};
  if (cp < minimo[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  i += n + 1;
  return cp;
}

void escape_u(std::string& out, uint32_t u) {
  static const char* hex = "0123456789abcdef";
  out += "\\u";
  out += hex[(u >> 12) & 0xF];
  out += hex[(u >> 8) & 0xF];
  out += hex[(u >> 4) & 0xF];
  out += hex[u & 0xF];
}

// True for a byte that stands for itself in a JSON text: printable ASCII
// other than the quote and the backslash.
bool llano(unsigned char b) { return b >= 0x20 && b < 0x7F && b != '"' && b != '\\'; }

// Appends s as a quoted JSON string, used for values and for object keys alike. With `ascii` the
// result is pure ASCII; without it, characters from U+007F up are copied as their own UTF-8 bytes.
void escribir_texto(std::string& out, std::string_view s, bool ascii) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    // Runs of plain bytes go out at once; anything else one code point at a time.
    size_t fin = i;
    while (fin < s.size() && llano(static_cast<unsigned char>(s[fin]))) ++fin;
    out.append(s.data() + i, fin - i);
    i = fin;
    if (i == s.size()) break;
    // decodificar moves i past the character, so its start is kept for copying the original bytes
    // below.
    size_t inicio = i;
    int32_t cp = decodificar(s, i);
    if (cp < 0) throw ValueError("text is not valid UTF-8");
    // Each `continue` here goes on with the while loop, so a character that has a short escape
    // skips the general rules after the switch.
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      default: break;
    }
    if (cp < 0x20) {
      escape_u(out, static_cast<uint32_t>(cp));
    } else if (!ascii || cp < 0x7F) {
      out.append(s.substr(inicio, i - inicio));
    } else if (cp < 0x10000) {
      escape_u(out, static_cast<uint32_t>(cp));
    } else {
      // Beyond U+FFFF a JSON escape needs a surrogate pair. For U+1F600, v is 0xF600: the top ten
      // bits 0x3D give D83D and the low ten bits 0x200 give DE00. Lector::texto joins the pair
      // again.
      uint32_t v = static_cast<uint32_t>(cp) - 0x10000;
      escape_u(out, 0xD800 | (v >> 10));
      escape_u(out, 0xDC00 | (v & 0x3FF));
    }
  }
  out += '"';
}

// Writes one value tree into `out`, recursing through valor, lista and objeto. It keeps a
// reference to the options, which must outlive it; dumps uses it only within one call.
class Escritor {
 public:
  explicit Escritor(const OpcionesJson& op) : op_(op) {}
  std::string out;

  // `nivel` is the depth of the value being written and matters only for indentation. The caller
  // has already written whatever goes before the value, so nothing here starts a line.
  void valor(const Json& v, int nivel) {
    switch (v.type()) {
      case Json::value_t::null: out += "null"; break;
      case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
      case Json::value_t::number_integer: out += std::to_string(v.get<int64_t>()); break;
      // Unsigned values have a branch of their own because one above the int64 maximum would come
      // out wrong if read as int64_t.
      case Json::value_t::number_unsigned: out += std::to_string(v.get<uint64_t>()); break;
      case Json::value_t::number_float: real(v.get<double>()); break;
      case Json::value_t::string: escribir_texto(out, v.get_ref<const std::string&>(), op_.ensure_ascii); break;
      case Json::value_t::array: lista(v, nivel); break;
      case Json::value_t::object: objeto(v, nivel); break;
      default: throw TypeError("Object of this type is not JSON serializable");
    }
  }

 private:
  const OpcionesJson& op_;

  // Finite numbers go through py_repr, which keeps a ".0" on whole ones, so 2.0 is read back as a
  // double and not as an integer. NaN and the infinities have no form in standard JSON: they
  // become null on request, otherwise the words that Lector::valor accepts.
  void real(double x) {
    if (std::isnan(x)) {
      out += op_.nan_como_null ? "null" : "NaN";
    } else if (std::isinf(x)) {
      out += op_.nan_como_null ? "null" : (x > 0 ? "Infinity" : "-Infinity");
    } else {
      out += py_repr(x);
    }
  }

  // Called only when indent is zero or more, because a negative one would turn into a huge size_t.
  // An indent of 0 gives line breaks with no spaces.
  void salto(int nivel) {
    out += '\n';
    out.append(static_cast<size_t>(op_.indent) * static_cast<size_t>(nivel), ' ');
  }

  // Writes what goes before an element: a comma unless it is the first, then the line break when
  // indenting. The indented form uses a bare comma, and `sep_item` counts only in the one-line
  // form.
  void separador(bool primero, int nivel) {
    if (op_.indent >= 0) {
      if (!primero) out += ',';
      salto(nivel);
    } else if (!primero) {
      out += op_.sep_item;
    }
  }

  // An empty list stays "[]" even when indenting. Otherwise elements sit one level deeper and the
  // closing bracket returns to the list's own level: [1,2] with indent 2 gives "[", "  1,", "  2"
  // and "]" on four lines.
  void lista(const Json& v, int nivel) {
    if (v.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    bool primero = true;
    for (const auto& e : v) {
      separador(primero, nivel + 1);
      primero = false;
      valor(e, nivel + 1);
    }
    if (op_.indent >= 0) salto(nivel);
    out += ']';
  }

  void objeto(const Json& v, int nivel) {
    if (v.empty()) {
      out += "{}";
      return;
    }
    out += '{';
    bool primero = true;
    // Shared by the sorted and unsorted paths, so both write separators and keys the same way.
    // `primero` is captured by reference, which carries it from one member to the next.
    auto miembro = [&](const std::string& clave, const Json& val) {
      separador(primero, nivel + 1);
      primero = false;
      escribir_texto(out, clave, op_.ensure_ascii);
      out += op_.indent >= 0 ? std::string_view(": ") : op_.sep_clave;
      valor(val, nivel + 1);
    };
    if (op_.sort_keys) {
      // Only pointers are sorted, so no key or value is copied; they stay good because v is not
      // changed while it is written. Comparing UTF-8 bytes gives the same order as comparing code
      // points, which is how Python orders its strings.
      std::vector<std::pair<const std::string*, const Json*>> miembros;
      miembros.reserve(v.size());
      for (auto it = v.begin(); it != v.end(); ++it) miembros.emplace_back(&it.key(), &it.value());
      std::stable_sort(miembros.begin(), miembros.end(),
                       [](const auto& a, const auto& b) { return *a.first < *b.first; });
      for (const auto& [clave, val] : miembros) miembro(*clave, *val);
    } else {
      for (auto it = v.begin(); it != v.end(); ++it) miembro(it.key(), it.value());
    }
    if (op_.indent >= 0) salto(nivel);
    out += '}';
  }
};

// ---------------------------------------------------------------------------
class Lector {
 public:
  // The text is viewed, not copied, so it must stay alive until documento returns.
  explicit Lector(std::string_view s) : s_(s) {}

  // Reads one value that must fill the whole text, apart from blanks around it. Empty text fails
  // in valor with "Expecting value".
  Json documento() {
    // The mark is itself valid UTF-8, so it is looked for first to give its own message in place
    // of a vague "Expecting value".
    if (s_.size() >= 3 && s_.substr(0, 3) == "\xEF\xBB\xBF")
      fallo("Unexpected UTF-8 BOM (decode using utf-8-sig)");
    // Checking the whole text once here is what lets texto copy runs of bytes without decoding
    // them.
    if (!utf8_valido(s_)) fallo("text is not valid UTF-8");
    espacios();
    Json v = valor(0);
    espacios();
    if (p_ != s_.size()) fallo("Extra data");
    return v;
  }

 private:
  // The outermost value has depth 0 and each list or object adds one. The limit bounds the
  // recursion, so deeply nested text ends in an error and not in an exhausted call stack.
  static constexpr int PROFUNDIDAD_MAX = 512;
  std::string_view s_;
  size_t p_ = 0;

  [[noreturn]] void fallo(const std::string& que) const {
    throw ValueError(que + ": char " + std::to_string(p_));
  }

  void espacios() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\n' || s_[p_] == '\r')) ++p_;
  }

  // Moves p_ only on a match, so after a failed "-Infinity" the same minus sign can still be read
  // by numero. What follows the word is not looked at here: "nullx" passes this and fails later in
  // the caller.
  bool literal(std::string_view w) {
    if (s_.substr(p_, w.size()) == w) {
      p_ += w.size();
      return true;
    }
    return false;
  }

  // Chooses the reader by the first character, which must not be a blank: callers run espacios
  // first. Every reader leaves p_ just after its value.
  Json valor(int profundidad) {
    if (profundidad > PROFUNDIDAD_MAX) fallo("Nesting too deep");
    if (p_ >= s_.size()) fallo("Expecting value");
    char c = s_[p_];
    switch (c) {
      case '{': return objeto(profundidad);
      case '[': return lista(profundidad);
      case '"': return Json(texto());
      case 'n': if (literal("null")) return Json(nullptr); break;
      case 't': if (literal("true")) return Json(true); break;
      case 'f': if (literal("false")) return Json(false); break;
      case 'N': if (literal("NaN")) return Json(std::nan("")); break;
      case 'I': if (literal("Infinity")) return Json(HUGE_VAL); break;
      case '-':
        if (literal("-Infinity")) return Json(-HUGE_VAL);
        return numero();
      default:
        if (c >= '0' && c <= '9') return numero();
    }
    fallo("Expecting value");
  }

  // Takes the longest prefix that is a JSON number and leaves the rest to the caller. "012" yields
  // 0 and then fails on the "12" left over; "1." and "1e" stop after the 1 in the same way.
  Json numero() {
    size_t inicio = p_;
    if (s_[p_] == '-') ++p_;
    if (p_ >= s_.size() || !(s_[p_] >= '0' && s_[p_] <= '9')) {
      p_ = inicio;
      fallo("Expecting value");
    }
    if (s_[p_] == '0') {
      ++p_;
    } else {
      while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9') ++p_;
    }
    bool es_real = false;
    if (p_ + 1 < s_.size() && s_[p_] == '.' && s_[p_ + 1] >= '0' && s_[p_ + 1] <= '9') {
      es_real = true;
      p_ += 2;
      while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9') ++p_;
    }
    if (p_ < s_.size() && (s_[p_] == 'e' || s_[p_] == 'E')) {
      // q looks ahead while p_ stays put, so an "e" with no digits after it is not consumed.
      size_t q = p_ + 1;
      if (q < s_.size() && (s_[q] == '+' || s_[q] == '-')) ++q;
      if (q < s_.size() && s_[q] >= '0' && s_[q] <= '9') {
        es_real = true;
        p_ = q;
        while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9') ++p_;
      }
    }
    const char* a = s_.data() + inicio;
    const char* b = s_.data() + p_;
    // Without a fraction or exponent the number stays an integer: int64 is tried first, then
    // uint64 for values from 2^63 up to 2^64 - 1. So 1 is an integer while 1.0 and 1e0 are
    // doubles.
    if (!es_real) {
      int64_t i = 0;
      auto r = std::from_chars(a, b, i);
      if (r.ec == std::errc() && r.ptr == b) return Json(i);
      uint64_t u = 0;
      r = std::from_chars(a, b, u);
      if (r.ec == std::errc() && r.ptr == b) return Json(u);
      // Beyond 64 bits: kept as the nearest double.
    }
    double d = 0;
    auto r = std::from_chars(a, b, d);
    if (r.ec == std::errc::result_out_of_range) {
      d = std::strtod(std::string(a, b).c_str(), nullptr);  // inf or 0 as Python
    } else if (r.ec != std::errc() || r.ptr != b) {
      fallo("Expecting value");
    }
    return Json(d);
  }

  uint32_t hex4() {
    if (p_ + 4 > s_.size()) fallo("Invalid \\uXXXX escape");
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[p_ + k];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else fallo("Invalid \\uXXXX escape");
    }
    p_ += 4;
    return v;
  }

  // Starts on the opening quote and ends just after the closing one. Object keys and string values
  // are both read here, escapes already resolved.
  std::string texto() {
    ++p_;  // opening quote
    std::string out;
    while (true) {
      if (p_ >= s_.size()) fallo("Unterminated string");
      char c = s_[p_];
      if (c == '"') {
        ++p_;
        return out;
      }
      if (static_cast<unsigned char>(c) < 0x20) fallo("Invalid control character");
      if (c != '\\') {
        // The run up to the next quote, backslash or control character at once.
        size_t fin = p_ + 1;
        while (fin < s_.size() && s_[fin] != '"' && s_[fin] != '\\' && static_cast<unsigned char>(s_[fin]) >= 0x20)
          ++fin;
        out.append(s_.data() + p_, fin - p_);
        p_ = fin;
        continue;
      }
      ++p_;
      if (p_ >= s_.size()) fallo("Unterminated string");
      char e = s_[p_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t u = hex4();
          // A high surrogate counts only together with an escaped low one right after it. D83D and
          // DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          if (u >= 0xD800 && u <= 0xDBFF && p_ + 1 < s_.size() && s_[p_] == '\\' && s_[p_ + 1] == 'u') {
            size_t guardado = p_;
            p_ += 2;
            uint32_t bajo = hex4();
            if (bajo >= 0xDC00 && bajo <= 0xDFFF) {
              u = 0x10000 + ((u - 0xD800) << 10) + (bajo - 0xDC00);
            } else {
              // The second escape was no low surrogate, so p_ goes back to its backslash and the
              // next turn of the loop reads it as a character of its own.
              p_ = guardado;
            }
          }
          // A lone surrogate cannot be held in UTF-8: it becomes U+FFFD.
          if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
          anadir_utf8(out, u);
          break;
        }
        default: fallo("Invalid \\escape");
      }
    }
  }

  // A closing bracket is accepted at once only for an empty list. After a comma a value must
  // follow, so "[1,]" fails in valor.
  Json lista(int profundidad) {
    ++p_;
    Json v = Json::array();
    espacios();
    if (p_ < s_.size() && s_[p_] == ']') {
      ++p_;
      return v;
    }
    while (true) {
      espacios();
      v.push_back(valor(profundidad + 1));
      espacios();
      if (p_ < s_.size() && s_[p_] == ',') {
        ++p_;
        continue;
      }
      if (p_ < s_.size() && s_[p_] == ']') {
        ++p_;
        return v;
      }
      fallo("Expecting ',' delimiter");
    }
  }

  // The members are gathered first, on a stack shared by every level, and the
  // object built once at the end: an ordered object finds a key by a linear
  // search, so inserting member by member would be quadratic in a large map. A
  // repeated key keeps its first place and takes the last value, as Python's
  // dict does; past a few members the repeats are found through a hash index.
  Json objeto(int profundidad) {
    ++p_;
    espacios();
    if (p_ < s_.size() && s_[p_] == '}') {
      ++p_;
      return Json::object();
    }
    // This object's members are those from `base` up; the ones below belong to the objects around
    // it, which are still being read.
    const size_t base = miembros_.size();
    std::unordered_map<std::string, size_t> indice;
    while (true) {
      espacios();
      if (p_ >= s_.size() || s_[p_] != '"') fallo("Expecting property name enclosed in double quotes");
      std::string clave = texto();
      espacios();
      if (p_ >= s_.size() || s_[p_] != ':') fallo("Expecting ':' delimiter");
      ++p_;
      espacios();
      // Nested objects push on this same stack but take their members off before valor returns, so
      // everything from `base` up again belongs to this object.
      Json val = valor(profundidad + 1);
      // For a new key repetida may already have noted the position miembros_.size(), so the member
      // has to be pushed right there, with nothing else pushed in between.
      if (const std::optional<size_t> previo = repetida(base, indice, clave)) {
        miembros_[*previo].second = std::move(val);
      } else {
        miembros_.emplace_back(std::move(clave), std::move(val));
      }
      espacios();
      if (p_ < s_.size() && s_[p_] == ',') {
        ++p_;
        continue;
      }
      if (p_ < s_.size() && s_[p_] == '}') {
        ++p_;
        return construir(base);
      }
      fallo("Expecting ',' delimiter");
    }
  }

  // Below this many members a repeated key is looked for one by one.
  static constexpr size_t MIEMBROS_SIN_INDICE = 16;

  // The position of `clave` among the members of the object that starts at
  // `base`, if it is there. A new key is entered in `indice`, which holds
  // every key once the object has MIEMBROS_SIN_INDICE members.
  std::optional<size_t> repetida(size_t base, std::unordered_map<std::string, size_t>& indice,
                                 const std::string& clave) {
    const size_t n = miembros_.size() - base;
    if (n < MIEMBROS_SIN_INDICE) {
      for (size_t i = base; i < miembros_.size(); ++i)
        if (miembros_[i].first == clave) return i;
      // The new key will be the sixteenth, so the index is filled now: with 15 members held, those
      // go in along with the new key at its coming position. From the next key on, only the index
      // is asked.
      if (n + 1 == MIEMBROS_SIN_INDICE) {
        for (size_t i = base; i < miembros_.size(); ++i) indice.emplace(miembros_[i].first, i);
        indice.emplace(clave, miembros_.size());
      }
      return std::nullopt;
    }
    // emplace leaves an existing entry alone, so a repeated key gives back the position of its
    // first appearance.
    auto [it, nueva] = indice.emplace(clave, miembros_.size());
    if (nueva) return std::nullopt;
    return it->second;
  }

  // The object of the members from `base` up, taken off the stack.
  Json construir(size_t base) {
    Json v = Json::object();
    // Appending to the underlying container skips the key search of a normal insert. This is
    // correct only because repetida has already kept repeated keys out of the stack.
    auto& lista = static_cast<Json::object_t::Container&>(v.get_ref<Json::object_t&>());
    lista.reserve(miembros_.size() - base);
    for (size_t i = base; i < miembros_.size(); ++i)
      lista.emplace_back(std::move(miembros_[i].first), std::move(miembros_[i].second));
    // Drops the moved-from entries, so the enclosing object finds the stack as it was before this
    // one began.
    miembros_.resize(base);
    return v;
  }

  // The members of the objects being read, innermost last.
  std::vector<std::pair<std::string, Json>> miembros_;
};

}  // namespace

// decodificar moves i past each good sequence, so the loop ends exactly at the end of the text.
// Empty text is valid.
bool utf8_valido(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;  // ASCII, most of any text
    } else if (decodificar(s, i) < 0) {
      return false;
    }
  }
  return true;
}

// Keeps the first n characters, counted as code points and not bytes, so a multi-byte character is
// not split: "añb" cut to 2 gives "añ", three bytes. Text with n characters or fewer comes back
// whole.
std::string cortar(std::string_view utf8, size_t n) {
  size_t i = 0, cuenta = 0;
  while (i < utf8.size() && cuenta < n) {
    auto b = static_cast<unsigned char>(utf8[i]);
    // Lengths come from the first byte alone, without validation. A byte that cannot start a
    // sequence counts as one character, so the loop still advances.
    size_t largo = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    i = std::min(i + largo, utf8.size());
    ++cuenta;
  }
  return std::string(utf8.substr(0, i));
}

// Lowers A to Z and the capitals of the Latin-1 range, leaving every other character as it is.
// Each change is made in place, so the byte length stays the same.
std::string minusculas(std::string_view utf8) {
  std::string out(utf8);
  for (size_t i = 0; i < out.size(); ++i) {
    auto b = static_cast<unsigned char>(out[i]);
    if (b >= 'A' && b <= 'Z') {
      out[i] = static_cast<char>(b + 32);
    } else if (b == 0xC3 && i + 1 < out.size()) {
      // U+00C0..U+00DE are C3 80..C3 9E; their small forms are 0x20 above.
      auto c = static_cast<unsigned char>(out[i + 1]);
      // C3 97 is the multiplication sign, which sits among the capitals but has no small form. É,
      // C3 89, becomes C3 A9.
      if (c >= 0x80 && c <= 0x9E && c != 0x97) out[i + 1] = static_cast<char>(c + 0x20);
      // Steps over the second byte, which has been dealt with.
      ++i;
    }
  }
  return out;
}

// Throws without returning partial text when a string is not UTF-8 or a value has no JSON form.
std::string dumps(const Json& valor, const OpcionesJson& op) {
  Escritor e(op);
  e.valor(valor, 0);
  return std::move(e.out);
}

Json loads(std::string_view texto) { return Lector(texto).documento(); }

// Writes one to four bytes by the size of cp: U+00E9 gives C3 A9 and U+1F600 gives F0 9F 98 80. It
// does not check cp, so callers must keep surrogates and values above U+10FFFF out, as
// Lector::texto does.
void anadir_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace comun
