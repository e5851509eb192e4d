// The breakeven trigger a strategy may adopt before its exam, chosen on the
// election stretch only.

#include "generador/examen/breakeven.hpp"

#include <mutex>

#include "generador/banco/banco.hpp"
#include "generador/banco/archivo.hpp"
#include "generador/evaluacion/cache_labs.hpp"
#include "generador/banco/curvas.hpp"
#include "generador/genoma/configuracion.hpp"
#include "generador/examen/examen.hpp"
#include "generador/evaluacion/medidas.hpp"
#include "generador/evaluacion/curva.hpp"
#include "generador/evaluacion/nota.hpp"
#include "generador/evaluacion/filtros_usuario.hpp"
#include "generador/genoma/reglas.hpp"
#include "generador/genoma/valores.hpp"
#include "generador/banco/admision.hpp"
#include "generador/banco/archivar.hpp"
#include "generador/banco/vaciar.hpp"
#include "generador/banco/migrar.hpp"
#include "generador/banco/leer.hpp"

namespace generador {

namespace {

// A set, non-null key of a map.
const Json* dado(const Json& x, const char* k) {
  auto it = x.find(k);
  return it == x.end() || it->is_null() ? nullptr : &*it;
}

// The generation configuration as the trials score with it: config.json's keys
// that the defaults know, over the defaults, and always the ranking "nota".
Json config_puntuacion() {
  const Json leida = leer(CONFIG(), Json::object());
  if (!leida.is_object()) throw comun::TypeError("config.json no contiene un mapa");
  Json cfg = CONFIG_INICIAL();
  for (auto it = leida.begin(); it != leida.end(); ++it)
    if (cfg.contains(it.key())) cfg[it.key()] = it.value();
  cfg["ranking"] = "nota";
  return cfg;
}

// The engine's measures of strategy map `c` backtested over [a, b).
Json medidas(LabGen& lab, const Json& c, const std::vector<motor::Clave>& mb, std::int64_t a, std::int64_t b) {
  std::vector<double> r;
  for (const motor::Operacion& o : lab.correr(c, mb, a, b)) r.push_back(o.neto);
  return motor::medir(r, static_cast<double>(b - a) / motor::ANO);
}

// `viejas` (an empty map when absent or empty) with the keys of `nuevas` set
// over it: a key it holds keeps its place.
Json encima(const Json& e, const char* k, const Json& nuevas) {
  const Json* v = dado(e, k);
  Json m = v && comun::py_truthy(*v) ? *v : Json::object();
  for (auto it = nuevas.begin(); it != nuevas.end(); ++it) m[it.key()] = it.value();
  return m;
}

}  // namespace

Json* registro_en(Json& banco, const std::string& ident) {
  for (Json& e : banco)
    if (e.is_object() && e.value("id", Json()) == ident) return &e;
  return nullptr;
}

void guardar_bloque(const std::string& ident, const std::string& clave, const Json& bloque) {
  guardar_resultado(ident, clave, bloque);
  modificar_banco([&](Json& b) {
    Json* e = registro_en(b, ident);
    if (!e) return false;
    (*e)[clave] = bloque;
    return true;
  });
}

const Json& BE_PRUEBA() {
  static const Json v = Json::array({0.5, 1, 1.5, 2, 3});
  return v;
}

double techo_breakeven(const Json& gen) {
  const Json* salida = dado(gen, "salida");
  const Json* tp = dado(gen, "tp");
  const Json* stop = dado(gen, "stop");
  if (salida && *salida == "fija" && tp && stop) {
    const double t = valores::numero(*tp), s = valores::numero(*stop);
    if (t != 0 && s != 0) return t;
  }
  return 99.0;
}

Json candidatos_breakeven(double techo) {
  Json v = Json::array();
  for (const Json& b : BE_PRUEBA())
    if (b.get<double>() < techo) v.push_back(b);
  if (v.empty()) v.push_back(comun::py_round(techo / 2, 2));
  return v;
}

std::optional<Json> ajustar_breakeven(const std::string& ident) {
  Json banco = leer_banco();
  const Json* rec = registro_en(banco, ident);
  if (!rec) return std::nullopt;
  const Json& gen = comun::campo(*rec, "gen");
  if (const Json* be = dado(gen, "be"); be && comun::py_truthy(*be)) return std::nullopt;
  if (const Json* s = dado(gen, "salida"); s && *s == "arrastre") return std::nullopt;

  Preparada p = preparar(*rec);
  const auto [ta, corte, tr, fin] = p.t;
  const Json cfg = config_puntuacion();
  const double sin = nota(medidas(*p.lab, p.c, p.mb, ta, corte), cfg);

  const Json base = config_de(*rec);
  Json mejor_be, mejor_gen, mejor_c, mejor_m;
  double mejor = 0;
  for (const Json& be : candidatos_breakeven(techo_breakeven(gen))) {
    Json g = gen;
    g["be"] = be;
    Json c = dic(base, g);
    Json m = medidas(*p.lab, c, p.mb, ta, corte);
    const double n = nota(m, cfg);
    if (mejor_gen.is_null() || n > mejor) {
      mejor = n;
      mejor_be = be;
      mejor_gen = std::move(g);
      mejor_c = std::move(c);
      mejor_m = std::move(m);
    }
  }

  if (!(mejor > sin)) {
    guardar_resultado(ident, "breakeven_probado",
                      {{"mejor", mejor_be},
                       {"nota_sin", comun::py_round(sin, 3)},
                       {"nota_con", comun::py_round(mejor, 3)},
                       {"puesto", false}});
    return std::nullopt;
  }

  const Json ciegas = medidas(*p.lab, mejor_c, p.mb, corte, tr);
  const Json ajustado = {{"valor", mejor_be},
                         {"hora", comun::hora_local(FORMATO_HORA)},
                         {"nota_sin", comun::py_round(sin, 3)},
                         {"nota_con", comun::py_round(mejor, 3)}};
  bool puesto = false;
  {
    std::lock_guard<std::mutex> hilo(CERROJO_R);
    modificar_banco([&](Json& b) {
      Json* e = registro_en(b, ident);
      if (!e) return false;
      (*e)["gen"] = mejor_gen;
      (*e)["reglas"] = reglas(mejor_gen, valores::numero(comun::campo(*e, "lado")));
      (*e)["eleccion"] = encima(*e, "eleccion", mejor_m);
      (*e)["ciegas"] = encima(*e, "ciegas", ciegas);
      (*e)["breakeven_ajustado"] = ajustado;
      puesto = true;
      return true;
    });
  }
  if (!puesto) return std::nullopt;
  guardar_resultado(ident, "breakeven_ajustado", ajustado);
  return ajustado;
}

}  // namespace generador
