// The single entry of every command of the browser interface: the action
// named by the request's "accion", tested in a fixed order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "comun/comun.hpp"
#include "servidor/servicios.hpp"

namespace servidor {

using comun::Json;

// (ok, texto): ok false for a refusal or failure; texto one Spanish sentence.
struct RespuestaAccion {
  bool ok = false;
  std::string texto;
};

// What the actions need from the running server.
struct ContextoAccion {
  const Servicios& servicios;
  // Starts the shutdown on a thread of its own and returns at once.
  std::function<void()> apagar;
  // Asks the market list worker for one more reload and returns at once.
  std::function<void()> recargar;
};

using Accion = RespuestaAccion (*)(const Json& peticion, const ContextoAccion& ctx);

struct FilaAccion {
  const char* nombre;
  Accion accion;  // nullptr: not in this version yet
};

// Every action name in the order in which the name is compared.
const std::vector<FilaAccion>& tabla_acciones();

// Runs the action named by peticion["accion"]; (false, "Acción desconocida.")
// for a missing or unknown name. A request that is not a JSON object, and a
// failure an action does not catch itself, leave as exceptions.
RespuestaAccion accion(const Json& peticion, const ContextoAccion& ctx);

}  // namespace servidor
