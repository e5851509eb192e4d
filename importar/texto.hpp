// Text rules of the import: Python's white-space trimming and the cleaning of
// the symbol the user typed.
#pragma once

#include <string>
#include <string_view>

namespace importar::interno {

// The text without the leading and trailing characters that Python's
// str.strip() removes (ASCII and Unicode white space, U+001C..U+001F).
std::string_view sin_blancos(std::string_view utf8);

// The symbol upper-cased as Python's str.upper() does, then only ASCII letters,
// digits, "." and "-" kept, at most 20 of them: "eur/usd" -> "EURUSD".
std::string simbolo_limpio(std::string_view utf8);

}  // namespace importar::interno
