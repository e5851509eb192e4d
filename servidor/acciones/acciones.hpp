// The actions that control the generator and its bank, the user settings and
// the market list reload: branches of the action dispatcher.
#pragma once

#include <string>

#include "servidor/estado/accion.hpp"

namespace servidor::acciones {

RespuestaAccion iniciar(const Json& peticion, const ContextoAccion& ctx);
RespuestaAccion parar(const Json& peticion, const ContextoAccion& ctx);
// "examen" and "reserva": the request's "accion" tells which.
RespuestaAccion examen(const Json& peticion, const ContextoAccion& ctx);
// "editor_probar" and "editor_guardar".
RespuestaAccion editor(const Json& peticion, const ContextoAccion& ctx);
RespuestaAccion ajustes(const Json& peticion, const ContextoAccion& ctx);
RespuestaAccion vaciar(const Json& peticion, const ContextoAccion& ctx);
RespuestaAccion recargar_mercados(const Json& peticion, const ContextoAccion& ctx);

// A whole number of units with a point between groups of three digits: 25000 gives "25.000".
std::string con_puntos(double x);

}  // namespace servidor::acciones
