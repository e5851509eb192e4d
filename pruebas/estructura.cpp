// The structural check of generated MQL5 and C# source.
#include "pruebas/estructura.hpp"

#include <cctype>
#include <cstdlib>
#include <map>
#include <regex>

#include "comun/comun.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

namespace pruebas {

namespace {

// Words followed by "(" that are statements or operators, not calls.
const std::set<std::string> PALABRAS = {"if",     "for",    "while",   "switch", "return", "sizeof", "catch",
                                        "lock",   "foreach", "using",  "typeof", "nameof", "default", "else",
                                        "new",    "base",   "this",    "do",     "operator", "checked", "unchecked"};

bool letra(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Skips a literal that starts at `k` with `comilla`; returns the index after it.
size_t fin_literal(const std::string& t, size_t k, char comilla, bool literal_csharp) {
  for (size_t j = k + 1; j < t.size(); ++j) {
    if (!literal_csharp && t[j] == '\\') {
      ++j;
      continue;
    }
    if (t[j] == comilla) {
      if (literal_csharp && j + 1 < t.size() && t[j + 1] == comilla) {
        ++j;
        continue;
      }
      return j + 1;
    }
  }
  return t.size();
}

// Removes preprocessor lines ("#property", "#include", "#define").
std::string sin_preprocesador(const std::string& t) {
  std::string out;
  size_t k = 0;
  while (k < t.size()) {
    size_t fin = t.find('\n', k);
    if (fin == std::string::npos) fin = t.size();
    const size_t a = t.find_first_not_of(" \t", k);
    if (a == std::string::npos || a >= fin || t[a] != '#') out.append(t, k, fin - k);
    out += '\n';
    k = fin + 1;
  }
  return out;
}

// The index of the bracket that closes the one at `k`, or npos.
size_t cierre(const std::string& t, size_t k) {
  int nivel = 0;
  for (size_t j = k; j < t.size(); ++j) {
    if (t[j] == '(') ++nivel;
    if (t[j] == ')' && --nivel == 0) return j;
  }
  return std::string::npos;
}

struct Llamada {
  std::string nombre;
  bool definicion;
};

// Every "name(" that is not a member access, a keyword or a constructor call.
std::vector<Llamada> llamadas(const std::string& t) {
  std::vector<Llamada> out;
  static const std::regex nombre(R"(([A-Za-z_]\w*)\s*\()");
  for (std::sregex_iterator it(t.begin(), t.end(), nombre), fin; it != fin; ++it) {
    const std::string n = (*it)[1].str();
    const size_t pos = static_cast<size_t>(it->position(1));
    if (PALABRAS.count(n)) continue;
    size_t antes = pos;
    while (antes > 0 && std::isspace(static_cast<unsigned char>(t[antes - 1]))) --antes;
    if (antes > 0 && t[antes - 1] == '.') continue;
    if (antes >= 3 && t.compare(antes - 3, 3, "new") == 0 && (antes == 3 || !letra(t[antes - 4]))) continue;
    const size_t cierra = cierre(t, static_cast<size_t>(it->position(0) + it->length(0) - 1));
    const size_t sigue = cierra == std::string::npos ? cierra : t.find_first_not_of(" \t\r\n", cierra + 1);
    out.push_back({n, sigue != std::string::npos && t[sigue] == '{'});
  }
  return out;
}

void balance(const std::string& t, std::vector<std::string>& fallos) {
  std::vector<char> pila;
  const std::string abre = "({[", cierra = ")}]";
  int linea = 1;
  for (char c : t) {
    if (c == '\n') ++linea;
    if (abre.find(c) != std::string::npos) pila.push_back(c);
    const size_t k = cierra.find(c);
    if (k == std::string::npos) continue;
    if (pila.empty() || pila.back() != abre[k]) {
      fallos.push_back("«" + std::string(1, c) + "» sin pareja en la línea " + std::to_string(linea));
      return;
    }
    pila.pop_back();
  }
  if (!pila.empty()) fallos.push_back(std::to_string(pila.size()) + " paréntesis o llaves sin cerrar");
}

}  // namespace

std::string sin_comentarios(const std::string& t) {
  std::string out;
  out.reserve(t.size());
  for (size_t k = 0; k < t.size();) {
    if (t.compare(k, 2, "//") == 0) {
      const size_t fin = t.find('\n', k);
      k = fin == std::string::npos ? t.size() : fin;
    } else if (t.compare(k, 2, "/*") == 0) {
      const size_t fin = t.find("*/", k + 2);
      for (size_t j = k; j < (fin == std::string::npos ? t.size() : fin); ++j)
        if (t[j] == '\n') out += '\n';
      k = fin == std::string::npos ? t.size() : fin + 2;
    } else if (t[k] == '"' || t[k] == '\'' || t.compare(k, 2, "@\"") == 0) {
      const bool arroba = t[k] == '@';
      const size_t ini = arroba ? k + 1 : k;
      const size_t fin = fin_literal(t, ini, t[ini], arroba);
      out += t[ini];
      out += t[ini];
      k = fin;
    } else {
      out += t[k++];
    }
  }
  return out;
}

std::vector<std::string> funciones_definidas(const std::string& codigo) {
  std::vector<std::string> out;
  for (const auto& ll : llamadas(sin_preprocesador(sin_comentarios(codigo))))
    if (ll.definicion) out.push_back(ll.nombre);
  return out;
}

std::vector<std::string> revisar_estructura(const std::string& codigo, const ReglasEstructura& reglas) {
  std::vector<std::string> fallos;
  const std::string limpio = sin_comentarios(codigo);
  const std::string t = sin_preprocesador(limpio);
  balance(t, fallos);
  if (const size_t k = codigo.find("{{"); k != std::string::npos)
    fallos.push_back("queda un marcador sin rellenar: " + codigo.substr(k, 30));

  std::map<std::string, int> definidas;
  std::set<std::string> llamadas_;
  for (const auto& ll : llamadas(t)) {
    if (ll.definicion)
      ++definidas[ll.nombre];
    else
      llamadas_.insert(ll.nombre);
  }
  for (const auto& [n, veces] : definidas)
    if (veces > 1) fallos.push_back("la función " + n + " está definida " + std::to_string(veces) + " veces");
  for (const auto& n : llamadas_)
    if (!definidas.count(n) && !reglas.permitidas.count(n)) fallos.push_back("se llama a " + n + " y nadie la define");

  if (!reglas.entrada.empty()) {
    const std::regex re(reglas.entrada);
    for (std::sregex_iterator it(t.begin(), t.end(), re), fin; it != fin; ++it) {
      const std::regex uso("\\b" + (*it)[1].str() + "\\b");
      const auto n = std::distance(std::sregex_iterator(limpio.begin(), limpio.end(), uso), std::sregex_iterator());
      if (n < 2) fallos.push_back("la entrada " + (*it)[1].str() + " no se usa");
    }
  }
  return fallos;
}

bool utf8_sin_bom(const std::string& texto) {
  return texto.rfind("\xEF\xBB\xBF", 0) != 0 && comun::utf8_valido(texto);
}

std::pair<std::string, std::string> dorado(const std::filesystem::path& ruta, const std::string& actual) {
  const std::string version = "Trivela " + std::string(rutas::VERSION);
  std::string texto = actual;
  for (size_t k; (k = texto.find(version)) != std::string::npos;) texto.replace(k, version.size(), "Trivela X.Y.Z");
  if (std::getenv("TRIVELA_ACTUALIZAR_DORADOS")) escribir(ruta, texto);
  return {leer(ruta), texto};
}

}  // namespace pruebas
