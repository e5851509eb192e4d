/*
 * Installs the export script into the MetaTrader 5 installations found, and imports the export
 * files the user ticked. The paths in a request are only used to choose among the files found at
 * that moment. Clock corrections typed by hand are filtered before they go with those paths to the
 * import.
 */
#include "servidor/acciones/metatrader.hpp"

#include <algorithm>
#include <set>

namespace servidor::acciones {

namespace {

const char* const REGLAS[] = {"europa", "eeuu", "ninguno"};

// The hand-chosen clocks of a known rule: server name -> {"desfase", "regla"};
// null when none is left. A "desfase" that is not a whole number is an error.
Json relojes_manuales(const Json& manual) {
  Json r = Json::object();
  if (!comun::py_truthy(manual)) return Json();
  if (!manual.is_object())
    throw comun::TypeError(std::string("'") + manual.type_name() + "' object has no attribute 'items'");
  for (const auto& [servidor, v] : manual.items()) {
    if (!v.is_object()) throw comun::TypeError(std::string("'") + v.type_name() + "' object has no attribute 'get'");
    auto regla = v.find("regla");
    // An entry with a missing or unknown rule is skipped, and its "desfase" is then not even read,
    // so a bad number there raises no error.
    if (regla == v.end() || std::find(std::begin(REGLAS), std::end(REGLAS), *regla) == std::end(REGLAS)) continue;
    r[servidor] = Json{{"desfase", comun::py_int(v.value("desfase", Json()))}, {"regla", *regla}};
  }
  return r.empty() ? Json() : r;
}

}  // namespace

RespuestaAccion mt5_instalar_script(const Json&, const ContextoAccion& ctx) {
  const ServiciosMercado& m = ctx.servicios.mercado;
  size_t n = m.instalar_script(m.instalaciones()).size();
  if (n == 0)
    return {false, "No encuentro MetaTrader 5 en este ordenador. Instálalo (versión de escritorio) y ábrelo una vez."};
  return {true, "Script instalado en " + std::to_string(n) +
                    " MetaTrader 5. Ábrelo y busca «Trivela_Exportar» en Navegador → Scripts."};
}

RespuestaAccion mt5_importar(const Json& peticion, const ContextoAccion& ctx) {
  const ServiciosMercado& m = ctx.servicios.mercado;
  // The installations are searched again on each request, so a path whose export has since
  // disappeared drops out, as does any path that was never an export.
  std::set<std::string> actuales;
  for (const Json& e : m.exportados(m.instalaciones())) actuales.insert(e.at("ruta").get<std::string>());
  std::vector<std::string> rutas;
  Json pedidas = peticion.value("rutas", Json());
  // Anything but a list leaves rutas empty and ends in the refusal below.
  if (pedidas.is_array())
    for (const Json& r : pedidas)
      if (r.is_string() && actuales.count(r.get<std::string>())) rutas.push_back(r.get<std::string>());
  if (rutas.empty()) return {false, "Marca algún archivo exportado."};
  auto [ok, texto] = m.importar_mt5(rutas, relojes_manuales(peticion.value("manual", Json())));
  // A failed import skips the reload.
  if (ok) ctx.recargar();
  return {ok, texto};
}

}  // namespace servidor::acciones
