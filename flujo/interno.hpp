// Helpers shared by the steps of a round; not part of the module's face.
#pragma once

#include <cstdint>
#include <string>

#include "flujo/flujo.hpp"

namespace flujo::interno {

// float(v) as Python gives it for a number, a boolean or a text of a number;
// TypeError / ValueError otherwise.
double como_float(const Json& v);

// `v or defecto`: the value when it is truthy, else the default.
inline const Json& o(const Json& v, const Json& defecto) { return comun::py_truthy(v) ? v : defecto; }

// The value of key `k` of map `m`, or null when the key is missing.
const Json& valor(const Json& m, const char* k);

// Pid of the generator task that this process started last (0: none), so the
// flow's end can stop a generator that it left running.
extern std::int64_t generador_lanzado;

// Local time text "%d/%m/%Y %H:%M" of the flow clock's now.
std::string hora_larga();

}  // namespace flujo::interno
