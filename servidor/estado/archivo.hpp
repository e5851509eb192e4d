// Look-ups in the bank's archive files (JSON lines appended by the generator
// and the examiner while the server reads them).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "comun/comun.hpp"

namespace servidor {

// Reads `ruta` line by line (a missing file reads as empty; a trailing "\r" is
// dropped) and hands every line for which `interesa` holds, parsed, to
// `tomar`, until `tomar` returns true. A line that does not parse is skipped:
// it may be the last one, still being appended. Other read errors throw.
void recorrer_archivo(const std::filesystem::path& ruta, const std::function<bool(std::string_view linea)>& interesa,
                      const std::function<bool(const comun::Json& registro)>& tomar);

// The first bank entry with id `ident`; else, when `en_archivos`, the first
// line with that id of archivo_probadas.jsonl, then of archivo_suspendidas.jsonl
// (only lines holding the quoted id are parsed). Null when there is none.
comun::Json estrategia_guardada(const std::string& ident, bool en_archivos);

// The tested strategies of archivo_probadas.jsonl, the most recently archived
// first, one row per id (its first line, as the look-ups read it):
// {"id", "mercado", "clase", "tf", "lado", "entrada", "ciegas", "nota",
// "examen" (its verdict or null), "reserva" (its verdict or null), "pro" (the
// full robustness verdict or null), "motivo", "archivada", "cartera"}.
comun::Json probadas();

// The rule export of strategy `ident` written to the export folder, and its
// reply; null when no bank entry or archive line has the id.
comun::Json exportar_reglas(const std::string& ident);

}  // namespace servidor
