// The status reply, the strategy detail and stored record, and the printable
// strategy sheet.
#pragma once

#include "servidor/api/tabla.hpp"

namespace servidor::api {

// GET "/api/estado": the status reply (the query is not read).
void ver_estado(const Llamada& ll, httplib::Response& res);

// GET "/api/detalle?id=": the strategy of the bank, else of an archive, with
// its detail computed now and why it passed or failed its exam and reserve;
// 404 "{}" when none holds it; 500 {"error": ...} (ASCII-escaped)
// when the detail cannot be computed.
void ver_detalle(const Llamada& ll, httplib::Response& res);

// GET "/api/estrategia?id=": the stored record from the bank or the archives;
// 404 "{}" when none holds it.
void ver_estrategia(const Llamada& ll, httplib::Response& res);

// GET "/api/probadas": the tested strategies kept in their archive, the
// most recently archived first.
void ver_probadas(const Llamada& ll, httplib::Response& res);

// GET "/ficha?id=": the printable sheet; 404 with a short note when the bank
// does not hold the strategy; 500 "Error: ..." as plain text on a failure.
void ver_ficha(const Llamada& ll, httplib::Response& res);

}  // namespace servidor::api
