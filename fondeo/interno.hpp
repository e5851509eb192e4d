// Helpers shared by the files of the funding simulator; not for other modules.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// A template id from free text: full Unicode lower case, then only letters and
// numbers of any script, "_" and "."; at most `largo` characters.
std::string id_limpio(std::string_view utf8, size_t largo);

// The position of an account's best figures among those of its multipliers
// (not empty, in multiplier order): the highest pass rate, then the fewest
// days to pass (none counts as 9999), then the multiplier nearest to 1; on a
// full tie the earliest.
size_t mejor_entrada(std::span<const EstadisticaExamen> curva);

// NumPy's linspace: `num` values from `inicio` to `fin`, both included, the
// i-th being i x step + inicio and the last set to `fin`. ValueError when
// `num` is negative.
std::vector<double> linspace(double inicio, double fin, std::int64_t num);
// The edges of the histogram of pass durations up to `tope` (1 when less):
// 13 evenly spaced values from 0, rounded half to even, without repeats.
std::vector<std::int64_t> bordes_histograma(std::int64_t tope);
// NumPy's histogram counts: bin j holds bordes[j] <= x < bordes[j + 1], the
// last bin also its upper edge; values outside the edges are not counted.
std::vector<std::int64_t> histograma(std::span<const std::int64_t> valores, std::span<const std::int64_t> bordes);
// Median, quartiles (linear between ranks), shortest and longest of the days
// to pass, each with its fraction dropped; every key null without any.
Json dias_para_aprobar(std::vector<std::int64_t> dias);
// "YYYY-MM-DD" of a UTC date given as days since 1970-01-01.
std::string fecha(std::int64_t dia);

}  // namespace fondeo::interno
