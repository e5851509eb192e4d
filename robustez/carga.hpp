// Loading one strategy of the bank or of an archive for the robustness tests:
// its record, the lab of its class, its configuration, markets, genome and the
// four cut times of its history.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "generador/generador.hpp"
#include "motor/motor.hpp"

namespace robustez {

using comun::Json;

// The strategy is in neither the bank nor the archives. Only the task entry
// turns it into an exit status; long-running callers catch it.
class EstrategiaNoEncontrada : public comun::ErrorPy {
 public:
  explicit EstrategiaNoEncontrada(const std::string& ident);
};

// The strategy is there but cannot be run: its text is one Spanish sentence
// naming the strategy and the field or the market at fault.
class EstrategiaIlegible : public comun::ErrorPy {
 public:
  explicit EstrategiaIlegible(const std::string& frase);
};

// A loaded strategy.
struct Carga {
  Json b;                                  // the bank record (with its result blocks) or the archive line
  std::shared_ptr<generador::LabGen> lab;  // the cached lab of its class
  Json cfg;                                // clase, sim, tf, lado, tamano, riesgo_pct, cartera
  std::vector<motor::Clave> mb;            // the markets it trades
  Json x;                                  // its genome (decoded when stored as JSON text)
  std::int64_t ta = 0, corte = 0, tr = 0, tb = 0;  // start, blind start, reserve start, end
  generador::RutasBanco banco;             // the bank folder it was looked for in
};

// Finds strategy `ident`: the first bank record with that id, else the last
// matching line of archivo_probadas.jsonl, else of archivo_suspendidas.jsonl
// (lines that are not valid JSON are skipped), all in the bank folder `banco`
// (the default one unless named). EstrategiaNoEncontrada when nothing matches;
// EstrategiaIlegible when the record lacks a field, its genome is damaged or
// its market has no candles. Takes no lock: in a process with several
// threads the caller holds generador::CERROJO() from this call until its runs
// on the returned lab are done.
Carga cargar(const std::string& ident, const generador::RutasBanco& banco = generador::rutas_banco());

}  // namespace robustez
