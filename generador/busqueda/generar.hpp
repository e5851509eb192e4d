// The genetic search that fills the bank: the generation loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fondeo/fondeo.hpp"
#include "generador/evaluacion/estrategia.hpp"
#include "generador/evaluacion/dias_ny.hpp"
#include "generador/evaluacion/ejecucion.hpp"
#include "generador/evaluacion/labgen.hpp"
#include "generador/genoma/configuracion.hpp"

namespace generador {
// ---------------------------------------------------------------------------
// Generation loop.

// The run's configuration: Configuracion::leer of config.json.
Json config_generar();

// The pass probability of the funding exam for the ranking "fondeo": trades,
// election start, blind start and rule id.
using NotaRapida = std::function<double(const std::vector<motor::Operacion>& ops, std::int64_t desde,
                                        std::int64_t hasta, const std::string& regla)>;

// Most evaluation workers of a run.
inline constexpr int HILOS_MAX = 8;
// The evaluation workers a CPU share grants: its whole part within
// [1, HILOS_MAX] and within the processors the task may run on (its CPU
// affinity); a share below 1 (or not a number) keeps one.
int hilos_de(double cpu);

struct OpcionesGenerar {
  // Builds the run's lab for a class; the real LabGen by default. With
  // several workers each builds its own lab with it too (by default a lab
  // over the run's lab's candle tables).
  std::function<std::unique_ptr<LabGen>(const std::string& clase)> lab;
  NotaRapida nota_rapida = fondeo::nota_rapida;
  // Evaluation workers: the new genomes of a generation are evaluated on this
  // many threads, each on its own lab; 1 evaluates them in turn on the
  // loop's thread. Draws, bank admission and files stay on the loop, in the
  // same order, so the results do not depend on it.
  int hilos = 1;
};

// One generation run: reads config.json and estado.json of the bank folder,
// evolves the population on the election stretch, admits to the bank the new
// genomes that pass the user's filters and gain on the blind stretch, and
// writes estado.json and banco.json after every generation. Ends after the
// configured generations (none: no limit) or when PARAR exists before a
// generation, and then deletes PARAR.
void generar(const OpcionesGenerar& op = {});

}  // namespace generador
