// Rules of the signal group "Volumen" (none yet).
#include "generador/despacho.hpp"

std::span<const generador::ReglaDeSenal> generador::senales_volumen() { return {}; }
