// Market data routes: the download catalogue and the CSV upload.
#pragma once

#include "servidor/api/tabla.hpp"

namespace servidor::api {

// GET "/api/catalogo": the catalogue rows of the history download.
void catalogo(const Llamada& ll, httplib::Response& res);

// POST "/api/importar?clase=&sim=&velas=&zona=": the body is a CSV file of
// candles for the importer. Content-Length is checked before any byte is read.
void importar(const Llamada& ll, httplib::Response& res);

// The largest upload: 400 MB (exactly that many bytes is still accepted).
inline constexpr uint64_t MAX_SUBIDA = 400ull * 1024 * 1024;

}  // namespace servidor::api
