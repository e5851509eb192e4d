// Emptying the bank.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "comun/comun.hpp"

namespace generador {

using comun::Json;

// Every strategy that neither passed its exam nor went to the reserve test,
// into the suspended archive, its lines marked `vaciada`.
int vaciar_banco();

}  // namespace generador
