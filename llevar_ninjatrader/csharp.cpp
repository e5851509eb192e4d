// The rewrite of the MQL5 signal and filter code to C#. Only what differs
// between the two languages in that code changes: the math function names and
// the declarations of arrays.
#include <regex>

#include "llevar_metatrader/llevar_metatrader.hpp"
#include "llevar_ninjatrader/llevar_ninjatrader.hpp"

namespace llevar_ninjatrader {

namespace {

const std::regex MATH(R"(\bMath(Max|Min|Abs|Sqrt|Floor|Pow|Round|Ceil)\s*\()");
const std::regex DECL_VEC(R"(\bdouble\s+(\w+\s*\[\s*\](?:\s*,\s*\w+\s*\[\s*\])*)\s*;)");
const std::regex DECL_FIJO(R"(\bdouble\s+(\w+)\s*\[\s*(\d+)\s*\]\s*;)");

// Every match of `re` replaced by what `por` makes of it, left to right.
template <class F>
std::string cambiar(const std::string& texto, const std::regex& re, F por) {
  std::string out;
  auto desde = texto.cbegin();
  for (std::sregex_iterator it(texto.begin(), texto.end(), re), fin; it != fin; ++it) {
    out.append(desde, (*it)[0].first);
    out += por(*it);
    desde = (*it)[0].second;
  }
  out.append(desde, texto.cend());
  return out;
}

std::string recortar(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\n\r\f\v");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\n\r\f\v") - a + 1);
}

}  // namespace

std::optional<std::string> a_csharp(const std::optional<std::string>& cod) {
  if (!cod) return std::nullopt;
  std::string t = cambiar(*cod, MATH, [](const std::smatch& m) {
    return "Math." + (m[1] == "Ceil" ? std::string("Ceiling") : m[1].str()) + "(";
  });
  t = cambiar(t, DECL_VEC, [](const std::smatch& m) {
    std::string out = "double[] ";
    const std::string lista = m[1].str();
    size_t desde = 0;
    for (bool primero = true;; primero = false) {
      const size_t coma = lista.find(',', desde);
      const std::string pieza = lista.substr(desde, coma == std::string::npos ? std::string::npos : coma - desde);
      out += (primero ? "" : ", ") + recortar(pieza.substr(0, pieza.find('['))) + " = Arr()";
      if (coma == std::string::npos) break;
      desde = coma + 1;
    }
    return out + ";";
  });
  return cambiar(t, DECL_FIJO, [](const std::smatch& m) {
    return "double[] " + m[1].str() + " = new double[" + m[2].str() + "];";
  });
}

std::optional<std::string> senal(std::string_view fam, const Json& p) {
  return a_csharp(llevar_metatrader::senal(fam, p));
}

std::pair<std::optional<std::string>, std::optional<std::string>> filtro_completo(const Json& z, int j) {
  const auto c = llevar_metatrader::filtro_completo(z, j);
  std::optional<std::string> funcion;
  if (c.funcion && !c.funcion->empty()) {
    std::string t = *a_csharp(c.funcion);
    const std::string de = "bool FiltroSup", a = "public bool FiltroSup";
    for (size_t k = 0; (k = t.find(de, k)) != std::string::npos; k += a.size()) t.replace(k, de.size(), a);
    funcion = t;
  }
  return {a_csharp(c.sentencia), funcion};
}

}  // namespace llevar_ninjatrader
