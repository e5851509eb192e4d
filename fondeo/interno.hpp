// Helpers shared by the files of the funding simulator; not for other modules.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "comun/comun.hpp"
#include "fondeo/fondeo.hpp"

namespace fondeo::interno {

using comun::Json;

// empresa · programa · cuenta (a space, the middle dot U+00B7 and a space).
std::string nombre_de(std::string_view empresa, std::string_view programa, std::string_view cuenta);

// The value under `k` of a map; nullptr when `r` is no map or lacks the key.
const Json* campo(const Json& r, std::string_view k);
// A number (or a boolean, as 1.0 / 0.0) as a double; TypeError naming field `k` otherwise.
double numero(const Json& v, std::string_view k);

// Text without the leading and trailing characters that Python's str.strip()
// removes (Unicode white space and the separators U+001C..U+001F).
std::string sin_blancos(std::string_view utf8);
// A template id from free text: full Unicode lower case, then only letters and
// numbers of any script, "_" and "."; at most `largo` characters.
std::string id_limpio(std::string_view utf8, size_t largo);

// The position of an account's best figures among those of its multipliers
// (not empty, in multiplier order): the highest pass rate, then the fewest
// days to pass (none counts as 9999), then the multiplier nearest to 1; on a
// full tie the earliest.
size_t mejor_entrada(std::span<const EstadisticaExamen> curva);

}  // namespace fondeo::interno
