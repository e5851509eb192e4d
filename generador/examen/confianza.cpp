// The confidence mark of a bank strategy: every test it has been through
// condensed into a score, a colour and the main reason. Computed on demand.

#include "generador/examen/confianza.hpp"

#include <cmath>
#include <optional>

#include "generador/examen/examinador.hpp"
#include "generador/examen/limitador.hpp"
#include "generador/examen/reserva.hpp"
#include "generador/examen/tarea.hpp"
#include "generador/banco/resultados.hpp"

namespace generador {

namespace {

struct Parte {
  std::string nombre;
  double puntos;
  double peso;
  std::string motivo;
};

// x[k] when present and not empty, else res[k] when present and not empty, else null.
Json bloque(const Json& x, const Json& res, const char* k) {
  if (x.is_object()) {
    const auto it = x.find(k);
    if (it != x.end() && comun::py_truthy(*it)) return *it;
  }
  if (res.is_object()) {
    const auto it = res.find(k);
    if (it != res.end() && comun::py_truthy(*it)) return *it;
  }
  return nullptr;
}

// m[k] when m is a map holding it, else null.
Json clave(const Json& m, const char* k) {
  if (!m.is_object()) return nullptr;
  const auto it = m.find(k);
  return it == m.end() ? Json(nullptr) : *it;
}

// The map under k when present and not empty, else an empty map.
Json mapa(const Json& x, const char* k) {
  Json v = clave(x, k);
  return comun::py_truthy(v) ? v : Json::object();
}

bool verdadero(const Json& bloque_, const char* k) { return comun::py_truthy(clave(bloque_, k)); }

std::string texto(const Json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

}  // namespace

Json confianza(const Json& x, const std::optional<Json>& res_dado) {
  Json res = Json::object();
  if (res_dado) {
    res = *res_dado;
  } else {
    const std::shared_ptr<const Json> todos = resultados_leidos(Lectura::tolerante);
    const Json r = clave(*todos, x.at("id").get<std::string>().c_str());
    if (comun::py_truthy(r)) res = r;
  }

  const Json e = mapa(x, "eleccion");
  const Json c = mapa(x, "ciegas");
  const Json ops = c.contains("ops") ? c.at("ops") : Json(0);
  const bool pocas = comun::a_double(ops) < 30;
  std::vector<Parte> partes;

  if (!pocas) {
    const double anual_c = c.contains("anual") ? comun::a_double(c.at("anual")) : -1.0;
    if (anual_c <= 0) {
      partes.push_back({"a ciegas", 0.0, 30, "pierde dinero a ciegas"});
    } else {
      const Json ae = clave(e, "anual");
      double den = ae.is_null() ? 1.0 : comun::a_double(ae);
      if (den == 0) den = 1.0;
      if (den < 1) den = 1.0;
      double r = anual_c / den;
      if (r >= 1) r = 1.0;
      const double pf = c.contains("pf") ? comun::a_double(c.at("pf")) : 0.0;
      const double pts = pf >= 1.2 ? r * 30 : r * 10;
      partes.push_back({"a ciegas", pts, 30,
                        r < 0.5 ? "a ciegas gana mucho menos que en el tramo de elección"
                                : "a ciegas gana menos que en elección"});
    }
  }

  const Json ex = bloque(x, res, "examen");
  if (!ex.is_null())
    partes.push_back({"examen", verdadero(ex, "aprobado") ? 20.0 : 0.0, 20, "suspende el examen (azar, costes o tramos)"});

  const Json es = clave(bloque(x, res, "estres"), "veredicto");
  if (comun::py_truthy(es)) {
    const std::string v = texto(es);
    partes.push_back({"estrés", v == "Pasar a demo" ? 10.0 : v == "Descartar" ? 0.0 : 4.0, 10,
                      "la prueba de estrés no la deja pasar a demo"});
  }

  const Json pro = clave(bloque(x, res, "pro"), "veredicto");
  const Json rap = clave(mapa(res, "pro_rapida"), "veredicto");
  if (comun::py_truthy(pro)) {
    const std::string v = texto(pro);
    partes.push_back({"robustez", v == "ROBUSTA" ? 25.0 : v == "DUDOSA" ? 12.0 : 0.0, 25,
                      "la robustez profesional no la da por robusta"});
  } else if (comun::py_truthy(rap)) {
    partes.push_back({"robustez (rápida)", texto(rap) == "ORIENTATIVA" ? 15.0 : 0.0, 25,
                      "la robustez rápida encuentra fallos"});
  }

  const Json rs = bloque(x, res, "reserva");
  const bool reserva_falla = !rs.is_null() && !verdadero(rs, "aprobada");
  if (!rs.is_null())
    partes.push_back({"reserva", verdadero(rs, "aprobada") ? 15.0 : 0.0, 15,
                      "falla en la reserva (datos que nadie había mirado)"});

  double hecho = 0, puntos = 0;
  for (const Parte& p : partes) {
    hecho += p.peso;
    puntos += p.puntos;
  }
  std::optional<long long> nota;
  if (hecho != 0) nota = static_cast<long long>(std::nearbyint(100 * puntos / hecho));
  if (reserva_falla) nota = nota ? std::min<long long>(*nota, 35) : 35;

  Json faltan = Json::array();
  if (pocas) faltan.push_back("30 operaciones a ciegas");
  if (ex.is_null()) faltan.push_back("examen");
  if (!comun::py_truthy(pro) && !comun::py_truthy(rap)) faltan.push_back("robustez profesional");
  if (rs.is_null()) faltan.push_back("reserva");

  std::string color;
  if (hecho < 55 || !nota) color = "gris";
  else if (*nota >= 70) color = "verde";
  else if (*nota >= 40) color = "ambar";
  else color = "rojo";
  for (const Parte& p : partes)
    if (p.nombre == "a ciegas" && p.puntos == 0) color = "rojo";
  if (reserva_falla) color = "rojo";

  const Parte* peor = nullptr;
  for (const Parte& p : partes)
    if (!peor || p.puntos / p.peso < peor->puntos / peor->peso) peor = &p;

  std::string motivo;
  if (peor && peor->puntos / peor->peso < 0.6) {
    motivo = peor->motivo;
  } else if (pocas) {
    motivo = "solo " + comun::py_str(ops) + " operaciones a ciegas: aún no se puede juzgar";
  } else if (!faltan.empty()) {
    motivo = "faltan pruebas: ";
    for (std::size_t i = 0; i < faltan.size(); ++i) motivo += (i ? ", " : "") + faltan[i].get<std::string>();
  } else {
    motivo = "supera todas las pruebas hechas";
  }

  Json r = Json::object();
  r["nota"] = nota ? Json(*nota) : Json(nullptr);
  r["color"] = color;
  r["motivo"] = motivo;
  r["provisional"] = !faltan.empty();
  r["faltan"] = faltan;
  return r;
}

}  // namespace generador
