// Names shared between the engine's source files; not part of its interface.
#pragma once

namespace motor::interno {

// Empties MIN and SOLO_MIN.
void vaciar_minutos();

}  // namespace motor::interno
