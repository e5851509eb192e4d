// The rules of the candle-pattern group of the signal catalogue, and of the
// older family "patron".
#pragma once

#include <span>

#include "generador/evaluacion/despacho.hpp"

namespace generador {

std::span<const ReglaDeSenal> senales_velas();

}  // namespace generador
