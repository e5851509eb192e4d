// What the market data actions and routes use of the market search, the
// MetaTrader 5 side and the Interactive Brokers answer file, plus the two
// waits they make. servicios_mercado_real() fills it with the modules; tests
// replace single functions and shorten the waits.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "comun/comun.hpp"

namespace servidor {

namespace fs = std::filesystem;
using comun::Json;

// The markets that already have data, as (class, symbol) pairs; a daily
// market's symbol keeps its "Y-".
using MercadosPresentes = std::set<std::pair<std::string, std::string>>;

// One market search: its results (a list of records) and whether an online
// source gave no answer (the results then hold what could be found without it).
struct Busqueda {
  Json resultados = Json::array();
  bool sin_respuesta = false;
};

struct ServiciosMercado {
  // The search for a text, marking the present markets; without `en_linea`
  // only the catalogue, which answers at once.
  std::function<Busqueda(const std::string& q, const MercadosPresentes& hay, bool en_linea)> buscar;

  // The MQL5 folders of the MetaTrader 5 installations on this computer.
  std::function<std::vector<fs::path>()> instalaciones;
  // Copies the export script into those folders; the ones that received it.
  std::function<std::vector<fs::path>(const std::vector<fs::path>& destinos)> instalar_script;
  // The export files of those folders: a list of records, each with "ruta".
  std::function<Json(const std::vector<fs::path>& instalaciones)> exportados;
  // (ok, text for the user) of turning export files into candle files, with
  // the hand-chosen server clocks (null: none).
  std::function<std::pair<bool, std::string>(const std::vector<std::string>& rutas, const Json& manual)>
      importar_mt5;
  // A Spanish text of one broker server's clock record.
  std::function<std::string(const Json& registro)> describir;
  // The broker servers' clock records (an object), empty when missing or unreadable.
  std::function<Json()> servidores;

  // The answer file of the Interactive Brokers probe and search tasks.
  std::function<fs::path()> respuesta_ib;

  std::chrono::duration<double> periodo_descarga{3.0};  // the download watcher's poll
  std::chrono::duration<double> espera_ib{40.0};        // the longest wait for a probe or search
};

ServiciosMercado servicios_mercado_real();

}  // namespace servidor
