// The generator's caches of one data object (motor::Datos::anexo): made on
// first use and dropped with the object. Arrays are handed out as
// shared_ptr<const ...>, so emptying a cache never pulls an array from under a
// caller that still holds it. The lock guards the maps, not the computations
// that fill them.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "motor/motor.hpp"

namespace generador {

// Key of a genome's entry mask: market, duplicate key of the genome, side.
struct ClaveMascara {
  motor::Clave k;
  std::string genoma;
  int lado;
  auto operator<=>(const ClaveMascara&) const = default;
};

struct AnexoDatos : motor::Anexo {
  std::mutex cerrojo;
  std::shared_ptr<const std::vector<std::int64_t>> dia;  // New York day of each bar
  std::shared_ptr<const std::vector<std::int64_t>> fs;   // last bar of that day
  std::atomic<const std::int64_t*> fines{nullptr};        // fs's values once made, read without the lock
  std::map<std::string, std::shared_ptr<const void>> mi;  // indicator memory (LabGen::m)
  std::map<ClaveMascara, std::shared_ptr<const motor::Mascara>> masc;  // entry masks, at most 301
};

inline AnexoDatos& anexo(const motor::Datos& D) { return D.anexo<AnexoDatos>(); }

}  // namespace generador
