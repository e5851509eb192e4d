// The rules of the trend group of the signal catalogue.
#pragma once

#include <span>

#include "generador/evaluacion/despacho.hpp"

namespace generador {

std::span<const ReglaDeSenal> senales_tendencia();

}  // namespace generador
