// The robustness module's public names: strategy loading, the random source,
// evaluation, score, mutation, the optimiser, the walk-forward test and its
// matrix, and the parameter permutation test.
#pragma once

#include "robustez/azar.hpp"
#include "robustez/carga.hpp"
#include "robustez/evaluacion.hpp"
#include "robustez/optimizador.hpp"
#include "robustez/estadistica.hpp"
#include "robustez/walk_forward.hpp"
#include "robustez/spp.hpp"
