// The life of a strategy in the bank: admission under the bank's limits, the
// archives of strategies whose road is over, emptying the bank, the one-time
// move to the blind-stretch rule, and the background filling of missing curves.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "generador/banco.hpp"

namespace generador {

// ---------------------------------------------------------------------------
// Admission.
// Adds `entrada` to `banco` (the caller's list, changed in place) within
// MAX_FAMILIA unprotected strategies of its signal family and BANCO_MAX in all:
// the weakest unprotected strategy leaves to make room, and a newcomer not
// better than the weakest of its full family is refused. A strategy that leaves
// with an exam (its own block or one in resultados.json) is appended to the
// suspended archive. True when `entrada` is in `banco` afterwards. An entry
// without `gen`, `gen.fam` or `nota` is a KeyError.
bool al_banco(Json& banco, const Json& entrada);

// ---------------------------------------------------------------------------
// Archiving. Each runs under CERROJO_R and the bank lock, appends the lines,
// adds the ids to archivadas_ids.json and rewrites the bank without every
// archived id; it returns the number of lines written (0: no file touched).

// Strategies whose exam failed (`aprobado` exactly false) and that never went
// to the reserve test, into the suspended archive.
int archivar_suspendidas();
// Approved strategies with a stress result and either a reserve result or a
// full robustness verdict, into archivo_probadas.jsonl with their reason.
int archivar_probadas();
// Every strategy that neither passed its exam nor went to the reserve test,
// into the suspended archive, its lines marked `vaciada`.
int vaciar_banco();

// ---------------------------------------------------------------------------
// One-time migration of a bank folder to the blind-stretch rule.
inline constexpr const char* MARCA_MIGRACION = ".migracion_ciegas";
// Keeps the bank entries that win on the blind stretch or are protected, and
// brings the blind-stretch winners of the suspended archive back (best score
// first, as far as BANCO_MAX allows). Writes the ids file, the bank, the
// archive and the marker in this order, so a failure between two of them
// never leaves a strategy in neither file. Returns the number that came back;
// 0 at once when the marker exists.
int migrar_banco_ciegas();

// ---------------------------------------------------------------------------
// Missing equity curves.
// The lab lock: lab runs of the server's threads (and their caches on market
// data) happen only while it is held.
std::mutex& CERROJO();

// The curve of a bank entry: prepares the entry's lab, backtests it from the
// start of the history to the start of the reserve and samples the curve.
// Any error skips the entry.
using CurvaDe = std::function<Json(const Json& entrada)>;

// Gives every bank strategy without a curve one, one at a time: `curva_de`
// runs under CERROJO(), then, under CERROJO_R and the bank lock, the bank file
// as stored is re-read and the curve written only when the strategy is still
// there without a curve. Errors of that write reach the caller (a thread that
// runs this must catch them).
void rellenar_curvas(const CurvaDe& curva_de);

// ---------------------------------------------------------------------------
// Shared by the operations above.
// Format of `archivada` and of the migration marker.
inline constexpr const char* FORMATO_HORA = "%d/%m/%Y %H:%M";
// A key whose value is present and not null, false, zero or empty.
bool puesto(const Json& e, const char* clave);
// The `examen` block holds a set `aprobado`.
bool aprobado(const Json& e);
// Approved in the exam or through the reserve test: never leaves for lack of room.
bool protegida(const Json& e);
// The entry's `id` as text (KeyError when missing, TypeError when not text).
std::string id_de(const Json& e);
// Re-reads archivadas_ids.json (strictly), lets `cambiar` change the set and
// writes it back sorted. Returns the set written.
std::set<std::string> cambiar_ids(const std::function<void(std::set<std::string>& ids)>& cambiar);
// Under CERROJO_R and the bank lock: the archive line that `linea_de` gives for
// each entry of the bank (read with its result blocks) that must leave, in bank
// order, appended to `archivo`; their ids added to the archived ids; the bank
// rewritten without every archived id. Returns the number of lines; with none,
// nothing is opened or written.
int sacar_al_archivo(const fs::path& archivo, const std::function<std::optional<Json>(const Json& e)>& linea_de);

}  // namespace generador
