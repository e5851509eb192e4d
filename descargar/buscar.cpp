// The market search: catalogue matches, Binance pairs and the Yahoo search's
// proposals for a short text typed by the user.
#include <algorithm>
#include <array>
#include <mutex>

#include "descargar/interno.hpp"

namespace descargar {

namespace {

using Par = std::pair<std::string_view, std::string_view>;

// Spanish search words and their English text.
constexpr std::array<Par, 31> ES_EN = {{
    {"oro", "gold"},           {"plata", "silver"},      {"petroleo", "crude oil"}, {"petróleo", "crude oil"},
    {"brent", "brent"},        {"gas", "natural gas"},   {"gas natural", "natural gas"},
    {"cobre", "copper"},       {"platino", "platinum"},  {"paladio", "palladium"},  {"trigo", "wheat"},
    {"maiz", "corn"},          {"maíz", "corn"},         {"soja", "soybean"},       {"cafe", "coffee"},
    {"café", "coffee"},        {"azucar", "sugar"},      {"azúcar", "sugar"},       {"cacao", "cocoa"},
    {"algodon", "cotton"},     {"algodón", "cotton"},    {"bono", "treasury"},      {"bonos", "treasury"},
    {"dolar", "dollar"},       {"dólar", "dollar"},      {"euro", "euro"},          {"libra", "pound"},
    {"yen", "yen"},            {"bitcoin", "bitcoin"},   {"ethereum", "ethereum"},  {"ibex", "ibex 35"},
}};

// Crypto names and their base symbols.
constexpr std::array<Par, 14> CRIPTO_NOMBRES = {{
    {"bitcoin", "BTC"},   {"ethereum", "ETH"}, {"ether", "ETH"},      {"solana", "SOL"},    {"ripple", "XRP"},
    {"cardano", "ADA"},   {"dogecoin", "DOGE"}, {"litecoin", "LTC"},  {"polkadot", "DOT"},  {"chainlink", "LINK"},
    {"avalanche", "AVAX"}, {"binance", "BNB"},  {"tron", "TRX"},      {"polygon", "POL"},
}};

// The Yahoo search's quote types and the class each becomes.
constexpr std::array<Par, 7> TIPO_YAHOO = {{
    {"EQUITY", "accion"},
    {"ETF", "etf"},
    {"MUTUALFUND", "etf"},
    {"INDEX", "indice"},
    {"FUTURE", "materia"},
    {"CURRENCY", "forex"},
    {"CRYPTOCURRENCY", "cripto"},
}};

template <size_t N>
std::optional<std::string_view> buscar_en(const std::array<Par, N>& tabla, std::string_view clave) {
  for (const auto& [k, v] : tabla)
    if (k == clave) return v;
  return std::nullopt;
}

constexpr std::array<std::string_view, 3> COTIZADAS = {"USDT", "USDC", "EUR"};

// The code point at the start (or before the end) of a UTF-8 text, and its length in bytes.
std::pair<char32_t, size_t> punto(std::string_view s, bool del_final) {
  size_t i = 0;
  if (del_final) {
    i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  }
  const auto* u = reinterpret_cast<const unsigned char*>(s.data() + i);
  const size_t n = s.size() - i;
  if (u[0] < 0x80) return {u[0], 1};
  if ((u[0] & 0xE0) == 0xC0 && n >= 2) return {((u[0] & 0x1F) << 6) | (u[1] & 0x3F), 2};
  if ((u[0] & 0xF0) == 0xE0 && n >= 3) return {((u[0] & 0x0F) << 12) | ((u[1] & 0x3F) << 6) | (u[2] & 0x3F), 3};
  if ((u[0] & 0xF8) == 0xF0 && n >= 4)
    return {((u[0] & 0x07) << 18) | ((u[1] & 0x3F) << 12) | ((u[2] & 0x3F) << 6) | (u[3] & 0x3F), 4};
  return {0xFFFD, 1};
}

// White space as str.strip() knows it.
bool blanco(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view recortar(std::string_view s) {
  while (!s.empty()) {
    auto [c, n] = punto(s, false);
    if (!blanco(c)) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    auto [c, n] = punto(s, true);
    if (!blanco(c)) break;
    s.remove_suffix(n);
  }
  return s;
}

size_t caracteres(std::string_view s) {
  return static_cast<size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Upper case for matching pair names, which are ASCII: other characters
// cannot match a pair whatever their case, so they are left as they are.
std::string mayusculas_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool contiene(std::string_view texto, std::string_view parte) { return texto.find(parte) != std::string_view::npos; }

// The results of one search, without repeats.
class Resultados {
 public:
  explicit Resultados(const Hay& hay) : hay_(hay) {}
  void add(std::string clase, std::string sim, std::string nombre, std::string fuente, std::string origen) {
    if (vistos_.contains({clase, sim}) || !SIMBOLO_OK(sim)) return;
    vistos_.insert({clase, sim});
    ResultadoBusqueda r{clase, sim, std::move(nombre), fuente, std::move(origen), {}, false};
    for (const char* v : {"1h", "1d"}) {
      r.ids.push_back(fuente + ":" + clase + ":" + sim + ":" + v);
      if (fuente != "yahoo") break;
    }
    r.descargado = hay_.contains({clase, sim}) || hay_.contains({clase, "Y-" + sim});
    lista_.push_back(std::move(r));
  }
  std::vector<ResultadoBusqueda> primeros(size_t n) {
    if (lista_.size() > n) lista_.resize(n);
    return std::move(lista_);
  }

 private:
  const Hay& hay_;
  std::set<std::pair<std::string, std::string>> vistos_;
  std::vector<ResultadoBusqueda> lista_;
};

void del_catalogo(Resultados& r, const std::string& ql, const std::optional<std::string_view>& cripto) {
  for (const ClaseCatalogo& c : CATALOGO) {
    for (const MercadoCatalogo& m : c.mercados) {
      const std::string nombre = comun::minusculas(m.nombre);
      const bool vale = contiene(comun::minusculas(m.sim), ql) || contiene(nombre, ql) ||
                        (caracteres(ql) >= 3 && contiene(buscar_en(ES_EN, nombre).value_or(""), ql)) ||
                        (cripto && c.clase == "cripto" && m.sim.starts_with(*cripto));
      if (vale)
        r.add(std::string(c.clase), std::string(m.sim), std::string(m.nombre), std::string(m.fuente), "catálogo");
    }
  }
}

// False when the pair list is empty: Binance has never answered.
bool de_binance(Resultados& r, const std::string& qq) {
  const auto pares = _binance_pares();
  if (pares->empty()) return false;
  int puestos = 0;
  for (const std::string& p : *pares) {
    if (puestos == 4) break;
    if (!p.starts_with(qq)) continue;
    const std::string cotiza = p.substr(qq.size());
    if (std::find(COTIZADAS.begin(), COTIZADAS.end(), cotiza) == COTIZADAS.end()) continue;
    ++puestos;
    r.add("cripto", p, qq + "/" + cotiza + " · Binance", "binance", "Binance");
  }
  return true;
}

// The text of a quote's member that must be a text when present.
std::string texto_de(const Json& q, const char* k) {
  const Json v = q.value(k, Json());
  if (!comun::py_truthy(v)) return "";
  if (!v.is_string()) throw comun::TypeError(std::string(k) + " no es un texto");
  return v.get<std::string>();
}

// The search waits for no source that cannot even be reached.
interno::OpcionesBajar interactiva(int intentos, int espera, int tiempo) {
  interno::OpcionesBajar op{intentos, espera, tiempo};
  op.parar_sin_conexion = true;
  return op;
}

// False when the search service gave no answer.
bool de_yahoo(Resultados& r, std::string_view q, const std::string& ql) {
  const std::string texto(buscar_en(ES_EN, ql).value_or(recortar(q)));
  const std::optional<std::string> cuerpo =
      interno::bajar_con(base("yahoo_busqueda") + "/v1/finance/search?q=" + interno::codificar_formulario(texto) +
                             "&quotesCount=12&newsCount=0",
                         interactiva(1, 4, 8))
          .cuerpo;
  if (!cuerpo) return false;
  if (cuerpo->empty()) return true;
  const Json j = comun::loads(*cuerpo);
  if (!j.is_object()) throw comun::TypeError("la respuesta de la búsqueda no es un objeto");
  const Json quotes = j.value("quotes", Json::array());
  if (!quotes.is_array()) throw comun::TypeError("quotes no es una lista");
  for (const Json& quote : quotes) {
    if (!quote.is_object()) throw comun::TypeError("una cotización no es un objeto");
    const Json tipo = quote.value("quoteType", Json());
    const auto clase = tipo.is_string() ? buscar_en(TIPO_YAHOO, tipo.get<std::string>()) : std::nullopt;
    const std::string sim = texto_de(quote, "symbol");
    if (!clase || sim.empty()) continue;
    std::string nombre = texto_de(quote, "shortname");
    if (nombre.empty()) nombre = texto_de(quote, "longname");
    if (nombre.empty()) nombre = sim;
    nombre = std::string(recortar(nombre));
    const Json bolsa = quote.value("exchDisp", Json());
    if (comun::py_truthy(bolsa)) nombre += " · " + (bolsa.is_string() ? bolsa.get<std::string>() : comun::py_str(bolsa));
    r.add(std::string(*clase), sim, nombre, "yahoo", "Yahoo");
  }
  return true;
}

// A step that adds what it can: whatever fails inside it ends it quietly.
template <class F>
void paso(F&& f) {
  try {
    f();
  } catch (const std::exception&) {
  }
}

std::mutex CERROJO_B;
double binance_t = 0;
std::shared_ptr<const std::vector<std::string>> binance_lista = std::make_shared<const std::vector<std::string>>();

}  // namespace

namespace interno {

std::string codificar_formulario(std::string_view texto) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string r;
  for (const char ch : texto) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) && c < 0x80)
      r += ch;
    else if (c == '_' || c == '.' || c == '-' || c == '~')
      r += ch;
    else if (c == ' ')
      r += '+';
    else
      r += {'%', HEX[c >> 4], HEX[c & 15]};
  }
  return r;
}

