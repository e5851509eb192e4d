// Text rules of the import: the cleaning of
// the symbol the user typed.
#pragma once

#include <string>
#include <string_view>

namespace importar::interno {

// The symbol upper-cased as Python's str.upper() does, then only ASCII letters,
// digits, "." and "-" kept, at most 20 of them: "eur/usd" -> "EURUSD".
std::string simbolo_limpio(std::string_view utf8);

}  // namespace importar::interno
