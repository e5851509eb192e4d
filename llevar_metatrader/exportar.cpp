// A bank strategy as MQL5 Expert Advisors: the test whether it can be
// exported, one file per market of a portfolio, the placeholders of the
// template and the reply.
#include "generador/generador.hpp"
#include "llevar_metatrader/llevar_metatrader.hpp"
#include "rutas/rutas.hpp"

namespace llevar_metatrader {

namespace {

comunes::Carpeta aqui("mql5");

using comunes::campo;

const FilaTf& fila_tf(const Json& tf) {
  for (const auto& fila : TF)
    if (tf.is_string() && fila.tf == tf.get<std::string>()) return fila;
  throw comun::KeyError(comun::py_str(tf));
}

// MAGIC: 7700000 + the digits of the id (1 without digits) + 1000000 per
// position of the market in the portfolio.
int64_t magico(const std::string& id, const std::string& mercado, const std::optional<Json>& cartera) {
  std::string digitos;
  for (char c : id)
    if (c >= '0' && c <= '9') digitos += c;
  const int64_t d = digitos.empty() ? 1 : comun::py_int(Json(digitos));
  int64_t p = 0;
  if (cartera) {
    auto it = std::find(cartera->begin(), cartera->end(), Json(mercado));
    if (it == cartera->end()) throw comun::ValueError("el mercado «" + mercado + "» no está en la cartera");
    p = it - cartera->begin();
  }
  return 7700000 + d + 1000000 * p;
}

std::string linea_cartera(const std::optional<Json>& cartera, const std::string& mk) {
  if (!cartera) return "";
  return "Cartera: la misma regla en " + comunes::lista_cartera(*cartera) + " a la vez; este Expert Advisor es el de " +
         mk + " y usa 1/" + std::to_string(cartera->size()) + " del capital.";
}

// The filter statements joined by "\n" and the library followed by the
// functions of the filters on higher timeframes.
std::pair<std::string, std::string> filtros_y_biblioteca(const Json& gen) {
  std::vector<std::string> cond, extras;
  auto it = gen.find("filtros");
  if (it != gen.end() && !it->is_null()) {
    int j = 0;
    for (const auto& z : *it) {
      auto [codigo, extra] = filtro_completo(z, j++);
      if (!codigo) throw comun::ValueError("el filtro «" + comun::py_str(z.value("t", Json())) + "» no se exporta");
      cond.push_back(*codigo);
      if (extra && !extra->empty()) extras.push_back(*extra);
    }
  }
  std::string filtros, biblioteca = comunes::leer_texto(AQUI() / "biblioteca.mqh") + "\n";
  for (size_t k = 0; k < cond.size(); ++k) filtros += (k ? "\n" : "") + cond[k];
  for (size_t k = 0; k < extras.size(); ++k) biblioteca += (k ? "\n\n" : "") + extras[k];
  return {filtros, biblioteca};
}

}  // namespace

const fs::path& AQUI() { return aqui.ruta(); }
void apuntar_aqui(const fs::path& carpeta) { aqui.apuntar(carpeta); }

fs::path EXPORTADAS() { return rutas::USUARIO() / "exportadas" / "mt5"; }

std::pair<bool, std::string> exportable(const Json& x) {
  const Json& g = campo(x, "gen");
  const Json& fam = campo(g, "fam");
  const std::string nombre = fam.is_string() ? fam.get<std::string>() : comun::py_str(fam);
  if (!fam.is_string() || !senal(nombre, g.value("p", Json())))
    return {false, "la señal «" + nombre + "» llega en la fase 2"};
  auto it = g.find("filtros");
  if (it == g.end() || it->is_null()) return {true, ""};
  for (const auto& z : *it) {
    auto tf = z.find("tf");
    if (tf != z.end() && comun::py_truthy(*tf)) {
      const std::string clave = tf->is_string() ? tf->get<std::string>() : comun::py_str(*tf);
      if (!segundos_tf(clave)) return {false, "temporalidad superior «" + clave + "» no admitida"};
    }
    Json sin_tf = z;
    sin_tf.erase("tf");
    if (!filtro(sin_tf)) return {false, "el filtro «" + comun::py_str(z.value("t", Json())) + "» todavía no se exporta"};
  }
  return {true, ""};
}

Json _exportar_uno(const Json& x, double fraccion, const std::string& sufijo, const std::optional<Json>& cartera) {
  const Json& gen = campo(x, "gen");
  const std::string id = campo(x, "id").get<std::string>();
  const std::string tf = campo(x, "tf").get<std::string>();
  const double lado = comun::a_double(campo(x, "lado"));
  campo(x, "clase");  // required for an Expert Advisor
  comunes::comprobar_id(id);
  const Json reglas = comunes::reglas(gen, lado);
  const FilaTf& fila = fila_tf(tf);
  const auto sen = senal(campo(gen, "fam").get<std::string>(), campo(gen, "p"));
  if (!sen) throw comun::ValueError("la señal «" + comun::py_str(gen["fam"]) + "» no se exporta");
  auto [filtros, biblioteca] = filtros_y_biblioteca(gen);
  const std::string mercado = campo(x, "mercado").get<std::string>();
  const std::string mk = comunes::sin_y(mercado);
  const std::string bloque = comunes::bloque_reglas(reglas, "//| ", "Mercado del backtest: " + mk + " · velas de " + tf,
                                                    linea_cartera(cartera, mk));
  const comunes::Valores v = comunes::valores(x, gen, fraccion);
  comunes::Marcadores m{
      {"NOMBRE", "Trivela · " + id + " · " + mk + " " + tf + " · " + (lado > 0 ? "compras" : "ventas")},
      {"NOMBRE_CORTO", id},
      {"VERSION", rutas::VERSION},
      {"FECHA", comunes::fecha()},
      {"REGLAS", bloque},
      {"MODO", x.value("tamano", Json()) == "riesgo" ? "0" : "2"},
  };
  for (auto& par : comunes::tamano(v)) m.push_back(std::move(par));
  m.emplace_back("MAGIC", std::to_string(magico(id, mercado, cartera)));
  for (auto& par : comunes::ejecucion(v)) m.push_back(std::move(par));
  m.insert(m.end(), {
      {"TFBASE", std::string(fila.periodo)},
      {"MINTF", std::to_string(fila.minutos)},
      {"AGRUPAR", std::to_string(fila.agrupar)},
      {"BIBLIOTECA", biblioteca},
      {"SENAL", *sen},
      {"FILTROS", filtros},
      {"HISTORIA", v.historia},
      {"FRACCION", v.fraccion},
  });
  const std::string codigo = comunes::rellenar(comunes::leer_texto(AQUI() / "plantilla.mq5"), m);
  const std::string nombre = "Trivela_" + id + sufijo + ".mq5";
  const fs::path ruta = comunes::escribir(EXPORTADAS(), nombre, codigo);
  return comunes::respuesta(ruta, nombre, codigo,
                            "Expert Advisor creado: " + nombre +
                                ". Cópialo en MQL5/Experts de MetaTrader 5, compílalo (F7) y pruébalo en el probador "
                                "de estrategias.");
}

Json exportar(const Json& x) {
  const auto [ok, motivo] = exportable(x);
  const Json& id = campo(x, "id");
  if (!ok) return comunes::rechazo(id, "MetaTrader 5", motivo);
  const auto a = comunes::archivos(
      x, [](const std::string& m) { return "_" + comunes::sin_y(m); },
      [](const std::string& id, const std::string& sufijo) { return "Trivela_" + id + sufijo + ".mq5"; });
  if (!a.motivo.empty()) return comunes::rechazo(id, "MetaTrader 5", a.motivo);
  const size_t n = a.mercados.size();
  Json r = comunes::por_mercado(x, a.mercados, a.sufijos, _exportar_uno);
  if (n >= 2)
    r["texto"] = "Cartera exportada: " + std::to_string(n) + " Expert Advisors (" + comunes::nombres_archivos(r) +
                 "). Pon cada uno en el gráfico de su mercado: cada uno usa 1/" + std::to_string(n) +
                 " del capital, como en el backtest.";
  return r;
}

}  // namespace llevar_metatrader
