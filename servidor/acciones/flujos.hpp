// The workflow actions: save a workflow's definition (and start it), start,
// stop and delete a workflow. Every one takes the name as the user typed it.
#pragma once

#include "servidor/estado/accion.hpp"

namespace servidor::acciones {

RespuestaAccion flujo_guardar(const Json& peticion, const ContextoAccion& ctx);
RespuestaAccion flujo_lanzar(const Json& peticion, const ContextoAccion& ctx);
RespuestaAccion flujo_parar(const Json& peticion, const ContextoAccion& ctx);
RespuestaAccion flujo_borrar(const Json& peticion, const ContextoAccion& ctx);

}  // namespace servidor::acciones
