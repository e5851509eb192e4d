// The trading journal's actions: add one trade typed by hand, remove one by its id.
#pragma once

#include "servidor/estado/accion.hpp"

namespace servidor::acciones {

RespuestaAccion reto_anadir(const Json& peticion, const ContextoAccion& ctx);
RespuestaAccion reto_borrar(const Json& peticion, const ContextoAccion& ctx);

// The journal as stored: whatever JSON the file holds, [] when it is missing or damaged.
Json reto_lista();

}  // namespace servidor::acciones
