// Names shared between the engine's source files and its tests; not part of
// its interface.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "motor/motor.hpp"

namespace motor::interno {

// Empties MIN and SOLO_MIN.
void vaciar_minutos();

// The candle files of a folder as the loader visits them: names ending in
// ".csv" (hidden ones excluded), regular files, in name order. Empty when the
// folder is missing.
std::vector<std::filesystem::path> listado(const std::filesystem::path& carpeta);

// mercados() over given listings of the hourly/daily and the minute folder, in
// the order given; with `bases`, only the files of instruments whose symbol
// without "Y-" is listed there.
Mercados mercados_de(const std::vector<std::filesystem::path>& horarios,
                     const std::vector<std::filesystem::path>& de_minutos, std::optional<std::string_view> solo,
                     const std::set<std::string>* bases = nullptr);

}  // namespace motor::interno
