// The MetaTrader 5 actions: the export script copied into every installation,
// and the export files the script wrote turned into market candle files.
#pragma once

#include "servidor/estado/accion.hpp"

namespace servidor::acciones {

RespuestaAccion mt5_instalar_script(const Json& peticion, const ContextoAccion& ctx);

// "mt5_importar": only paths of "rutas" that are current export files reach
// the import, with the hand-chosen clocks of "manual" whose rule is known;
// the market list is reloaded after a successful import.
RespuestaAccion mt5_importar(const Json& peticion, const ContextoAccion& ctx);

}  // namespace servidor::acciones
