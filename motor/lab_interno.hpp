// Helpers shared by the lab's source files; not part of the engine's interface.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "comun/comun.hpp"

namespace motor::lab_interno {

// The value of key `k` of the strategy map; KeyError when it is missing.
inline const comun::Json& campo(const comun::Json& c, const char* k) {
  if (!c.is_object()) throw comun::TypeError("the strategy must be a map, not " + std::string(c.type_name()));
  auto it = c.find(k);
  if (it == c.end()) throw comun::KeyError(k);
  return *it;
}

// A text value of the strategy map; TypeError when it is not a text.
inline std::string texto(const comun::Json& c, const char* k) {
  const comun::Json& v = campo(c, k);
  if (!v.is_string()) throw comun::TypeError(std::string("'") + k + "' must be a text, not " + v.type_name());
  return v.get<std::string>();
}

// The lookup error of a market key, naming the pair as the data layer does.
inline comun::ErrorPy sin_mercado(const std::string& clase, const std::string& simbolo) {
  return comun::ErrorPy("KeyError", "('" + clase + "', '" + simbolo + "')");
}

// Number of bar times before `t`: the index of the first bar at or after it.
inline std::int64_t antes_de(std::span<const std::int64_t> ts, std::int64_t t) {
  return std::lower_bound(ts.begin(), ts.end(), t) - ts.begin();
}

}  // namespace motor::lab_interno
