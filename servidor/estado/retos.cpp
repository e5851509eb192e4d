#include "servidor/estado/retos.hpp"

#include <algorithm>
#include <optional>
#include <set>

#include "descargar/descargar.hpp"
#include "fondeo/fondeo.hpp"
#include "generador/generador.hpp"
#include "servidor/estado/avisos.hpp"
#include "servidor/estado/fondeo.hpp"
#include "servidor/estado/globales.hpp"
#include "servidor/estado/tareas.hpp"

namespace servidor {

namespace {

constexpr double HORAS_FRESCO = 2;
constexpr double ESPERA_REFRESCO = 1800;

std::string sin_y(std::string s) {
  for (auto p = s.find("Y-"); p != std::string::npos; p = s.find("Y-")) s.erase(p, 2);
  return s;
}

// The strategy a challenge plays: its bank entry, else the copy it keeps; null when neither.
Json estrategia_de(const Json& reto, const Json& banco) {
  const Json id = reto.value("estrategia", Json());
  for (const Json& e : banco)
    if (e.is_object() && e.value("id", Json()) == id) return e;
  Json copia = reto.value("copia", Json());
  return comun::py_truthy(copia) ? copia : Json();
}

// Whether a refresh of `mercado` is due now; the stamp is set when it is.
bool refresco_debido(const std::string& mercado, double ahora) {
  return estado()._ACTUALIZADO.con([&](std::map<std::string, double>& sellos) {
    auto it = sellos.find(mercado);
    if (ahora - (it == sellos.end() ? 0.0 : it->second) <= ESPERA_REFRESCO) return false;
    sellos[mercado] = ahora;
    return true;
  });
}

// Why the last ordered refresh of a download id failed; nullopt when it did not.
std::optional<std::string> fallo_de(const std::string& id) {
  return estado()._REFRESCOS.con([&](Refrescos& r) -> std::optional<std::string> {
    auto it = r.fallos.find(id);
    if (it == r.fallos.end()) return std::nullopt;
    return it->second;
  });
}

// The text of the download's error line about `id` ("fuente:clase:sim:v"):
// the task writes "sim v: texto", or "id: error" when the downloader threw.
std::optional<std::string> error_de(const std::string& id, const Json& errores) {
  std::vector<std::string> prefijos = {id + ": "};
  const size_t velas = id.rfind(':');
  const size_t sim = velas == std::string::npos || velas == 0 ? std::string::npos : id.rfind(':', velas - 1);
  if (sim != std::string::npos)
    prefijos.push_back(id.substr(sim + 1, velas - sim - 1) + " " + id.substr(velas + 1) + ": ");
  for (const Json& e : errores) {
    if (!e.is_string()) continue;
    const std::string& linea = e.get_ref<const std::string&>();
    for (const std::string& pre : prefijos)
      if (linea.starts_with(pre) && linea.size() > pre.size()) return linea.substr(pre.size());
  }
  return std::nullopt;
}

// One challenge evaluated on its strategy `b`; the ids to refresh are added to `pedir`.
Json evaluar(const Json& reto, const Json& b, const Servicios& s, std::set<std::string>& pedir) {
  const std::int64_t inicio = comun::py_int(reto.at("inicio_ns"));
  const OpsDirecto d = s.fondeo.directo(b, inicio);
  const Json regla = fondeo::regla_por_id(comun::py_str(reto.value("regla", Json(""))));
  const double m = reto.contains("m") ? comun::a_double(reto["m"]) : 1.0;
  const Json estado_reto = fondeo::directo(d.ops, inicio, d.fin, regla, m);
  const double ahora = s.fondeo.ahora();
  const double horas = (ahora - static_cast<double>(d.fin) / 1e9) / 3600;
  const std::vector<std::string> gratis = fuente_gratis(b, s.banco);

  Json r = reto;
  for (const auto& [k, v] : estado_reto.items()) r[k] = v;
  r["regla_nombre"] = regla.at("nombre");
  r["capital"] = regla.at("capital");
  const Json moneda = regla.value("moneda", Json());
  r["moneda"] = moneda.is_null() ? Json("USD") : moneda;
  const std::string mercado = b.at("mercado").get<std::string>();
  r["mercado"] = sin_y(mercado);
  r["tf"] = b.at("tf");
  r["ultima_vela"] = pd_fecha(d.fin);
  r["horas_sin_datos"] = comun::py_round(horas, 1);
  r["gratis"] = !gratis.empty();
  if (horas > HORAS_FRESCO) {
    for (const std::string& id : gratis)
      if (auto motivo = fallo_de(id)) r["refresco_fallido"] = *motivo;
    if (refresco_debido(mercado, ahora)) pedir.insert(gratis.begin(), gratis.end());
  }
  return r;
}

Json con_error(Json reto, const std::string& texto) {
  reto["error"] = texto;
  return reto;
}

}  // namespace

std::mutex& cerrojo_retos() {
  static std::mutex m;
  return m;
}

Json leer_retos() {
  Json lista = generador::leer_de_tipo(estado().RETOS, Json::array());
  // Written back whole by the caller: a record it cannot read would be lost or kept broken.
  for (const Json& r : lista)
    if (!r.is_object())
      throw comun::ValueError("«" + estado().RETOS.string() +
                              "» tiene un reto que no es un mapa; no se cambia hasta que se arregle a mano.");
  return lista;
}

void escribir_retos(const Json& lista) { generador::escribir(estado().RETOS, lista); }

Json retos_directo(const ContextoAccion& ctx) {
  const Servicios& s = ctx.servicios;
  // A file or entry of the wrong kind is left out (and reported): the route
  // still answers with the challenges that can be shown.
  Json lista = s.banco.leer(estado().RETOS, Json::array());
  if (!lista.is_array()) {
    avisar_una_vez("fondeo_directo.json no es una lista: no se muestra ningún reto");
    lista = Json::array();
  }
  const Json banco = banco_legible();
  Json retos = Json::array();
  std::set<std::string> pedir;  // distinct, in ascending order
  for (const Json& reto : lista) {
    if (!reto.is_object()) {
      avisar_una_vez("fondeo_directo.json tiene un reto que no es un mapa y no se muestra: " +
                     comun::cortar(comun::py_str(reto), 80));
      continue;
    }
    const Json b = estrategia_de(reto, banco);
    if (b.is_null()) {
      retos.push_back(con_error(reto, "La estrategia ya no está en el banco."));
      continue;
    }
    try {
      retos.push_back(evaluar(reto, b, s, pedir));
    } catch (const std::exception& e) {
      retos.push_back(con_error(reto, comun::cortar("No se pudo calcular: " + comun::texto_error(e), 200)));
    }
  }
  if (!pedir.empty() && !en_marcha(s.tareas, "descargar")) {
    estado()._REFRESCOS.con([&](Refrescos& r) { r.pendientes.insert(pedir.begin(), pedir.end()); });
    accion(
        Json{{"accion", "descargar"}, {"ids", Json(std::vector<std::string>(pedir.begin(), pedir.end()))}, {"anos", 1}},
        ctx);
  }
  return retos;
}

void anotar_refrescos() {
  const Json e = generador::leer(descargar::ESTADO(), Json::object());
  if (!e.is_object() || e.value("en_marcha", Json(true)) != Json(false)) return;
  const Json errores = e.value("errores", Json::array());
  // A download that did not reach its end (killed, or closed for it by the
  // watcher) refreshed none of its markets for sure.
  const Json total = e.value("total", Json()), hechos = e.value("hechos", Json());
  const bool cortada =
      comun::es_numero(total) && comun::es_numero(hechos) && comun::a_double(hechos) < comun::a_double(total);
  estado()._REFRESCOS.con([&](Refrescos& r) {
    for (const std::string& id : r.pendientes) {
      if (auto texto = error_de(id, errores.is_array() ? errores : Json::array()))
        r.fallos[id] = comun::cortar(*texto, 200);
      else if (cortada)
        r.fallos[id] = "la descarga que los refrescaba se interrumpió antes de terminar";
      else
        r.fallos.erase(id);
    }
    r.pendientes.clear();
  });
}

}  // namespace servidor
