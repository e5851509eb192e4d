// Text rules of the templates: names, white space and ids in any script.
// Unicode case mapping and character categories come from ICU.
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <vector>

#include "fondeo/interno.hpp"

namespace fondeo::interno {

std::string nombre_de(std::string_view empresa, std::string_view programa, std::string_view cuenta) {
  std::string n(empresa);
  n += " \u00b7 ";
  n += programa;
  n += " \u00b7 ";
  n += cuenta;
  return n;
}

const Json* campo(const Json& r, std::string_view k) {
  if (!r.is_object()) return nullptr;
  auto it = r.find(k);
  return it == r.end() ? nullptr : &*it;
}

double numero(const Json& v, std::string_view k) {
  if (v.is_number() || v.is_boolean()) return comun::a_double(v);
  throw comun::TypeError("el campo '" + std::string(k) + "' de la plantilla no es un número");
}

namespace {

// Python's str.isspace(): the characters of bidirectional class WS, B or S, or
// of category Zs.
bool es_blanco(UChar32 c) {
  return (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x20) || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

// Python's str.isalnum(): a letter (L*), a number (N*) or a character with a
// numeric value.
bool es_alfanumerico(UChar32 c) {
  const int8_t t = u_charType(c);
  switch (t) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
  }
}

std::u16string a_utf16(std::string_view utf8) {
  std::u16string r(utf8.size() + 1, u'\0');
  int32_t largo = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strFromUTF8WithSub(r.data(), static_cast<int32_t>(r.size()), &largo, utf8.data(),
                       static_cast<int32_t>(utf8.size()), 0xfffd, nullptr, &err);
  if (U_FAILURE(err)) throw comun::ValueError("texto no convertible a UTF-16");
  r.resize(static_cast<size_t>(largo));
  return r;
}

std::u16string minusculas(const std::u16string& s) {
  // Full case mapping can lengthen the text ("İ" gives two characters).
  std::u16string r(s.size() * 3 + 1, u'\0');
  UErrorCode err = U_ZERO_ERROR;
  const int32_t largo = u_strToLower(r.data(), static_cast<int32_t>(r.size()), s.data(),
                                     static_cast<int32_t>(s.size()), "", &err);
  if (U_FAILURE(err)) throw comun::ValueError("texto no convertible a minúsculas");
  r.resize(static_cast<size_t>(largo));
  return r;
}

void anadir_utf8(std::string& out, UChar32 c) {
  char buf[U8_MAX_LENGTH];
  int32_t i = 0;
  UBool error = false;
  U8_APPEND(buf, i, U8_MAX_LENGTH, c, error);
  if (!error) out.append(buf, static_cast<size_t>(i));
}

}  // namespace

std::string sin_blancos(std::string_view utf8) {
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const int32_t n = static_cast<int32_t>(utf8.size());
  int32_t ini = 0;
  while (ini < n) {
    int32_t i = ini;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (!es_blanco(c)) break;
    ini = i;
  }
  int32_t fin = n;
  while (fin > ini) {
    int32_t i = fin;
    UChar32 c;
    U8_PREV(s, 0, i, c);
    if (!es_blanco(c)) break;
    fin = i;
  }
  return std::string(utf8.substr(static_cast<size_t>(ini), static_cast<size_t>(fin - ini)));
}

std::string id_limpio(std::string_view utf8, size_t largo) {
  const std::u16string bajo = minusculas(a_utf16(utf8));
  std::string r;
  size_t cuenta = 0;
  for (int32_t i = 0, n = static_cast<int32_t>(bajo.size()); i < n && cuenta < largo;) {
    UChar32 c;
    U16_NEXT(bajo.data(), i, n, c);
    if (c == '_' || c == '.' || es_alfanumerico(c)) {
      anadir_utf8(r, c);
      ++cuenta;
    }
  }
  return r;
}

}  // namespace fondeo::interno
