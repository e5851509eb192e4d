// Market data routes: the download catalogue and the CSV upload.
#pragma once

#include "servidor/api/tabla.hpp"

namespace servidor::api {

// GET "/api/catalogo": the catalogue rows of the history download.
void catalogo(const Llamada& ll, httplib::Response& res);

// POST "/api/importar?clase=&sim=&velas=&zona=": the body is a CSV file of
// candles for the importer. Content-Length is checked before any byte is
// read; the body goes to a temporary file of the data folder, not to memory,
// and is imported from there. One upload at a time: another one that comes
// meanwhile gets SUBIDA_EN_CURSO, its body unread.
void importar(const Llamada& ll, httplib::Response& res);

inline constexpr const char* SUBIDA_EN_CURSO = "Ya se está importando otro archivo; espere a que termine.";

// The largest upload: 400 MB (exactly that many bytes is still accepted).
inline constexpr uint64_t MAX_SUBIDA = 400ull * 1024 * 1024;

}  // namespace servidor::api
