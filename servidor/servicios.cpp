/*
 * Builds the table of functions through which the server reaches its neighbouring modules. Each
 * lambda here captures nothing and forwards its arguments when called, so filling the table starts
 * no task and reads no file through them, and the result can be copied freely. Errors thrown by a
 * module pass through to the caller unchanged.
 */
#include "servidor/servicios.hpp"

#include <thread>

#include "descargar/descargar.hpp"
#include "generador/generador.hpp"
#include "importar/importar.hpp"
#include "llevar_ib/llevar_ib.hpp"
#include "llevar_metatrader/llevar_metatrader.hpp"
#include "llevar_ninjatrader/llevar_ninjatrader.hpp"
#include "robustez/robustez.hpp"

namespace servidor {

namespace {

// The server hands over plain string vectors; each launcher wraps them in tareas::Args. The three
// launchers differ only in where the output goes.
ServiciosTareas tareas_reales() {
  ServiciosTareas s;
  s.lanzar = [](const std::string& clave, const std::string& nombre, const std::vector<std::string>& args) {
    tareas::lanzar(clave, nombre, tareas::Args(args));
  };
  s.lanzar_con_log = [](const std::string& clave, const std::string& nombre, const std::vector<std::string>& args,
                        const fs::path& log) { tareas::lanzar(clave, nombre, tareas::Args(args), log); };
  s.info = [](const std::string& clave) { return tareas::info(clave); };
  s.viva = [](const std::string& clave) { return tareas::viva(clave); };
  s.parar_todas = [] { tareas::parar_todas(); };
  s.recoger = [] { tareas::recoger_terminadas(); };
  // `salida` is the last parameter, so the log's place before it is filled with an empty value.
  s.lanzar_a = [](const std::string& clave, const std::string& nombre, const std::vector<std::string>& args,
                  int salida) { tareas::lanzar(clave, nombre, tareas::Args(args), {}, false, salida); };
  return s;
}

ServiciosBanco banco_real() {
  ServiciosBanco s;
  s.leer = [](const fs::path& ruta, const Json& defecto) { return generador::leer(ruta, defecto); };
  s.migrar_banco_ciegas = [] { return generador::migrar_banco_ciegas(); };
  s.rellenar_curvas = [] { generador::rellenar_curvas(); };
  return s;
}

ServiciosDescargar descargar_real() {
  ServiciosDescargar s;
  s.catalogo = [] { return descargar::catalogo(); };
  // Looks for an exact match within one class and returns the first. An unknown class gives a null
  // pointer and ends in "", just like an unknown symbol.
  s.nombre = [](const std::string& clase, const std::string& sim) {
    if (const auto* c = descargar::clase_catalogo(clase))
      for (const auto& m : c->mercados)
        if (m.sim == sim) return std::string(m.nombre);
    return std::string();
  };
  return s;
}

ServiciosImportar importar_real() {
  ServiciosImportar s;
  s.importar = [](std::string_view texto, const std::string& clase, const std::string& simbolo,
                  const std::string& velas, const std::string& zona) {
    // `texto` is only a view: the caller's buffer, such as a mapped upload, must stay alive until
    // this returns. The reply text is moved out of the local result.
    importar::Resultado r = importar::importar(texto, clase, simbolo, velas, zona);
    return std::make_pair(r.ok, std::move(r.texto));
  };
  return s;
}

}  // namespace

// Calling an empty std::function throws std::bad_function_call, so a field added to one of these
// structs needs filling here too, unless its callers test it first.
Servicios servicios_reales() {
  Servicios s;
  s.tareas = tareas_reales();
  s.banco = banco_real();
  s.descargar = descargar_real();
  s.importar = importar_real();
  s.equipo.procesadores = [] { return std::thread::hardware_concurrency(); };
  s.robustez.montecarlo_visual = [](const std::string& id) { return robustez::montecarlo_visual(id); };
  s.robustez.reloj = comun::ahora;
  s.exportadores.mt5 = [](const Json& x) { return llevar_metatrader::exportar(x); };
  s.exportadores.ninja = [](const Json& x) { return llevar_ninjatrader::exportar(x); };
  s.exportadores.ib = [](const Json& x) { return llevar_ib::exportar(x); };
  s.mercado = servicios_mercado_real();
  s.fondeo = servicios_fondeo_real();
  return s;
}

}  // namespace servidor
