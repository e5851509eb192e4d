// Market panels of the interface: the Interactive Brokers test and contract
// search, the market search and the MetaTrader 5 status.
#pragma once

#include "servidor/api/tabla.hpp"

namespace servidor::api {

// GET "/api/ib_probar?puerto=" and "/api/ib_buscar?puerto=&q=": the answer of
// the short ib task (the port: its digits, at most 5, "0" when none; the
// search text: at most 30 characters).
void ib_consulta(const Llamada& ll, httplib::Response& res);

// GET "/api/buscar_mercado?q=[&local=1]": the search results for the first
// 40 characters of q; markets already in the market list are marked (before
// the first load, none is). With "local=1" only the catalogue is searched,
// with no wait for the network. The header CABECERA_SIN_RESPUESTA is "1" when
// an online source gave no answer, else "0".
inline constexpr const char* CABECERA_SIN_RESPUESTA = "X-Sin-Respuesta";
void buscar_mercado(const Llamada& ll, httplib::Response& res);

// GET "/api/mt5_estado": the installations, whether each holds the compiled
// export script, the export files and the known broker servers' clocks.
void mt5_estado(const Llamada& ll, httplib::Response& res);

}  // namespace servidor::api
