// The genetic search that fills the bank: the bank strategy record and its id,
// the generator's state file, the generation loop and the module's task entry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fondeo/fondeo.hpp"
#include "generador/evaluacion.hpp"

namespace generador {

// ---------------------------------------------------------------------------
// Bank strategy record.

// "G" and the number with at least five digits: 7 -> "G00007".
std::string ident(std::int64_t numero);
// The number part of an id: the characters after the first one as a decimal
// integer (ValueError when they are not one).
std::int64_t numero_de(const std::string& id);
// The bank key: symbol, timeframe, side and genome key, each as text, joined by "|".
std::string clave_banco(const Json& cfg, const std::string& clave_gen);
// The group name of a signal family; "Patrones de velas" for one outside the catalogue.
std::string grupo_de(const Json& fam);
// "YYYY-MM-DD" of a UTC instant in nanoseconds.
std::string fecha_utc(std::int64_t ns);

// What the loop knows of an admitted genome.
struct Hallazgo {
  std::int64_t numero;  // id number
  Json gen;             // the genome
  Json eleccion;        // measures of the election stretch
  Json ciegas;          // measures of the blind stretch
  double nota;          // score (rounded to 3 decimals in the record)
  std::int64_t generacion;  // generation that found it, from 1
  Json curva;           // equity curve of the election and blind trades
  std::int64_t corte;   // start of the blind stretch, UTC ns
};

// The record of the 22 keys, in file order, for a genome found under
// configuration `cfg`. Errors of the rules text reach the caller.
Json registro_banco(const Json& cfg, const Hallazgo& h);

// ---------------------------------------------------------------------------
// Generator state file (estado.json).

// Most values kept in the histories `mejor` and `media`.
inline constexpr std::size_t HISTORIA = 500;
// Appends `v` to the list under `clave` of `est`, keeping the last HISTORIA values.
void anotar_historia(Json& est, const char* clave, const Json& v);
// The keys a run sets when it starts, over the previous content of the file.
void estado_inicio(Json& est, const Json& cfg);
// The no-data text of a configuration: sim " no tiene datos en " tf.
std::string sin_datos(const Json& cfg);

// ---------------------------------------------------------------------------
// Generation loop.

// Fewest and most genomes of a population, and most generations of a run: the
// range the interface allows, also applied to a hand-edited config.json.
inline constexpr std::int64_t POBLACION_MIN = 20;
inline constexpr std::int64_t POBLACION_MAX = 400;
inline constexpr std::int64_t GENERACIONES_MAX = 100000;

// The run's configuration: CONFIG_INICIAL overlaid with config.json, with
// "poblacion" and "generaciones" made whole numbers within the ranges above
// (a value that is not a number takes its default).
Json config_generar();

// The pass probability of the funding exam for the ranking "fondeo": trades,
// election start, blind start and rule id.
using NotaRapida = std::function<double(const std::vector<motor::Operacion>& ops, std::int64_t desde,
                                        std::int64_t hasta, const std::string& regla)>;

struct OpcionesGenerar {
  // Builds the run's lab for a class; the real LabGen by default.
  std::function<std::unique_ptr<LabGen>(const std::string& clase)> lab;
  NotaRapida nota_rapida = fondeo::nota_rapida;
};

// One generation run: reads config.json and estado.json of the bank folder,
// evolves the population on the election stretch, admits to the bank the new
// genomes that pass the user's filters and gain on the blind stretch, and
// writes estado.json and banco.json after every generation. Ends after the
// configured generations (none: no limit) or when PARAR exists before a
// generation, and then deletes PARAR.
void generar(const OpcionesGenerar& op = {});

// ---------------------------------------------------------------------------
// Task entry of the module: lowers the process priority and runs the job the
// words name; with no words (or words that name no other job), the generation loop.
int main(const std::vector<std::string>& args);

}  // namespace generador
