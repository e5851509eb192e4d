// Rules of the signal group "Patrones de velas", with "patron" (none yet).
#include "generador/despacho.hpp"

std::span<const generador::ReglaDeSenal> generador::senales_velas() { return {}; }
