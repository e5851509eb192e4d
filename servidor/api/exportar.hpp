// Export routes: a strategy as a robot file to download (MetaTrader 5,
// NinjaTrader 8, Interactive Brokers; a ZIP bundle for a portfolio that gives
// one file per market) and its rule export.
#pragma once

#include "servidor/api/tabla.hpp"

namespace servidor::api {

// GET "/api/mt5?id=", "/api/ninja?id=", "/api/ib?id=": the exporter's file as
// a download; its refusal as plain text (200); 404 plain text when the
// strategy is not where the route looks (the bank, and the archives except
// for "/api/ib").
void mt5(const Llamada& ll, httplib::Response& res);
void ninja(const Llamada& ll, httplib::Response& res);
void ib(const Llamada& ll, httplib::Response& res);

// GET "/api/exportar?id=": writes the strategy's rule export and answers its
// reply; 404 "{}" when no bank entry or archive line has the id.
void exportar(const Llamada& ll, httplib::Response& res);

}  // namespace servidor::api
