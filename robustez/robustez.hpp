// The robustness module's public names: strategy loading, the random source,
// evaluation, score, mutation and the optimiser.
#pragma once

#include "robustez/azar.hpp"
#include "robustez/carga.hpp"
#include "robustez/evaluacion.hpp"
#include "robustez/optimizador.hpp"
