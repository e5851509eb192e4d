// The server's side of the professional robustness test: the listing of the
// stored results, the text report of a run and the Monte Carlo chart cache.
// The tests themselves run as the task "robustez"; the server only reads what
// it writes, and computes the chart.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "servidor/servicios.hpp"

namespace servidor {

// A strategy id of the bank's own form: "G" and one or more ASCII digits,
// nothing else (no blanks, no other digits, no path characters).
bool id_estrategia(std::string_view id);
// The text with its ASCII letters in upper case; other characters unchanged
// (they can never make an id valid).
std::string mayusculas(std::string_view texto);

// The report file of a full run, or of a quick one: PRO_DIR/<id>.txt or PRO_DIR/<id>_rapida.txt.
fs::path ruta_informe(const std::string& id, bool rapido);

// Every stored robustness result, one row per strategy, best verdicts first:
// {"lista": rows, "en_marcha": the id the live task works on or null, "activos": []}.
Json pro_lista(const Servicios& s);

// The last characters of a report, at most this many.
inline constexpr size_t MAX_INFORME = 60000;

// The last MAX_INFORME characters of the report of `id` (the full one when it
// exists, else the quick one), invalid UTF-8 replaced and line ends made "\n";
// nullopt for an id that is not a strategy id (no file is opened then) or when
// there is no report.
std::optional<std::string> pro_informe(const std::string& id);

// How long a chart reply is served before it is computed again.
inline constexpr double VIDA_MONTECARLO = 600;

// The Monte Carlo chart reply of `id` (a strategy id in upper case): the
// cached one while it is at most VIDA_MONTECARLO seconds old, else a new
// computation, whose failure becomes {"ok": false, "texto": "No se pudo
// calcular: …"} and is cached the same way. Storing a reply drops the entries
// past their life, so the cache holds only what is still served.
Json montecarlo(const std::string& id, const ServiciosRobustez& s);

}  // namespace servidor
