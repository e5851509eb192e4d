// Rules of the signal group "Tendencia" (none yet).
#include "generador/despacho.hpp"

std::span<const generador::ReglaDeSenal> generador::senales_tendencia() { return {}; }
