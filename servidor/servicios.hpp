// What the server uses of the other modules, one struct per neighbouring
// module. servicios_reales() fills each with the module; until a module is
// part of the program, a stand-in there tells the user in Spanish what is
// missing. Tests replace single functions with fakes.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/comun.hpp"
#include "servidor/servicios_fondeo.hpp"
#include "servidor/servicios_mercado.hpp"
#include "tareas/tareas.hpp"

namespace servidor {

namespace fs = std::filesystem;
using comun::Json;

// Data folders, settings and task processes (tareas).
struct ServiciosTareas {
  std::function<void(const std::string& clave, const std::string& nombre, const std::vector<std::string>& args)>
      lanzar;
  // lanzar with the task's output appended to `log` rather than to the key's own log.
  std::function<void(const std::string& clave, const std::string& nombre, const std::vector<std::string>& args,
                     const fs::path& log)>
      lanzar_con_log;
  std::function<std::optional<Json>(const std::string& clave)> info;  // the live task's record
  std::function<bool(const std::string& clave)> viva;
  std::function<void()> parar_todas;
  // Collects the tasks that have ended (none left as a zombie); nothing when unset.
  std::function<void()> recoger;
  // lanzar with the task's whole output written to the open descriptor `salida`
  // (which stays the caller's) instead of the task log.
  std::function<void(const std::string& clave, const std::string& nombre, const std::vector<std::string>& args,
                     int salida)>
      lanzar_a;
};

// Strategy bank storage (generador).
struct ServiciosBanco {
  std::function<Json(const fs::path& ruta, const Json& defecto)> leer;  // default when missing or bad
  std::function<int()> migrar_banco_ciegas;  // strategies back from the archive; throws on failure
  std::function<void()> rellenar_curvas;     // fills the missing equity curves once
};

// History download (descargar).
struct ServiciosDescargar {
  std::function<Json()> catalogo;  // list of catalogue rows
  // The catalogue's name of symbol `sim` (no "Y-") of class `clase`; "" when unlisted.
  std::function<std::string(const std::string& clase, const std::string& sim)> nombre;
};

// The computer.
struct ServiciosEquipo {
  std::function<unsigned()> procesadores;  // logical processors; 0 when unknown
};

// Candle importers (importar).
struct ServiciosImportar {
  // (ok, text for the user) of importing a whole CSV text as one market's candles.
  std::function<std::pair<bool, std::string>(std::string_view texto, const std::string& clase,
                                             const std::string& simbolo, const std::string& velas,
                                             const std::string& zona)>
      importar;
};

// Professional robustness (robustez) and the clock of its chart cache.
struct ServiciosRobustez {
  std::function<Json(const std::string& id)> montecarlo_visual;  // chart data; a failure throws
  std::function<double()> reloj;                                  // UNIX seconds
};

// Strategy exporters (llevar_metatrader, llevar_ninjatrader, llevar_ib): each
// takes a strategy record and gives its export reply.
struct ServiciosExportadores {
  std::function<Json(const Json& estrategia)> mt5, ninja, ib;
};

struct Servicios {
  ServiciosTareas tareas;
  ServiciosBanco banco;
  ServiciosDescargar descargar;
  ServiciosImportar importar;
  ServiciosEquipo equipo;
  ServiciosRobustez robustez;
  ServiciosExportadores exportadores;
  ServiciosMercado mercado;
  ServiciosFondeo fondeo;
};

Servicios servicios_reales();

}  // namespace servidor
