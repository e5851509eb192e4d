// The fixed set of worker threads of the generation loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "generador/busqueda/cuadrilla.hpp"

namespace {

// Several batches on one set of workers: every job runs once, on a worker
// numbered below the set's size; the jobs that throw do not stop the others,
// and the error of the lowest failing job reaches the caller.
TEST(Cuadrilla, CadaTrabajoUnaVezYElErrorDelMenorFallido) {
  for (std::size_t n : {1u, 4u}) {
    SCOPED_TRACE(n);
    generador::Cuadrilla c(n);
    EXPECT_EQ(c.tamano(), n);
    for (int tanda = 0; tanda < 20; ++tanda) {
      const std::size_t trabajos = static_cast<std::size_t>(tanda % 7) * 13;
      std::vector<std::atomic<int>> veces(trabajos);
      std::atomic<bool> fuera_de_rango{false}, otro_hilo{false};
      const std::thread::id yo = std::this_thread::get_id();
      auto trabajo = [&](std::size_t w, std::size_t i) {
        ++veces[i];
        if (w >= n) fuera_de_rango = true;
        if (std::this_thread::get_id() != yo) otro_hilo = true;
        if (tanda % 2 == 1 && i % 5 == 3) throw std::runtime_error("fallo " + std::to_string(i));
      };
      if (tanda % 2 == 1 && trabajos > 3) {
        try {
          c.repartir(trabajos, trabajo);
          ADD_FAILURE() << "no error reached the caller";
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "fallo 3");
        }
      } else {
        c.repartir(trabajos, trabajo);
      }
      for (std::size_t i = 0; i < trabajos; ++i) EXPECT_EQ(veces[i].load(), 1) << i;
      EXPECT_FALSE(fuera_de_rango.load());
      if (n == 1) {
        EXPECT_FALSE(otro_hilo.load()) << "one worker runs every job on the caller's thread";
      }
    }
  }
}

// A thread that helps takes jobs of the batch under way under its own number,
// and the batch does not end while a job it took is running; with no batch
// under way it returns at once.
TEST(Cuadrilla, QuienAyudaTomaTrabajosYLaTandaLoEspera) {
  generador::Cuadrilla c(2);
  c.ayudar(2);  // no batch: nothing to take

  constexpr std::size_t TRABAJOS = 50;
  std::vector<std::atomic<int>> veces(TRABAJOS);
  std::atomic<bool> ayudante_dentro{false}, suelta{false}, acabada{false};
  std::atomic<int> del_ayudante{0};
  std::thread repartidor([&] {
    c.repartir(TRABAJOS, [&](std::size_t w, std::size_t i) {
      ++veces[i];
      if (w != 2) {
        // The workers wait for the helper's first job before they go on.
        while (!suelta) std::this_thread::yield();
        return;
      }
      if (del_ayudante++ > 0) return;
      ayudante_dentro = true;
      suelta = true;
      // The workers end every other job meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_FALSE(acabada.load()) << "the batch ended under a job of the helper";
    });
    acabada = true;
  });
  while (!ayudante_dentro) {
    c.ayudar(2);
    std::this_thread::yield();
  }
  repartidor.join();
  for (std::size_t i = 0; i < TRABAJOS; ++i) EXPECT_EQ(veces[i].load(), 1) << i;
  EXPECT_GE(del_ayudante.load(), 1);
  c.ayudar(2);  // the batch is over
}

}  // namespace
