// Rules of the signal group "Ruptura" (none yet).
#include "generador/despacho.hpp"

std::span<const generador::ReglaDeSenal> generador::senales_ruptura() { return {}; }
