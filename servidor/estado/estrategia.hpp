// The stored record of one strategy, from the bank or from the archives of
// the strategies that left it.
#pragma once

#include <cstddef>
#include <string>

#include "comun/comun.hpp"

namespace servidor {

using comun::Json;

// The first bank entry whose "id" is `ident` (with the result blocks of
// resultados.json), else the first line of archivo_probadas.jsonl, then of
// archivo_suspendidas.jsonl, whose "id" is `ident`, as stored; null when none.
// Only archive lines that hold the id in double quotes are parsed; such a
// line that does not parse (one another process is still appending) is
// passed over. The id is compared exactly.
Json registro_guardado(const std::string& ident);

// The stored strategy `ident` (the bank entry, else its archive line) with
// its detail computed now (the generator's strategy detail, with the last
// `tope` trade rows); null when neither holds it. Failures pass on.
Json detalle_guardada(const std::string& ident, std::size_t tope);

// The same with every trade row, an equity curve drawn now when the record
// keeps none (an archive line) and "razones": why it passed or failed its
// exam and its reserve test (see razones.hpp).
Json detalle_calculado(const std::string& ident);

}  // namespace servidor
