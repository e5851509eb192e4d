// Rules of the signal group "Patrones de gráfico" (none yet).
#include "generador/despacho.hpp"

std::span<const generador::ReglaDeSenal> generador::senales_grafico() { return {}; }
