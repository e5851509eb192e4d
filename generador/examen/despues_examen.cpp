// The steps after an approved exam: export the rules, compute the detail with
// its stress test, and store a short "estres" block in the results file.

#include "generador/examen/despues_examen.hpp"

#include <iostream>

#include "generador/banco/banco.hpp"
#include "generador/banco/archivo.hpp"
#include "generador/examen/detalle.hpp"
#include "generador/examen/exportar.hpp"
#include "generador/interno.hpp"

namespace generador {

namespace {

// The "pasa" of one stress section, or null when the section is missing,
// null, empty or has no "pasa".
Json pasa_de(const Json& es, const char* k) {
  if (!es.contains(k)) return nullptr;
  const Json& s = es[k];
  if (!s.is_object() || s.empty() || !s.contains("pasa")) return nullptr;
  return s["pasa"];
}

}  // namespace

Json bloque_estres(const std::string& hora, const Json& ruta, const Json& d) {
  Json es = Json::object();
  if (d.is_object() && d.contains("estres") && comun::py_truthy(d["estres"])) es = d["estres"];
  const bool hay = !es.empty();
  Json b = Json::object();
  b["hora"] = hora;
  b["veredicto"] = hay && es.contains("veredicto") ? es["veredicto"] : Json();
  b["fallos"] = hay && es.contains("fallos") ? es["fallos"] : Json();
  b["exportada"] = ruta;
  b["lectura"] = d.is_object() && d.contains("lectura") ? d["lectura"] : Json();
  Json p = Json::object();
  for (const char* k : {"fuera", "costes", "sin_mejores", "racha"}) p[k] = pasa_de(es, k);
  bool sens = true;
  if (es.contains("sensibilidad") && es["sensibilidad"].is_array())
    for (const auto& s : es["sensibilidad"]) {
      if (!s.is_object() || !s.contains("pasa")) throw comun::KeyError("pasa");
      if (!comun::py_truthy(s["pasa"])) {
        sens = false;
        break;
      }
    }
  p["sensibilidad"] = sens;
  b["pruebas"] = std::move(p);
  return b;
}

void postexamen(const std::string& ident) {
  try {
    const Json exp = exportar(ident);
    const Json ruta = comun::py_truthy(exp) ? exp.at("ruta") : Json();
    const Json det = detalle(ident);
    if (det.is_null()) throw comun::TypeError("'NoneType' object is not subscriptable");
    if (!det.contains("detalle")) throw comun::KeyError("detalle");
    const Json b = bloque_estres(comun::hora_local("%d/%m/%Y %H:%M"), ruta, det["detalle"]);
    guardar_resultado(ident, "estres", b);
    const Json ver = b["veredicto"];
    std::cout << comun::hora_local("%d/%m %H:%M") << " estrés " << ident << " "
              << (ver.is_string() ? ver.get<std::string>() : comun::py_str(ver)) << std::endl;
  } catch (const std::exception& e) {
    const std::string texto = comun::texto_error(e);
    std::cout << comun::hora_local("%d/%m %H:%M") << " error en el estrés o la exportación de " << ident << " "
              << texto << std::endl;
    Json b = Json::object();
    b["hora"] = comun::hora_local("%d/%m/%Y %H:%M");
    b["veredicto"] = "error";
    b["error"] = comun::cortar(texto, 200);
    guardar_resultado(ident, "estres", b);
  }
}

}  // namespace generador
