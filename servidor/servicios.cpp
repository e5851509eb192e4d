#include "servidor/servicios.hpp"

#include "descargar/descargar.hpp"
#include "generador/generador.hpp"

namespace servidor {

namespace {

ServiciosTareas tareas_reales() {
  ServiciosTareas s;
  s.lanzar = [](const std::string& clave, const std::string& nombre, const std::vector<std::string>& args) {
    tareas::lanzar(clave, nombre, tareas::Args(args));
  };
  s.info = [](const std::string& clave) { return tareas::info(clave); };
  s.viva = [](const std::string& clave) { return tareas::viva(clave); };
  s.parar_todas = [] { tareas::parar_todas(); };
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
  return s;
}

// The CSV importer is not part of this build yet.
ServiciosImportar importar_ausente() {
  ServiciosImportar s;
  s.importar = [](const std::string&, const std::string&, const std::string&, const std::string&,
                  const std::string&) {
    return std::make_pair(false, std::string("La importación de velas desde CSV aún no está en esta versión."));
  };
  return s;
}

}  // namespace

Servicios servicios_reales() { return {tareas_reales(), banco_real(), descargar_real(), importar_ausente()}; }

}  // namespace servidor
