// Rules of the signal group "Osciladores" (none yet).
#include "generador/despacho.hpp"

std::span<const generador::ReglaDeSenal> generador::senales_osciladores() { return {}; }
