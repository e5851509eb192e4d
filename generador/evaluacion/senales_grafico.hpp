// The rules of the chart-pattern group of the signal catalogue.
#pragma once

#include <span>

#include "generador/evaluacion/despacho.hpp"

namespace generador {

std::span<const ReglaDeSenal> senales_grafico();

}  // namespace generador
