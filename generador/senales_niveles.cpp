// Rules of the signal group "Fibonacci y niveles" (none yet).
#include "generador/despacho.hpp"

std::span<const generador::ReglaDeSenal> generador::senales_niveles() { return {}; }
