// The archives of strategies whose road is over.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "comun/comun.hpp"

namespace generador {

namespace fs = std::filesystem;
using comun::Json;

// Archiving. Each runs under CERROJO_R and the bank lock, appends the lines,
// adds the ids to archivadas_ids.json and rewrites the bank without every
// archived id; it returns the number of lines written (0: no file touched).

// Strategies whose exam failed (`aprobado` exactly false) and that never went
// to the reserve test, into the suspended archive.
int archivar_suspendidas();
// Approved strategies with a stress result and either a reserve result or a
// full robustness verdict, into archivo_probadas.jsonl with their reason.
int archivar_probadas();

// Shared by the operations above.
// Format of `archivada` and of the migration marker.
inline constexpr const char* FORMATO_HORA = "%d/%m/%Y %H:%M";

// Re-reads archivadas_ids.json (strictly), lets `cambiar` change the set and
// writes it back sorted. Returns the set written.
std::set<std::string> cambiar_ids(const std::function<void(std::set<std::string>& ids)>& cambiar);
// Under CERROJO_R and the bank lock: the archive line that `linea_de` gives for
// each entry of the bank (read with its result blocks) that must leave, in bank
// order, appended to `archivo`; their ids added to the archived ids; the bank
// rewritten without every archived id. Returns the number of lines; with none,
// nothing is opened or written.
int sacar_al_archivo(const fs::path& archivo, const std::function<std::optional<Json>(const Json& e)>& linea_de);

}  // namespace generador
