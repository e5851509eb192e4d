// The saved portfolios as the server lists them, and the one being built.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "comun/comun.hpp"
#include "servidor/servicios.hpp"

namespace servidor {

using comun::Json;

// {"lista": the result files of the portfolio folder (created when missing),
// newest first, "en_marcha": [] or the one name being built}.
Json carteras_lista(const ServiciosTareas& t);

// The rows of the result files `archivos` (file names) of `carpeta`, newest
// modification first (equal times keep their order): {nombre, hora, ok, texto,
// elegidas}, null for a key the file lacks or a file that cannot be read. A
// file that is gone by the time it is looked at is left out: the builder's
// atomic writes rename files while the folder is listed.
Json filas_carteras(const std::filesystem::path& carpeta, const std::vector<std::string>& archivos);

// The name of the portfolio that the live task "cartera" builds (its result
// file's name without ".json"), as a list of one name; [] when none runs.
Json cartera_en_marcha(const ServiciosTareas& t);

// The saved result of portfolio `n` (a name that follows the naming rule),
// {} when it cannot be read; nullopt when the name is empty or has no result file.
std::optional<Json> resultado_cartera(const std::string& n);

// The strategies that may enter a portfolio, as the builder lists them.
Json candidatas_lista();

}  // namespace servidor
