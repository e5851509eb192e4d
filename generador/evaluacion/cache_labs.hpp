// One evaluation lab per asset class for the life of the process, and the
// preparation of a bank strategy for a backtest on it: its lab, its flat
// strategy map, its member markets and the four cut times of its history.
//
// Neither function takes a lock. In a process with several threads every
// caller holds CERROJO() (generador/banco/curvas.hpp) from its call until it has
// finished its runs on the lab it got, and whoever empties the cache holds it
// too. Single-threaded task processes use the cache without the lock.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "generador/evaluacion/estrategia.hpp"
#include "generador/evaluacion/dias_ny.hpp"
#include "generador/evaluacion/ejecucion.hpp"
#include "generador/evaluacion/labgen.hpp"

namespace generador {

// Asset class -> the lab built for it. Entries are added by lab_de and never
// replaced or removed one by one; the server empties the whole map after it
// lists the markets again, so that the next call reads the new files.
std::map<std::string, std::shared_ptr<LabGen>>& _LABS();

// The lab of class `clase`, built (over every market of the class) the first
// time. The engine's current class is set to `clase` on every call, also when
// the lab comes from the cache; a failing build stores nothing and leaves the
// current class at `clase`.
std::shared_ptr<LabGen> lab_de(const std::string& clase);

// A worker's own lab over the candle and minute tables of `lab`, its bar-array
// cache starting with the data objects `lab` has built: those objects, and
// the indicators and masks kept on them, are shared under their own lock. A
// lab is for one thread at a time; each worker of a parallel run takes one.
std::unique_ptr<LabGen> lab_de_trabajador(const motor::Lab& lab);

// Everything a backtest of one strategy record needs.
struct Preparada {
  std::shared_ptr<LabGen> lab;   // the cached lab of the record's class
  Json c;                        // the flat strategy map
  std::vector<motor::Clave> mb;  // the markets it trades, in the lab's order
  motor::Tiempos t;              // start, blind start, reserve start, end
};

// Prepares a strategy record (a bank entry, or a record with at least "clase",
// "mercado", "tf", "lado" and "gen"; "tamano", "riesgo_pct" and "cartera" are
// optional, "capital", 1.0 and none by default). KeyError for a missing
// required key; the cut times fail when no member market has data.
Preparada preparar(const Json& b);

// The configuration preparar() hands to dic(): the seven keys taken from the record.
Json config_de(const Json& b);

// The equity curve of a bank entry from the start of its history to the start
// of its reserve, through preparar(): the curve filler's production version.
Json curva_banco(const Json& entrada);

}  // namespace generador
