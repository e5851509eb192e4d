// What the export downloads send: file names safe for a download header and
// for unpacking, and a ZIP bundle built in memory.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace servidor::api {

// The name with every character outside A-Z a-z 0-9 . _ - replaced by "_":
// a quote or a line end would break the download header, and a "/" in a
// bundle entry would unpack outside the user's folder.
std::string nombre_seguro(std::string_view nombre);

// A ZIP archive of the files (name, content), in this order, each deflated at
// the default level and dated `fecha` in local time. Names are used as given
// (clean them first). Throws std::runtime_error when the archive cannot be made.
std::string paquete_zip(const std::vector<std::pair<std::string, std::string>>& archivos, std::time_t fecha);

}  // namespace servidor::api
