// The portfolio actions: write a build request and start the portfolio task;
// delete a saved portfolio.
#pragma once

#include <string>

#include "servidor/estado/accion.hpp"

namespace servidor::acciones {

RespuestaAccion cartera_construir(const Json& peticion, const ContextoAccion& ctx);
RespuestaAccion cartera_borrar(const Json& peticion, const ContextoAccion& ctx);

// The file-safe name of a portfolio from the name the user typed; without one,
// "cartera_" and the local day, month, hour and minute of `ahora` ("cartera_1412_1955").
std::string nombre_cartera(const Json& nombre, double ahora);

}  // namespace servidor::acciones
