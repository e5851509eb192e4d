// The bank folder's files: where they are, JSON reading and atomic writing,
// the bank read with its result blocks, and the results file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/comun.hpp"

namespace generador {

namespace fs = std::filesystem;
using comun::Json;

// ---------------------------------------------------------------------------
// Folder and files. The six paths start from rutas::BANCO() and can be moved
// to another folder for the whole process (the robustness test works on the
// folder of the strategy it loads); every function here reads them at the
// moment of the call.
struct RutasBanco {
  fs::path BASE, CONFIG, ESTADO, BANCO, PARAR, RESULTADOS;
  static RutasBanco en(const fs::path& carpeta);
};

RutasBanco rutas_banco();                  // a copy of the current paths
void apuntar_banco(const fs::path& carpeta);  // all six paths into `carpeta`
fs::path BASE();
fs::path CONFIG();
fs::path ESTADO();
fs::path BANCO();
fs::path PARAR();
fs::path RESULTADOS();

inline constexpr const char* ARCHIVO_SUSPENDIDAS = "archivo_suspendidas.jsonl";
inline constexpr const char* ARCHIVO_PROBADAS = "archivo_probadas.jsonl";
inline constexpr const char* ARCHIVADAS_IDS = "archivadas_ids.json";

// Limits of the bank.
inline constexpr int INTENTOS_RESERVA = 2;  // reserve attempts a calendar month, whole bank
inline constexpr int BANCO_MAX = 400;       // most strategies in the bank
inline constexpr int ESTANCADA = 12;        // generations without progress before a restart
inline constexpr int MAX_FAMILIA = 50;      // most unprotected strategies of one signal family

// Guards, inside one process, every read-modify-write of the bank, results and
// archive files. Not recursive: whoever holds it never calls guardar_resultado.
extern std::mutex CERROJO_R;

// ---------------------------------------------------------------------------
// JSON files.
// The file's JSON value, or `defecto` when it is missing or cannot be read or parsed.
Json leer(const fs::path& ruta, const Json& defecto);
// For a read that is followed by a write of the same data: `defecto` only when
// the file is missing; a file that exists but cannot be read or parsed is
// reported on standard output and thrown, so nothing gets written over it.
Json leer_estricto(const fs::path& ruta, const Json& defecto);

// The writer entry. escribir() calls the entry installed at the moment of the
// call; a task process may install a wrapper (CPU throttling) that calls
// escribir_json itself. instalar_escritor returns the entry it replaced.
using Escritor = void (*)(const fs::path& ruta, const Json& datos);
void escribir_json(const fs::path& ruta, const Json& datos);
Escritor instalar_escritor(Escritor nuevo);
// One line, raw UTF-8, ", " and ": ", NaN/Infinity as bare words, no line end;
// replaces the file atomically.
void escribir(const fs::path& ruta, const Json& datos);

// leer_estricto whose value must also be of the default's kind (a list or a
// map); otherwise the file is reported and ValueError thrown.
Json leer_de_tipo(const fs::path& ruta, const Json& defecto);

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
// The same for a caller that already holds CERROJO_R (and maybe the bank lock,
// which comes before the results lock).
void guardar_resultado_con_cerrojo(const std::string& ident, const std::string& k, const Json& v);

}  // namespace generador
