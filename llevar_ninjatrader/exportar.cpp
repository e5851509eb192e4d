// A bank strategy as NinjaScript strategies for NinjaTrader 8: one C# file per
// market of a portfolio, made from the template and library in the resource
// folder "ninja".
#include "generador/generador.hpp"
#include "llevar_metatrader/llevar_metatrader.hpp"
#include "llevar_ninjatrader/llevar_ninjatrader.hpp"
#include "rutas/rutas.hpp"

namespace llevar_ninjatrader {

namespace {

namespace comunes = llevar_metatrader::comunes;
using comunes::campo;

comunes::Carpeta aqui("ninja");

const FilaTf* fila_tf(const Json& tf) {
  for (const auto& fila : TF)
    if (tf.is_string() && fila.tf == tf.get<std::string>()) return &fila;
  return nullptr;
}

// Only ASCII letters, digits and, when `guion` is set, "_" are kept.
std::string solo_alnum(std::string_view s, bool guion) {
  std::string out;
  for (char c : s)
    if (std::isalnum(static_cast<unsigned char>(c)) || (guion && c == '_')) out += c;
  return out;
}

// Safe inside a C# string literal: "\" becomes "/" and a double quote "'".
std::string limpio(std::string s) {
  for (char& c : s)
    if (c == '\\')
      c = '/';
    else if (c == '"')
      c = '\'';
  return s;
}

// Chart bars of `mbase` minutes one strategy bar holds, for the history the
// header asks to load: a day holds the hourly bars of a day of the market's
// session (7 for a stock, 24 around the clock); four times as many are asked
// with regular hours, in case the chart holds the whole day.
std::int64_t velas_por_barra(const FilaTf& fila, const Json& x) {
  if (fila.agr == 86400) return generador::VELAS_DIA(generador::fila_velas_dia(x.value("clase", Json())), "1h");
  return fila.mins / fila.mbase;
}

std::string clase_de(const std::string& id, const std::string& sufijo) {
  return solo_alnum("Trivela_" + id + sufijo, true);
}

// The filter lines joined by "\n" and the higher-timeframe methods joined by "\n\n".
std::pair<std::string, std::string> filtros_y_extras(const Json& gen) {
  std::string fil, extras;
  auto it = gen.find("filtros");
  if (it == gen.end() || it->is_null()) return {fil, extras};
  int j = 0;
  for (const auto& z : *it) {
    auto [linea, funcion] = filtro_completo(z, j++);
    if (!linea) throw comun::ValueError("el filtro «" + comun::py_str(z.value("t", Json())) + "» no se exporta");
    fil += (j > 1 ? "\n" : "") + *linea;
    if (funcion) extras += (extras.empty() ? "" : "\n\n") + *funcion;
  }
  return {fil, extras};
}

std::string bloque(const Json& gen, double lado, const std::string& tf, const std::string& mk,
                   const std::optional<Json>& cartera) {
  const Json reglas = comunes::reglas(gen, lado);
  std::string linea_cartera;
  if (cartera)
    linea_cartera = "Cartera: la misma regla en " + comunes::lista_cartera(*cartera) + " a la vez; esta es la de " + mk +
                    " y usa 1/" + std::to_string(cartera->size()) + " del capital.";
  return comunes::bloque_reglas(
      reglas, "// ",
      "Mercado del backtest: " + mk + " · velas de " + tf + " (S&P 500 → ES/MES · Nasdaq 100 → NQ/MNQ · oro → GC/MGC)",
      linea_cartera);
}

}  // namespace

const fs::path& AQUI() { return aqui.ruta(); }
void apuntar_aqui(const fs::path& carpeta) { aqui.apuntar(carpeta); }

fs::path EXPORTADAS() { return rutas::USUARIO() / "exportadas" / "ninjatrader"; }

std::pair<bool, std::string> exportable(const Json& x) { return llevar_metatrader::exportable(x); }

Json _exportar_uno(const Json& x, double fraccion, const std::string& sufijo, const std::optional<Json>& cartera) {
  const Json& gen = campo(x, "gen");
  const std::string id = campo(x, "id").get<std::string>();
  const std::string tf = campo(x, "tf").get<std::string>();
  const double lado = comun::a_double(campo(x, "lado"));
  const std::string mk = comunes::sin_y(campo(x, "mercado").get<std::string>());
  const std::string reglas = bloque(gen, lado, tf, mk, cartera);
  const FilaTf* fila = fila_tf(tf);
  if (!fila) throw comun::KeyError(tf);
  auto [fil, extras] = filtros_y_extras(gen);
  const std::string clase = clase_de(id, sufijo);
  const comunes::Valores v = comunes::valores(x, gen, fraccion);
  const auto sen = senal(campo(gen, "fam").get<std::string>(), campo(gen, "p"));
  if (!sen) throw comun::ValueError("la señal «" + comun::py_str(gen["fam"]) + "» no se exporta");
  comunes::Marcadores m{
      {"NOMBRE", limpio("Trivela · " + id + " · " + mk + " " + tf + " · " + (lado > 0 ? "compras" : "ventas"))},
      {"CLASE", clase},
      {"ID", id},
      {"VERSION", rutas::VERSION},
      {"FECHA", comunes::fecha()},
      {"REGLAS", reglas},
      {"MODO", x.value("tamano", Json()) == "riesgo" ? "0" : "1"},
  };
  for (auto& par : comunes::tamano(v)) m.push_back(std::move(par));
  for (auto& par : comunes::ejecucion(v)) m.push_back(std::move(par));
  m.insert(m.end(), {
      {"MIN_BASE", std::to_string(fila->mbase)},
      {"MINTF", std::to_string(fila->mins)},
      {"AGRUPAR", std::to_string(fila->agr)},
      {"BIBLIOTECA", comunes::leer_texto(AQUI() / "biblioteca.cs")},
      {"SENAL", *sen},
      {"FILTROS", fil},
      {"EXTRAS", extras},
      {"HISTORIA", v.historia},
      {"FRACCION", v.fraccion},
      {"VELAS_GRAFICO", std::to_string(std::stoll(v.historia) * velas_por_barra(*fila, x) * (v.rth == "true" ? 4 : 1))},
  });
  const std::string codigo = comunes::rellenar(comunes::leer_texto(AQUI() / "plantilla.cs"), m);
  const std::string nombre = clase + ".cs";
  const fs::path ruta = comunes::escribir(EXPORTADAS(), nombre, codigo);
  return comunes::respuesta(ruta, nombre, codigo,
                            "Estrategia de NinjaTrader 8 creada: " + nombre +
                                ". Cópiala en Documentos\\NinjaTrader 8\\bin\\Custom\\Strategies, compílala con F5 "
                                "en el NinjaScript Editor y pruébala en el Strategy Analyzer con velas de " +
                                std::to_string(fila->mbase) + " minutos.");
}

Json exportar(const Json& x) {
  const auto [ok, motivo] = exportable(x);
  const Json& id = campo(x, "id");
  if (!ok) return comunes::rechazo(id, "NinjaTrader 8", motivo);
  const Json& tf = campo(x, "tf");
  if (!fila_tf(tf))
    return Json{{"ok", false},
                {"texto", comun::py_str(id) + ": la temporalidad " + comun::py_str(tf) +
                              " no se puede exportar a NinjaTrader 8."}};
  const auto a = comunes::archivos(
      x, [](const std::string& m) { return "_" + solo_alnum(comunes::sin_y(m), false); },
      [](const std::string& id, const std::string& sufijo) { return clase_de(id, sufijo) + ".cs"; });
  if (!a.motivo.empty()) return comunes::rechazo(id, "NinjaTrader 8", a.motivo);
  const size_t n = a.mercados.size();
  Json r = comunes::por_mercado(x, a.mercados, a.sufijos, _exportar_uno);
  if (n >= 2)
    r["texto"] = "Cartera exportada: " + std::to_string(n) + " estrategias de NinjaTrader 8 (" +
                 comunes::nombres_archivos(r) + "). Pon cada una en el gráfico de su mercado: cada una usa 1/" +
                 std::to_string(n) + " del capital, como en el backtest.";
  return r;
}

}  // namespace llevar_ninjatrader
