// The reserve test of a bank strategy.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "comun/comun.hpp"

namespace generador {

using comun::Json;

// The single reserve test of bank strategy `ident`, within INTENTOS_RESERVA
// attempts a calendar month for the whole bank (the month and the times
// written are local times of `ahora`, seconds since the epoch). Returns
// quietly when the month is used up or the strategy already has its block;
// NoEncontrada when the id is not in the bank. Appends the engine's row to
// reserva.jsonl in the bank folder.
void reserva(const std::string& ident, const std::function<double()>& ahora = comun::ahora);

}  // namespace generador
