// The market catalogue, the candle sizes of each source and the check of
// market identifiers.
#include <algorithm>

#include "descargar/descargar.hpp"
#include "rutas/rutas.hpp"

namespace descargar {

namespace {

constexpr MercadoCatalogo FOREX[] = {
    {"EURUSD", "EUR/USD", "duka"}, {"GBPUSD", "GBP/USD", "duka"}, {"USDJPY", "USD/JPY", "duka"},
    {"AUDUSD", "AUD/USD", "duka"}, {"USDCAD", "USD/CAD", "duka"}, {"USDCHF", "USD/CHF", "duka"},
    {"NZDUSD", "NZD/USD", "duka"}, {"EURJPY", "EUR/JPY", "duka"}, {"GBPJPY", "GBP/JPY", "duka"},
    {"EURGBP", "EUR/GBP", "duka"},
};
constexpr MercadoCatalogo INDICE[] = {
    {"USA500IDXUSD", "S&P 500", "duka"}, {"USATECHIDXUSD", "Nasdaq 100", "duka"}, {"USA30IDXUSD", "Dow Jones", "duka"},
    {"DEUIDXEUR", "DAX", "duka"},        {"GBRIDXGBP", "FTSE 100", "duka"},       {"JPNIDXJPY", "Nikkei 225", "duka"},
};
constexpr MercadoCatalogo MATERIA[] = {
    {"XAUUSD", "Oro", "duka"},
    {"XAGUSD", "Plata", "duka"},
    {"BRENTCMDUSD", "Petróleo Brent", "duka"},
    {"LIGHTCMDUSD", "Petróleo WTI", "duka"},
    {"GASCMDUSD", "Gas natural", "duka"},
    {"COPPERCMDUSD", "Cobre", "duka"},
};
constexpr MercadoCatalogo CRIPTO[] = {
    {"BTCUSDT", "BTC/USDT", "binance"}, {"ETHUSDT", "ETH/USDT", "binance"}, {"BNBUSDT", "BNB/USDT", "binance"},
    {"SOLUSDT", "SOL/USDT", "binance"}, {"XRPUSDT", "XRP/USDT", "binance"}, {"ADAUSDT", "ADA/USDT", "binance"},
};
// Yahoo markets are shown under their own symbol.
constexpr MercadoCatalogo Y(std::string_view s) { return {s, s, "yahoo"}; }
constexpr MercadoCatalogo ETF[] = {
    Y("SPY"), Y("QQQ"), Y("IWM"), Y("DIA"), Y("GLD"), Y("SLV"), Y("TLT"), Y("IEF"), Y("HYG"), Y("XLE"), Y("XLF"),
    Y("XLK"), Y("XLV"), Y("XLI"), Y("XLY"), Y("XLP"), Y("XLU"), Y("EEM"), Y("EFA"), Y("VNQ"), Y("USO"), Y("SMH"),
};
constexpr MercadoCatalogo ACCION[] = {
    Y("AAPL"), Y("AMD"),  Y("AMZN"), Y("AVGO"), Y("BAC"),  Y("COIN"), Y("CRM"),  Y("DIS"),  Y("GOOGL"), Y("INTC"),
    Y("JPM"),  Y("META"), Y("MSFT"), Y("MU"),   Y("NFLX"), Y("NVDA"), Y("PLTR"), Y("SHOP"), Y("TSLA"),  Y("UBER"),
    Y("XOM"),  Y("KO"),   Y("PG"),   Y("JNJ"),  Y("WMT"),  Y("HD"),   Y("CAT"),  Y("UNH"),  Y("V"),     Y("MA"),
    Y("COST"), Y("PEP"),  Y("ORCL"), Y("ADBE"), Y("CSCO"), Y("NKE"),  Y("GS"),
};

constexpr std::string_view VELAS_DUKA[] = {"1h", "1m"};
constexpr std::string_view VELAS_BINANCE[] = {"1h", "5m"};
constexpr std::string_view VELAS_YAHOO[] = {"1d", "1h", "5m"};

// The stems (names without ".csv") of the candle files in `carpeta`.
void raices(const fs::path& carpeta, std::set<std::string>& hay) {
  for (const auto& entrada : fs::directory_iterator(carpeta)) {
    std::string nombre = entrada.path().filename().string();
    if (nombre.size() >= 4 && nombre.ends_with(".csv")) hay.insert(nombre.substr(0, nombre.size() - 4));
  }
}

}  // namespace

constinit const std::array<ClaseCatalogo, 6> CATALOGO = {{
    {"forex", FOREX},
    {"indice", INDICE},
    {"materia", MATERIA},
    {"cripto", CRIPTO},
    {"etf", ETF},
    {"accion", ACCION},
}};

constinit const std::array<VelasFuente, 3> VELAS = {{
    {"duka", VELAS_DUKA},
    {"binance", VELAS_BINANCE},
    {"yahoo", VELAS_YAHOO},
}};

const ClaseCatalogo* clase_catalogo(std::string_view clase) {
  for (const auto& c : CATALOGO)
    if (c.clase == clase) return &c;
  return nullptr;
}

const VelasFuente* velas_fuente(std::string_view fuente) {
  for (const auto& v : VELAS)
    if (v.fuente == fuente) return &v;
  return nullptr;
}

bool SIMBOLO_OK(std::string_view simbolo) {
  if (simbolo.empty() || simbolo.size() > 24) return false;
  return std::all_of(simbolo.begin(), simbolo.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '^' ||
           c == '=' || c == '_' || c == '-';
  });
}

bool id_valido(std::string_view i) {
  std::vector<std::string_view> partes;
  size_t desde = 0;
  while (true) {
    size_t p = i.find(':', desde);
    partes.push_back(i.substr(desde, p == std::string_view::npos ? std::string_view::npos : p - desde));
    if (p == std::string_view::npos) break;
    desde = p + 1;
  }
  if (partes.size() != 4) return false;
  const VelasFuente* vf = velas_fuente(partes[0]);
  if (!vf || !clase_catalogo(partes[1])) return false;
  if (std::find(vf->velas.begin(), vf->velas.end(), partes[3]) == vf->velas.end()) return false;
  return SIMBOLO_OK(partes[2]) && partes[2].find("..") == std::string_view::npos;
}

Json catalogo() {
  std::set<std::string> hay;
  raices(rutas::MERCADOS(), hay);
  raices(rutas::MINUTOS(), hay);
  Json filas = Json::array();
  for (const ClaseCatalogo& c : CATALOGO) {
    for (const MercadoCatalogo& m : c.mercados) {
      for (std::string_view v : velas_fuente(m.fuente)->velas) {
        Json f = Json::object();
        f["id"] = std::string(m.fuente) + ":" + std::string(c.clase) + ":" + std::string(m.sim) + ":" + std::string(v);
        f["clase"] = c.clase;
        f["sim"] = m.sim;
        f["nombre"] = m.nombre;
        f["fuente"] = m.fuente;
        f["velas"] = v;
        f["descargado"] = hay.count(raiz_archivo_velas(c.clase, m.sim, v)) > 0;
        filas.push_back(std::move(f));
      }
    }
  }
  return filas;
}

}  // namespace descargar
