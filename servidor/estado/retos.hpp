// Live funding challenges: a bank strategy played through one account
// template on the candles that arrive after the day it was started. The
// challenges file keeps only what the user chose; every listing evaluates
// each challenge again up to its market's last candle and orders fresh
// history for free-source markets whose data is more than two hours old.
#pragma once

#include <mutex>

#include "servidor/estado/accion.hpp"

namespace servidor {

// At most this many challenges are stored.
inline constexpr size_t MAX_RETOS = 20;

// Held around every read-modify-write of the challenges file.
std::mutex& cerrojo_retos();

// The challenges file: a list of maps (missing: empty). A file that exists but
// is damaged, holds no list or holds a record that is not a map throws, so
// nothing is written over it.
Json leer_retos();
void escribir_retos(const Json& lista);

// Every stored challenge evaluated, in the file's order: its record with the
// simulator's state and the market's freshness, or with an "error". Orders
// one download of the stale free-source markets (at most once every 1800 s
// per market, never while a download runs) through the action "descargar".
// A stale market whose last ordered refresh failed carries the reason in
// "refresco_fallido".
Json retos_directo(const ContextoAccion& ctx);

// Called when a download has ended, before the queue starts the next one:
// every refresh ordered by retos_directo and still pending takes its outcome
// from the status file, failed when an error line names its id.
void anotar_refrescos();

}  // namespace servidor
