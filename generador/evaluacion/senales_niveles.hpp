// The rules of the Fibonacci and levels group of the signal catalogue.
#pragma once

#include <span>

#include "generador/evaluacion/despacho.hpp"

namespace generador {

std::span<const ReglaDeSenal> senales_niveles();

}  // namespace generador
