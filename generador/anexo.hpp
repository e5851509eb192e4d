// The generator's caches of one data object (motor::Datos::anexo): made on
// first use and dropped with the object. Arrays are handed out as
// shared_ptr<const ...>, so emptying a cache never pulls an array from under a
// caller that still holds it. The lock guards the maps, not the computations
// that fill them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "motor/motor.hpp"

namespace generador {

struct AnexoDatos {
  std::mutex cerrojo;
  std::shared_ptr<const std::vector<std::int64_t>> dia;  // New York day of each bar
  std::shared_ptr<const std::vector<std::int64_t>> fs;   // last bar of that day
};

inline AnexoDatos& anexo(const motor::Datos& D) { return D.anexo<AnexoDatos>(); }

}  // namespace generador
