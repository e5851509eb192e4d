// Reports of damaged entries that a reader skips so that its reply still goes
// out: each reported once, not at every poll of the interface.
#pragma once

#include <string>

namespace servidor {

// Writes "trivela: " and `texto` as one line to the standard error stream the
// first time it is asked with this `texto` in the life of the process.
void avisar_una_vez(const std::string& texto);

}  // namespace servidor
