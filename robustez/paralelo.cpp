// Independent backtests on several threads.
#include "robustez/paralelo.hpp"

#include <algorithm>
#include <exception>
#include <thread>

#include "tareas/tareas.hpp"

namespace robustez {

int& trabajadores() {
  // The processors the task may run on (its CPU affinity), at most 4.
  static int n = static_cast<int>(std::clamp(tareas::procesadores_usables(), 1u, 4u));
  return n;
}

void repartir(std::size_t n, const std::function<void(std::size_t w, std::size_t i)>& trabajo) {
  const std::size_t w = std::min(static_cast<std::size_t>(std::max(trabajadores(), 1)), n);
  if (w <= 1) {
    for (std::size_t i = 0; i < n; ++i) trabajo(0, i);
    return;
  }
  generador::Cuadrilla(w).repartir(n, trabajo);
}

std::vector<Evaluacion> evaluar_todos(motor::Lab& lab, const Json& cfg, const std::vector<motor::Clave>& mb,
                                      const std::vector<Json>& xs, std::int64_t a, std::int64_t z) {
  std::vector<Evaluacion> r(xs.size());
  if (trabajadores() <= 1 || xs.size() <= 1 || !dynamic_cast<generador::LabGen*>(&lab)) {
    for (std::size_t i = 0; i < xs.size(); ++i) r[i] = evaluar(lab, cfg, xs[i], mb, a, z);
    return r;
  }
  // The members' bar arrays are built once here, before the workers copy the cache.
  const auto tf = cfg.find("tf");
  if (tf != cfg.end() && tf->is_string())
    for (const motor::Clave& k : mb) {
      try {
        lab.datos(k, tf->get<std::string>());
      } catch (const std::exception&) {
        // The evaluation meets the same error and counts it as a failed run.
      }
    }
  std::vector<std::unique_ptr<generador::LabGen>> labs(
      std::min(static_cast<std::size_t>(trabajadores()), xs.size()));
  for (auto& l : labs) l = generador::lab_de_trabajador(lab);
  repartir(xs.size(), [&](std::size_t w, std::size_t i) { r[i] = evaluar(*labs[w], cfg, xs[i], mb, a, z); });
  return r;
}

}  // namespace robustez