void olvidar_binance() {
  std::lock_guard<std::mutex> l(CERROJO_B);
  binance_t = 0;
  binance_lista = std::make_shared<const std::vector<std::string>>();
}

}  // namespace interno

Json ResultadoBusqueda::json() const {
  return {{"clase", clase}, {"sim", sim},  {"nombre", nombre},         {"fuente", fuente},
          {"origen", origen}, {"ids", ids}, {"descargado", descargado}};
}

std::shared_ptr<const std::vector<std::string>> _binance_pares() {
  // Held through the fetch: concurrent searches wait for one refresh.
  std::lock_guard<std::mutex> l(CERROJO_B);
  if (comun::ahora() - binance_t > 86400 || binance_lista->empty()) {
    const std::optional<std::string> cuerpo =
        interno::bajar_con(base("binance_api") + "/api/v3/ticker/price", interactiva(2, 1, 15)).cuerpo;
    if (cuerpo && !cuerpo->empty()) {
      const double llegada = comun::ahora();
      const Json lista = comun::loads(*cuerpo);
      if (!lista.is_array()) throw comun::TypeError("la lista de pares de Binance no es una lista");
      std::vector<std::string> pares;
      for (const Json& e : lista) {
        const Json& s = e.at("symbol");
        if (!s.is_string()) throw comun::TypeError("symbol no es un texto");
        const std::string p = s.get<std::string>();
        if (std::any_of(COTIZADAS.begin(), COTIZADAS.end(), [&](std::string_view c) { return p.ends_with(c); }))
          pares.push_back(p);
      }
      std::sort(pares.begin(), pares.end());
      binance_t = llegada;
      binance_lista = std::make_shared<const std::vector<std::string>>(std::move(pares));
    }
  }
  return binance_lista;
}

std::vector<ResultadoBusqueda> buscar(std::string_view q, const Hay& hay, bool* sin_respuesta, bool en_linea) {
  if (sin_respuesta) *sin_respuesta = false;
  const std::string_view limpio = recortar(q);
  const std::string ql = comun::minusculas(limpio);
  if (caracteres(ql) < 2) return {};
  const std::optional<std::string_view> cripto = buscar_en(CRIPTO_NOMBRES, ql);
  std::string qq;
  if (cripto) {
    qq = std::string(*cripto);
  } else {
    for (char c : ql)
      if (c != '/' && c != '-') qq += c;
    qq = mayusculas_ascii(qq);
  }
  Resultados r(hay);
  del_catalogo(r, ql, cripto);
  if (!en_linea) return r.primeros(40);
  bool binance = false, yahoo = false;
  paso([&] { binance = de_binance(r, qq); });
  paso([&] { yahoo = de_yahoo(r, q, ql); });
  if (sin_respuesta) *sin_respuesta = !binance || !yahoo;
  return r.primeros(40);
}

}  // namespace descargar
