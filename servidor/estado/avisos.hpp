// Reports of damaged entries that a reader skips so that its reply still goes
// out: each reported once, not at every poll of the interface.
#pragma once

#include <string>

#include "comun/comun.hpp"

namespace servidor {

// Writes "trivela: " and `texto` as one line to the standard error stream the
// first time it is asked with this `texto` in the life of the process.
void avisar_una_vez(const std::string& texto);
// The report of a bank entry that is not a map, which a reader passes over.
void avisar_entrada_apartada(const comun::Json& entrada);
// The bank as a route shows it: generador::leer_banco_legible, each entry
// that is not a map passed over and reported.
comun::Json banco_legible();

}  // namespace servidor
