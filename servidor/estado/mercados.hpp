// The market list of the interface: every market with candle data, by asset
// class, with the timeframes it can run and whether its volume is usable.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "servidor/servicios.hpp"

namespace servidor {

// Whether a volume column is usable: more than half of its last 3000 values
// (all when fewer) are above 0, a missing value counting as 0.
bool volumen_usable(const std::vector<double>& volumen);

// Builds the list from the candle files of every class of CLASES (the
// engine's loads and the emptying of the generator's lab cache run under the
// generator's lab lock), names the markets with `nombre` and publishes the
// list in estado().MERCADOS. A failure publishes nothing and leaves the lab
// cache as it was.
void cargar_mercados(const ServiciosDescargar& descargar);

// The published list; nullptr before the first load finishes.
std::shared_ptr<const Json> lista_mercados();

// One worker thread that runs `cargar` whenever it was asked since its last
// start: requests during a run give one more run, never one each. A failure
// of a run goes to the standard error stream. The destructor waits for the
// run in progress.
class Recargador {
 public:
  explicit Recargador(std::function<void()> cargar);
  ~Recargador();
  Recargador(const Recargador&) = delete;
  Recargador& operator=(const Recargador&) = delete;

  void pedir();

 private:
  std::function<void()> cargar_;
  std::mutex m_;
  std::condition_variable cv_;
  bool pedido_ = false, parar_ = false;
  std::thread hilo_;
};

}  // namespace servidor
