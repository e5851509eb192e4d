// Keeping a damaged file before it is written over.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "comun/comun.hpp"

namespace comun {

// Before `ruta` is written over by a save that starts from the defaults,
// because its reader shows a damaged file as them: when the file exists and
// holds no JSON, or JSON that `sano` refuses, it is moved aside to
// "<name>.dañado" (replacing an earlier one), so what the user had is not
// lost. Where it went, or nullopt when the file is missing or sound. A file
// that cannot be read at all throws: nothing must then be saved.
std::optional<fs::path> apartar_danado(const fs::path& ruta, const std::function<bool(const Json&)>& sano);

}  // namespace comun
