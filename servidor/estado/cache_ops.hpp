// The trades of the strategies the funding routes computed last.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "servidor/servicios_fondeo.hpp"

namespace servidor {

// Strategy id -> its trades, in insertion order, at most MAX entries. An
// entry never changes; storing a new one when MAX are held drops the oldest
// stored, however recently it was read.
class CacheOps {
 public:
  static constexpr std::size_t MAX = 13;
  using Entrada = std::shared_ptr<const OpsEstrategia>;

  Entrada buscar(const std::string& id);
  void guardar(const std::string& id, Entrada ops);
  std::vector<std::string> ids();  // in insertion order

 private:
  std::mutex m_;
  std::vector<std::pair<std::string, Entrada>> entradas_;
};

}  // namespace servidor
