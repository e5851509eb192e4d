// The robustness module's public names: strategy loading, the random source,
// evaluation, score, mutation, the optimiser, the walk-forward test and its
// matrix, the parameter permutation test, the trade and price Monte Carlo
// tests, the interface's Monte Carlo chart data, and the report with its
// verdict and task.
#pragma once

#include "robustez/azar.hpp"
#include "robustez/carga.hpp"
#include "robustez/evaluacion.hpp"
#include "robustez/optimizador.hpp"
#include "robustez/estadistica.hpp"
#include "robustez/walk_forward.hpp"
#include "robustez/spp.hpp"
#include "robustez/montecarlo.hpp"
#include "robustez/precios.hpp"
#include "robustez/grafico.hpp"
#include "robustez/informe.hpp"
#include "robustez/paralelo.hpp"
