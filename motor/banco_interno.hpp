// Small helpers shared by the robust bank and the register's evaluations; not
// part of the engine's interface.
#pragma once

#include <vector>

#include "motor/motor.hpp"

namespace motor::banco {

// The entry `k` of map `c`; KeyError naming it when missing.
using comun::campo;

// The net contributions of a run's trades, in order.
inline std::vector<double> netos(const std::vector<Operacion>& ops) {
  std::vector<double> r(ops.size());
  for (std::size_t i = 0; i < ops.size(); ++i) r[i] = ops[i].neto;
  return r;
}

}  // namespace motor::banco
