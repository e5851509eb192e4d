// The structural check of MQL5 source text.
#include "pruebas/mql5.hpp"

#include <cctype>
#include <map>
#include <set>

namespace pruebas {

namespace {

// MQL5 built-ins the checked files may call, and the words before "(" that are no call.
const std::set<std::string_view> INTERNOS = {
    "Alert", "ArrayResize", "ArraySize", "ArraySetAsSeries", "ArrayInitialize", "ArrayCopy", "ArrayFree",
    "AccountInfoString", "AccountInfoDouble", "AccountInfoInteger", "Bars", "Comment", "CopyRates", "CopyTime",
    "CopyOpen", "CopyHigh", "CopyLow", "CopyClose", "CopyTickVolume", "DoubleToString", "FileClose", "FileDelete",
    "FileIsExist", "FileMove", "FileOpen", "FileWriteString", "FolderCreate", "GetLastError", "IntegerToString",
    "IsStopped", "MathAbs", "MathMax", "MathMin", "MathRound", "MathFloor", "MathCeil", "MathSqrt", "MathLog",
    "MathPow", "MathIsValidNumber", "NormalizeDouble", "PeriodSeconds", "Print", "PrintFormat", "ResetLastError",
    "SeriesInfoInteger", "Sleep", "StringFind", "StringFormat", "StringGetCharacter", "StringLen", "StringReplace",
    "StringSetCharacter", "StringSplit", "StringSubstr", "StringToLower", "StringToUpper", "StringTrimLeft",
    "StringTrimRight", "SymbolInfoDouble", "SymbolInfoInteger", "SymbolInfoString", "SymbolName", "SymbolSelect",
    "SymbolsTotal", "TerminalInfoString", "TimeCurrent", "TimeGMT", "TimeToString", "TimeToStruct",
    "TimeTradeServer", "StructToTime", "iTime", "iBars",
    // casts and statements
    "bool", "char", "uchar", "short", "ushort", "int", "uint", "long", "ulong", "double", "float", "string",
    "datetime", "color", "if", "for", "while", "switch", "return", "sizeof", "else", "do", "case"};

// The text with comments, strings and characters blanked out (line ends
// kept), and preprocessor lines dropped.
std::string sin_literales(std::string_view s) {
  std::string r(s);
  size_t i = 0;
  bool inicio_linea = true;
  while (i < r.size()) {
    char c = r[i];
    if (inicio_linea && c == '#') {
      while (i < r.size() && r[i] != '\n') r[i++] = ' ';
      continue;
    }
    if (c != ' ' && c != '\t') inicio_linea = c == '\n';
    if (c == '/' && i + 1 < r.size() && r[i + 1] == '/') {
      while (i < r.size() && r[i] != '\n') r[i++] = ' ';
    } else if (c == '/' && i + 1 < r.size() && r[i + 1] == '*') {
      size_t fin = r.find("*/", i + 2);
      fin = fin == std::string::npos ? r.size() : fin + 2;
      for (; i < fin; ++i)
        if (r[i] != '\n') r[i] = ' ';
    } else if (c == '"' || c == '\'') {
      r[i++] = ' ';
      while (i < r.size() && r[i] != c && r[i] != '\n') {
        if (r[i] == '\\' && i + 1 < r.size()) r[i++] = ' ';
        r[i++] = ' ';
      }
      if (i < r.size() && r[i] == c) r[i++] = ' ';
    } else {
      ++i;
    }
  }
  return r;
}

struct Token {
  std::string texto;
  bool nombre = false;
};

std::vector<Token> tokens(const std::string& s) {
  std::vector<Token> r;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (std::isalpha(c) || c == '_') {
      size_t j = i;
      while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
      r.push_back({s.substr(i, j - i), true});
      i = j;
    } else {
      r.push_back({std::string(1, s[i]), false});
      ++i;
    }
  }
  return r;
}

// Where the parenthesis opened at `i` closes; size() when it does not.
size_t cierre(const std::vector<Token>& t, size_t i) {
  int prof = 0;
  for (; i < t.size(); ++i) {
    if (t[i].texto == "(") ++prof;
    if (t[i].texto == ")" && --prof == 0) return i;
  }
  return t.size();
}

void equilibrio(const std::string& limpio, std::vector<std::string>& faltas) {
  std::string pila;
  const std::map<char, char> pares = {{')', '('}, {'}', '{'}, {']', '['}};
  for (char c : limpio) {
    if (c == '(' || c == '{' || c == '[') pila += c;
    if (auto it = pares.find(c); it != pares.end()) {
      if (pila.empty() || pila.back() != it->second) {
        faltas.push_back(std::string("cierre sin apertura: ") + c);
        return;
      }
      pila.pop_back();
    }
  }
  if (!pila.empty()) faltas.push_back("aperturas sin cierre: " + pila);
}

}  // namespace

std::vector<std::string> revisar_mql5(std::string_view codigo, std::initializer_list<std::string_view> externos) {
  std::vector<std::string> faltas;
  const std::string limpio = sin_literales(codigo);
  if (codigo.find("{{") != std::string_view::npos) faltas.push_back("queda un \"{{\"");
  equilibrio(limpio, faltas);

  const auto t = tokens(limpio);
  std::map<std::string, int> usos;
  for (const auto& k : t)
    if (k.nombre) ++usos[k.texto];

  std::set<std::string> definidas, llamadas;
  int prof = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const std::string& x = t[i].texto;
    if (x == "{") ++prof;
    if (x == "}") --prof;
    // input <type> <name> [= value];
    if (prof == 0 && x == "input" && i + 2 < t.size() && t[i + 2].nombre && usos[t[i + 2].texto] < 2)
      faltas.push_back("input sin usar: " + t[i + 2].texto);
    if (!t[i].nombre || i + 1 >= t.size() || t[i + 1].texto != "(") continue;
    const size_t c = cierre(t, i + 1);
    const bool definicion = prof == 0 && i > 0 && t[i - 1].nombre && c + 1 < t.size() && t[c + 1].texto == "{";
    if (definicion) {
      if (!definidas.insert(x).second) faltas.push_back("función definida dos veces: " + x);
    } else if (prof > 0 || !(i > 0 && t[i - 1].nombre)) {
      llamadas.insert(x);
    }
  }
  const std::set<std::string_view> fuera(externos);
  for (const auto& n : llamadas)
    if (!definidas.count(n) && !INTERNOS.count(n) && !fuera.count(n)) faltas.push_back("llamada sin definir: " + n);
  return faltas;
}

}  // namespace pruebas
