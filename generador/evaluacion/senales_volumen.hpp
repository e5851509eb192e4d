// The rules of the volume group of the signal catalogue.
#pragma once

#include <span>

#include "generador/evaluacion/despacho.hpp"

namespace generador {

std::span<const ReglaDeSenal> senales_volumen();

}  // namespace generador
