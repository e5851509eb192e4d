// The funding actions: the account templates the user edits, and the live
// challenges created and deleted.
#pragma once

#include "servidor/estado/accion.hpp"

namespace servidor::acciones {

RespuestaAccion fondeo_reglas_guardar(const Json& peticion, const ContextoAccion& ctx);
RespuestaAccion fondeo_reglas_restaurar(const Json& peticion, const ContextoAccion& ctx);
RespuestaAccion fondeo_directo_crear(const Json& peticion, const ContextoAccion& ctx);
RespuestaAccion fondeo_directo_borrar(const Json& peticion, const ContextoAccion& ctx);

}  // namespace servidor::acciones
