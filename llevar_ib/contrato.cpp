// What the robot file's blocks are computed from: the data source of a candle
// file, the default contract of a market, the test whether a strategy can be
// exported, the candle plan and the history the robot loads.
#include <algorithm>
#include <cmath>

#include "generador/generador.hpp"
#include "llevar_ib/llevar_ib.hpp"
#include "llevar_metatrader/llevar_metatrader.hpp"
#include "rutas/rutas.hpp"

namespace llevar_ib {

namespace {

namespace comunes = llevar_metatrader::comunes;

// Every occurrence of `quitar` taken out of `s`, left to right.
std::string sin(std::string s, std::string_view quitar) {
  for (size_t k; (k = s.find(quitar)) != std::string::npos;) s.erase(k, quitar.size());
  return s;
}

bool termina(std::string_view s, std::string_view fin) {
  return s.size() >= fin.size() && s.substr(s.size() - fin.size()) == fin;
}

// A record field as text; a value of another kind as Python's str() writes it.
std::string como_texto(const Json& v) { return v.is_string() ? v.get<std::string>() : comun::py_str(v); }

const std::string& texto(const Json& v, const char* que) {
  if (!v.is_string()) throw comun::TypeError(std::string(que) + " debe ser un texto, no " + comun::py_str(v));
  return v.get_ref<const std::string&>();
}

bool de_bolsa(std::string_view clase) { return clase == "accion" || clase == "etf"; }

// The index CFDs of Interactive Brokers for the index names of the free sources.
std::string cfd(const std::string& m) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> CFD{{
      {"USA500IDXUSD", "IBUS500"}, {"USATECHIDXUSD", "IBUST100"}, {"USA30IDXUSD", "IBUS30"}, {"DEUIDXEUR", "IBDE40"}}};
  for (const auto& [nombre, ib] : CFD)
    if (m == nombre) return std::string(ib);
  return m;
}

Json fila(std::string_view tipo, const std::string& simbolo, std::string_view bolsa, const std::string& moneda,
          const Json& paso, double tick) {
  return Json{{"tipo", tipo}, {"simbolo", simbolo}, {"bolsa", bolsa}, {"moneda", moneda}, {"paso", paso}, {"tick", tick}};
}

}  // namespace

bool en_nucleo(std::string_view t) {
  return std::find(FILTROS_NUCLEO.begin(), FILTROS_NUCLEO.end(), t) != FILTROS_NUCLEO.end();
}

std::optional<std::string_view> barra(std::string_view tf) {
  for (const auto& f : BARRA)
    if (f.tf == tf) return f.barra;
  return std::nullopt;
}

std::optional<std::string> fuente_de(std::string_view clase, std::string_view mercado) {
  try {
    const Json d = comun::leer_json_o(rutas::USUARIO() / "fuentes_datos.json", Json());
    if (!d.is_object()) return std::nullopt;
    const std::string clave = std::string(clase) + "_" + std::string(mercado);
    auto it = d.find(clave);
    if (it == d.end() || !comun::py_truthy(*it)) return std::nullopt;
    if (!it->is_object()) return std::nullopt;
    auto f = it->find("fuente");
    if (f == it->end() || !f->is_string()) return std::nullopt;
    return f->get<std::string>();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Json contrato(std::string_view clase, std::string_view mercado) {
  // Only the daily prefix "Y-" goes: the "Y-" inside "SPY-IB" belongs to the name.
  const std::string m = sin(comunes::sin_y(mercado), "-IB");
  if (de_bolsa(clase)) return fila("STK", m, "SMART", "USD", 1, 0.01);
  if (clase == "forex") return fila("CASH", m.substr(0, 3), "IDEALPRO", m.size() > 3 ? m.substr(3, 3) : "USD", 1, 5e-05);
  if (clase == "cripto") {
    const std::string s = termina(m, "USDT") ? m.substr(0, m.size() - 4) : termina(m, "USD") ? m.substr(0, m.size() - 3) : m;
    return fila("CRYPTO", s, "PAXOS", "USD", 0.0001, 0.01);
  }
  if (clase == "indice") return fila("CFD", cfd(m), "SMART", termina(m, "EUR") ? "EUR" : "USD", 1, 0.1);
  if (clase == "materia" && (m == "XAUUSD" || m == "XAGUSD")) return fila("CMDTY", m, "SMART", "USD", 1, 0.01);
  if (clase == "materia")
    return Json{{"tipo", "FUT"}, {"simbolo", m}, {"bolsa", ""},  {"moneda", "USD"},
                {"vencimiento", ""}, {"paso", 1},  {"tick", 0.01}};
  return fila("STK", m, "SMART", "USD", 1, 0.01);
}

std::pair<bool, std::string> exportable(const Json& x) {
  const Json& g = comunes::campo(x, "gen");
  const Json& fam = comunes::campo(g, "fam");
  if (!(fam.is_string() && (generador::senal(fam.get<std::string>()) || fam == "patron")))
    return {false, "la señal «" + como_texto(fam) + "» no se puede exportar"};
  auto it = g.find("filtros");
  if (it == g.end() || it->is_null()) return {true, ""};
  for (const auto& z : *it) {
    const Json& t = comunes::campo(z, "t");
    if (!t.is_string() || !en_nucleo(t.get<std::string>()))
      return {false, "el filtro «" + como_texto(t) + "» todavía no se exporta a Interactive Brokers"};
  }
  return {true, ""};
}

PlanVelas _velas(const Json& x) {
  const std::string clase = como_texto(comunes::campo(x, "clase"));
  const std::string& mercado = texto(comunes::campo(x, "mercado"), "el mercado");
  const std::string& tf = texto(comunes::campo(x, "tf"), "la temporalidad");
  const bool ib = fuente_de(clase, mercado) == "ib";
  const bool bolsa = de_bolsa(clase) && !ib;
  if (auto b = barra(tf)) return {"minutos", std::string(*b), bolsa, bolsa};
  if (mercado.rfind("Y-", 0) == 0) return {"dia", "1 day", de_bolsa(clase), de_bolsa(clase)};
  if (bolsa) return {"bolsa_1h", "30 mins", true, true};
  return {"hora", "1 hour", false, false};
}

int64_t historia_base(int64_t necesarias, std::string_view tf, const PlanVelas& plan) {
  const int64_t historia = comunes::historia(necesarias) + 50;
  const std::string_view fila = plan.bolsa ? "bolsa" : "24h";
  const std::string_view base = plan.velas == "minutos" ? tf
                                : plan.velas == "dia"    ? "1d"
                                : plan.velas == "bolsa_1h" ? "30m"
                                                           : "1h";
  const double de_tf = generador::VELAS_DIA(fila, tf);
  const double ratio = std::max(1.0, generador::VELAS_DIA(fila, base) / de_tf);
  return static_cast<int64_t>(std::trunc(static_cast<double>(historia) * ratio)) + 100;
}

int cliente(std::string_view id, size_t posicion) {
  int resto = 0;
  for (char c : id)
    if (c >= '0' && c <= '9') resto = (resto * 10 + (c - '0')) % 800;
  return 100 + static_cast<int>((static_cast<size_t>(resto) + posicion) % 800);
}

}  // namespace llevar_ib
