// The bank read with its result blocks, its changes under the locks, and the
// results file; the limits of the bank.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "comun/comun.hpp"
#include "generador/banco/rutas_banco.hpp"

namespace generador {

using comun::Json;

// Limits of the bank.
inline constexpr int INTENTOS_RESERVA = 2;  // reserve attempts a calendar month, whole bank
inline constexpr int BANCO_MAX = 400;       // most strategies in the bank
inline constexpr int ESTANCADA = 12;        // generations without progress before a restart
inline constexpr int MAX_FAMILIA = 50;      // most unprotected strategies of one signal family

// Guards, inside one process, every read-modify-write of the bank, results and
// archive files. Not recursive: whoever holds it never calls guardar_resultado.
extern std::mutex CERROJO_R;

// ---------------------------------------------------------------------------
// The bank and the results file.
enum class Lectura {
  tolerante,  // to show: a file that cannot be read counts as missing
  estricta,   // before a write: it throws (see leer_estricto)
};

// The bank list with the result blocks `examen`, `reserva`, `estres` and `pro`
// of resultados.json put back wherever they are set there. An entry without
// `id` is a KeyError.
Json leer_banco(Lectura modo = Lectura::tolerante);
// The same from the bank folder `r`.
Json leer_banco(const RutasBanco& r, Lectura modo = Lectura::tolerante);
// The same merge on files already read: `banco` (a list) with the blocks of
// `resultados` (a map), for a caller that keeps the parsed files.
Json leer_banco(Json banco, const Json& resultados);

// Re-reads the bank (strictly), lets `cambiar` change it and writes it when
// `cambiar` returns true, all under the lock between processes on banco.json.
// Lock order: CERROJO_R (when the caller needs it), bank lock, results lock;
// so `cambiar` never calls guardar_resultado. With `con_resultados` false the
// bank file is given as stored, without the result blocks of resultados.json,
// for a change that must not write those blocks into the bank file.
void modificar_banco(const std::function<bool(Json& banco)>& cambiar, bool con_resultados = true);

// Sets key `k` of the results record of `ident` to `v` under CERROJO_R and the
// lock between processes on resultados.json. A results file that cannot be
// read is an error and is left as it is.
void guardar_resultado(const std::string& ident, const std::string& k, const Json& v);
// The same in the results file of the bank folder `r`.
void guardar_resultado(const RutasBanco& r, const std::string& ident, const std::string& k, const Json& v);
// The same for a caller that already holds CERROJO_R (and maybe the bank lock,
// which comes before the results lock).
void guardar_resultado_con_cerrojo(const std::string& ident, const std::string& k, const Json& v);

}  // namespace generador
