// The interface's own files (scripts, styles, images) under one path prefix.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <string_view>

namespace servidor::http {

namespace fs = std::filesystem;

// Replies with the regular file `resto` (the path after the prefix, as it
// arrived) of `carpeta`, and returns true; false, with nothing written, when
// it is not such a file: a name segment outside [A-Za-z0-9_.-] or starting
// with ".", a folder, a file whose real path leaves `carpeta` (a symbolic link
// out), a type outside the fixed list, or the page "index.html", which only
// the route "/" serves, with the token filled in.
bool servir_archivo(const fs::path& carpeta, std::string_view resto, httplib::Response& res);

}  // namespace servidor::http
