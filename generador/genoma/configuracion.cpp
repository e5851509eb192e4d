// The generator's configuration defaults and the JSON forms of its module tables.
#include "generador/genoma/configuracion.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace generador {

namespace {

Json construir_config_inicial() {
  Json piezas = Json::array();
  for (const Senal& s : SENALES) piezas.push_back(s.clave);
  Json filtros = Json::array();
  for (const Filtro& f : FILTROS)
    if (!f.solo_intradia) filtros.push_back(f.clave);

  Json c = Json::object();
  c["clase"] = "accion";
  c["sim"] = "NVDA";
  c["tf"] = "4h";
  c["lado"] = 1;
  c["piezas"] = std::move(piezas);
  c["filtros"] = std::move(filtros);
  c["poblacion"] = 150;
  c["generaciones"] = 0;
  c["max_filtros"] = 2;
  c["salidas"] = Json::array({"fija", "arrastre", "contraria"});
  c["breakeven"] = true;
  c["cierre_sesion"] = true;
  c["min_ops"] = 30;
  c["min_anual"] = 10.0;
  c["min_pf"] = 1.3;
  c["max_caida"] = -30.0;
  c["semilla"] = nullptr;
  c["tamano"] = "riesgo";
  c["riesgo_pct"] = 1.0;
  c["cartera"] = nullptr;
  c["entradas"] = Json::array({"mercado"});
  c["multi_tf"] = false;
  c["ranking"] = "nota";
  c["pesos"] = nullptr;
  c["fondeo_regla"] = "ftmo2_100k";
  c["min_sqn"] = nullptr;
  c["min_ret_dd"] = nullptr;
  c["min_estabilidad"] = nullptr;
  return c;
}

template <size_t N>
Json textos_json(const std::array<Etiqueta, N>& tabla) {
  Json out = Json::object();
  for (const Etiqueta& e : tabla) out[std::string(e.clave)] = e.texto;
  return out;
}

template <size_t N>
Json pesos_json(const std::array<Peso, N>& tabla) {
  Json out = Json::object();
  for (const Peso& p : tabla) out[std::string(p.clave)] = p.valor;
  return out;
}

Json dominio_json(const Campo& c) {
  switch (c.dominio) {
    case Dominio::SiNo: return nullptr;
    case Dominio::Dias: return "dias";
    case Dominio::Meses: return "meses";
    case Dominio::Lista:
    case Dominio::Intervalo: break;
  }
  Json v = Json::array();
  for (const Numero& x : c.valores()) v.push_back(x.json());
  return v;
}

}  // namespace

const Json& CONFIG_INICIAL() {
  static const Json config = construir_config_inicial();
  return config;
}

Json sobre_config_inicial(const Json& d) {
  Json c = CONFIG_INICIAL();
  if (d.is_object())
    for (auto it = d.begin(); it != d.end(); ++it) c[it.key()] = it.value();
  return c;
}

namespace {

// A whole number from a hand-edited value within [lo, hi]: a number truncated
// toward zero, a text that holds an integer; `defecto` for anything else.
std::int64_t entero_en(const Json& v, std::int64_t defecto, std::int64_t lo, std::int64_t hi) {
  std::int64_t n = defecto;
  if (v.is_string()) {
    try {
      n = comun::py_int(v);
    } catch (const comun::ErrorPy&) {
      // not an integer: the default
    }
  } else if (comun::es_numero(v) && (v.is_number_integer() || std::isfinite(v.get<double>()))) {
    const double x = v.get<double>();
    n = v.is_number_integer() ? v.get<std::int64_t>()
        : x >= 9.2e18         ? hi
        : x <= -9.2e18        ? lo
                              : static_cast<std::int64_t>(x);
  }
  return std::clamp(n, lo, hi);
}

}  // namespace

Configuracion Configuracion::leer(const Json& d) {
  Configuracion c;
  c.mapa_ = sobre_config_inicial(d);
  // A population below 3 leaves the tournament without players and a bad
  // count would end the run with the state still saying it runs.
  c.poblacion = entero_en(c.mapa_["poblacion"], CONFIG_INICIAL()["poblacion"].get<std::int64_t>(), POBLACION_MIN,
                          POBLACION_MAX);
  c.generaciones = entero_en(c.mapa_["generaciones"], 0, -1, GENERACIONES_MAX);
  c.mapa_["poblacion"] = c.poblacion;
  c.mapa_["generaciones"] = c.generaciones;
  return c;
}

Json leer_config(const std::filesystem::path& ruta) {
  // A file the user edited by hand and broke runs on the defaults, but says so.
  Json d = Json::object();
  std::string motivo;
  try {
    d = comun::leer_json_estricto(ruta, Json::object());
    if (!d.is_object()) motivo = "no es un objeto JSON";
  } catch (const std::exception& e) {
    motivo = comun::texto_error(e);
  }
  if (!motivo.empty())
    std::cout << "(" << ruta.string() << ": " << motivo << "; se usa la configuración por defecto)" << std::endl;
  return sobre_config_inicial(d);
}

bool es_entrada(std::string_view tipo) {
  for (const Etiqueta& e : ENTRADAS)
    if (e.clave == tipo) return true;
  return false;
}

const CamposFiltro* campos_filtro(std::string_view t) {
  for (const CamposFiltro& f : FILTRO_CAMPOS)
    if (f.clave == t) return &f;
  return nullptr;
}

Json entradas_json() { return textos_json(ENTRADAS); }
Json rankings_json() { return textos_json(RANKINGS); }
Json escalas_json() { return pesos_json(ESCALAS); }
Json pesos_iniciales_json() { return pesos_json(PESOS_INICIALES); }

Json filtro_campos_json() {
  Json out = Json::object();
  for (const CamposFiltro& f : FILTRO_CAMPOS) {
    Json campos = Json::array();
    for (const Campo& c : f.campos()) campos.push_back(Json::array({c.nombre, dominio_json(c)}));
    out[std::string(f.clave)] = std::move(campos);
  }
  return out;
}

}  // namespace generador
