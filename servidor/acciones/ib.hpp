// The short Interactive Brokers tasks the browser waits for: the connection
// test and the contract search.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "servidor/servicios_mercado.hpp"

namespace servidor::acciones {

// Runs the task of module ib with `args` (the order "probar" or "buscar"
// first) under the key "ib_" + order, waits for it at most `espera` and
// returns the answer it left in the answer file, or a failure object: the
// time-out one (the process is killed) or the no-answer one. One call runs at
// a time, since every call uses the same answer file: a second call waits.
Json ib_sincrono(const ServiciosMercado& m, const std::vector<std::string>& args, std::chrono::duration<double> espera);

}  // namespace servidor::acciones
