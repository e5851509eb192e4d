// The archive files of the bank folder.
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

// The entry without `curva`, in its own order, then `extra` in its order; a
// key the entry already holds keeps its place and takes the new value.
Json linea_archivo(const Json& entrada, const Json& extra);
// The same from an entry that is no longer needed: its values move into the line.
Json linea_archivo(Json&& entrada, const Json& extra);
// Appends one archive line (a newline first when the file does not end with one).
void anexar_archivo(const fs::path& ruta, const Json& linea);

// The lines of an archive's text without their line ends (LF or CR LF); a
// last line without a line end is a line too.
std::vector<std::string_view> partir_lineas(std::string_view texto);

// Hands `cada` every line of the JSON-lines archive `archivo` that is a JSON
// map, in file order. A line that does not parse or is no map (one still being
// appended, cut by a crash, damaged by hand) is skipped, so it never hides the
// lines after it. A missing file has no lines; one that cannot be read throws.
void cada_linea_archivada(const fs::path& archivo, const std::function<void(Json&& linea)>& cada);
// The same over lines already read: `cada` gets each line of `texto` that
// parses as a JSON object.
void cada_objeto_de(std::string_view texto, const std::function<void(Json&& linea)>& cada);

// The id and duplicate key of every line of a JSON-lines archive (an empty
// text where a line lacks one); lines that cannot be parsed are skipped.
struct LineaArchivada {
  std::string id, clave;
};
std::vector<LineaArchivada> lineas_archivadas(const fs::path& archivo);

// (suspended archive, archived-ids file) in the current bank folder.
std::pair<fs::path, fs::path> _arch();

struct Archivadas {
  std::set<std::string> ids;
  std::set<std::string> claves;
};
// Archived ids (archivadas_ids.json) and the duplicate keys of the suspended
// archive; lines that cannot be parsed are skipped one by one.
Archivadas archivadas();

// Reserve attempts spent in the current local month, counted in resultados.json.
int intentos_usados();
// ... in the month "%m/%Y" given.
int intentos_en_mes(const std::string& mes);
// ... counted in a results map already read.
int intentos_en_mes(const Json& resultados, const std::string& mes);

}  // namespace generador
