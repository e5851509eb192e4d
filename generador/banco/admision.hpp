// Admission of a strategy to the bank under its limits, and the tests on a
// bank entry the bank's operations share.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "comun/comun.hpp"

namespace generador {

using comun::Json;

// Adds `entrada` to `banco` (the caller's list, changed in place) within
// MAX_FAMILIA unprotected strategies of its signal family and BANCO_MAX in all:
// the weakest unprotected strategy leaves to make room, and a newcomer not
// better than the weakest of its full family is refused. A strategy that leaves
// with an exam (its own block or one in resultados.json) is appended to the
// suspended archive. True when `entrada` is in `banco` afterwards. An entry
// without `gen`, `gen.fam` or `nota` is a KeyError.
bool al_banco(Json& banco, Json entrada);

// A key whose value is present and not null, false, zero or empty.
bool puesto(const Json& e, const char* clave);
// The `examen` block holds a set `aprobado`.
bool aprobado(const Json& e);
// Approved in the exam or through the reserve test: never leaves for lack of room.
bool protegida(const Json& e);
// The entry's `id` as text (KeyError when missing, TypeError when not text).
std::string id_de(const Json& e);

}  // namespace generador
