// Workflows: a named recipe that the flow task runs unattended, round after
// round (generation, filter on the blind stretch, exam and stress test,
// robustness). Every flow is a set of files named after it in CARPETA():
//   NAME.json         the definition, written by the interface
//   NAME.estado.json  the state, written whole by the flow task only
//   NAME.parar        the stop request (only its existence counts)
//   NAME.log          the flow task's output, appended
// The steps drive the generator, the examiner and the robustness test only
// through their files and their tasks.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "comun/comun.hpp"

namespace flujo {

namespace fs = std::filesystem;
using comun::Json;

// ---------------------------------------------------------------------------
// Constants.

// Folder of every flow file (rutas::FLUJOS()).
const fs::path& CARPETA();
// Folder of the robustness reports (rutas::ROBUSTEZ()).
const fs::path& INFORMES();
// Hours a flow waits for the examiner's verdicts.
inline constexpr int ESPERA_EXAMEN_H = 8;
// Lines of the log kept in the state's "registro".
inline constexpr std::size_t REGISTRO_MAX = 300;
// The defaults of a flow definition, in file order; whole numbers and reals
// keep their kinds (60 and 60.0 print differently).
const Json& POR_DEFECTO();

// ---------------------------------------------------------------------------
// Clock of the flow: the wall clock and the waits between polls. The real one
// is in force unless another is installed (the test launcher and the tests
// install faster ones before anything runs).
class Reloj {
 public:
  virtual ~Reloj() = default;
  virtual double ahora();                // seconds since 1970, as time.time()
  virtual void dormir(double segundos);
};
Reloj& reloj();
// Puts `r` in force (nullptr: the real clock) and returns the one it replaces
// (nullptr when that was the real clock).
Reloj* instalar_reloj(Reloj* r);

// ---------------------------------------------------------------------------
// Files, state and log.

// A flow name as the interface gives it: 1 to 40 of a-z, 0-9, "_" and "-".
bool nombre_valido(std::string_view nombre);
// ValueError with a message for the user unless nombre_valido(nombre).
void comprobar_nombre(const std::string& nombre);

// CARPETA() / (nombre + "." + ext); the name is checked first.
fs::path ruta(const std::string& nombre, const std::string& ext = "json");

// The definition laid over POR_DEFECTO (two levels: the top and "filtro");
// null when the file is missing, cannot be read or parsed, or holds no map.
// TypeError when its "filtro" is set but is no map.
Json leer_flujo(const std::string& nombre);

// The state record; an empty map when the file is missing or unreadable.
Json estado(const std::string& nombre);
// Writes the state whole (atomic replace). Errors reach the caller.
void guardar_estado(const std::string& nombre, const Json& e);
// One log line: "%d/%m %H:%M " + texto to standard output (flushed), and
// "%d/%m %H:%M · " + texto at the end of e["registro"], which keeps the last
// REGISTRO_MAX lines; then the whole state is saved.
void apuntar(const std::string& nombre, Json& e, const std::string& texto);
// Whether the flow's stop file exists.
bool parado(const std::string& nombre);

// Every strategy the system still knows, by id: the suspended archive, then
// the passed archive, then the bank (with its result blocks); a later source
// wins. Damaged archive lines are skipped; a bank or results file that exists
// but cannot be read is an error.
using Conocidas = std::map<std::string, Json>;
Conocidas todas();
// The result blocks of one strategy (an empty map when it has none).
Json resultados(const std::string& ident);

// ---------------------------------------------------------------------------
// Steps of a round.

// Runs the generator task with the flow's settings for the flow's minutes (or
// generations), stops it through its stop file at the time limit or when the
// flow is stopped, and returns the ids of the strategies that appeared in the
// meantime, ascending. Empty when the flow was stopped while it waited for a
// generator that was already running.
std::vector<std::string> generar(const std::string& nombre, const Json& f, Json& e);

// The ids among `ids` whose blind-stretch measures meet the flow's "filtro",
// best "nota" first (ties in the order of `ids`), at most "top" of them.
std::vector<std::string> filtrar(const std::string& nombre, const Json& f, Json& e,
                                 const std::vector<std::string>& ids);

// Starts the examiner unless it runs, waits (at most ESPERA_EXAMEN_H hours, or
// until the flow is stopped) for the exam verdict of every id and the stress
// verdict of every approved one, logs the outcome and returns the approved
// ids (with "exigir_estres", only those whose stress verdict is "Pasar a
// demo"), in the order of `ids`.
std::vector<std::string> examenes(const std::string& nombre, const Json& f, Json& e,
                                  const std::vector<std::string>& ids);

// Runs the robustness test of the flow's mode on each id, one at a time and
// never beside another robustness test, and returns the ids that got the top
// verdict of the mode ("ORIENTATIVA" quick, "ROBUSTA" full). Mode "no": `ids`.
// Only a result block that the test itself stored counts.
std::vector<std::string> robustez(const std::string& nombre, const Json& f, Json& e,
                                  const std::vector<std::string>& ids);

// A strategy id that may name a file: "G" and digits.
bool id_valido(std::string_view id);

// ---------------------------------------------------------------------------
// The flow task.

// Runs the flow `nombre` to its end: rounds of the four steps until its round
// or finalist target, a stop request or a failure, which is recorded in the
// state and the log. A missing definition ends it at once with the error
// "SystemExit: No existe el flujo «NAME»", without writing anything.
void main(const std::string& nombre);
// Task entry ("--tarea flujo NAME"): main() on the first argument. Exit
// status 1, with the message on standard error, when the name is not valid or
// the flow has no definition.
int tarea(const std::vector<std::string>& args);

}  // namespace flujo
