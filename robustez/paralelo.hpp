// Independent backtests measured on several threads: a fixed number of
// workers, each with its own lab over the strategy lab's candle tables,
// results gathered in the order of the jobs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "generador/generador.hpp"
#include "motor/motor.hpp"
#include "robustez/evaluacion.hpp"

namespace robustez {

using comun::Json;

// The number of workers the robustness tests use: min(4, hardware threads)
// unless set; 1 runs every job in turn on the caller's thread, on the
// strategy's own lab. Set it before a run, not during one.
int& trabajadores();

// Runs trabajo(w, i) for every i in [0, n) on min(trabajadores(), n) threads,
// w being the worker's number (0 up), each i once. Every job runs even when
// another fails; then the error of the lowest failing i reaches the caller.
void repartir(std::size_t n, const std::function<void(std::size_t w, std::size_t i)>& trabajo);

// evaluar() of every genome of `xs` over [a, z), the results in the order of
// `xs`. With one worker, or a lab that is not a genome lab, each runs in turn
// on `lab`; else on the workers' own labs, `lab` left as it was.
std::vector<Evaluacion> evaluar_todos(motor::Lab& lab, const Json& cfg, const std::vector<motor::Clave>& mb,
                                      const std::vector<Json>& xs, std::int64_t a, std::int64_t z);

}  // namespace robustez
