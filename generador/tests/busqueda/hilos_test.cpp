// The evaluation workers of a run follow the processors the task may run on,
// not only the CPU share of the settings.
#include <sched.h>

#include <gtest/gtest.h>

#include <functional>

#include "generador/busqueda/generar.hpp"

namespace {

// Runs `cuerpo` with the calling thread bound to the first `n` processors it
// may use now, and gives the thread its mask back afterwards.
void con_procesadores(int n, const std::function<void()>& cuerpo) {
  cpu_set_t antes, ahora;
  ASSERT_EQ(sched_getaffinity(0, sizeof antes, &antes), 0);
  CPU_ZERO(&ahora);
  for (int c = 0, puestos = 0; c < CPU_SETSIZE && puestos < n; ++c)
    if (CPU_ISSET(c, &antes)) {
      CPU_SET(c, &ahora);
      ++puestos;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof ahora, &ahora), 0);
  cuerpo();
  sched_setaffinity(0, sizeof antes, &antes);
}

TEST(HilosDeUnaCorrida, NoMasQueLosProcesadoresDeLaTarea) {
  con_procesadores(1, [] {
    for (double cpu : {0.5, 1.0, 4.0, 8.0}) EXPECT_EQ(generador::hilos_de(cpu), 1) << cpu;
  });
  cpu_set_t todos;
  ASSERT_EQ(sched_getaffinity(0, sizeof todos, &todos), 0);
  if (CPU_COUNT(&todos) < 2) GTEST_SKIP() << "one processor only";
  con_procesadores(2, [] {
    EXPECT_EQ(generador::hilos_de(1.0), 1);
    EXPECT_EQ(generador::hilos_de(3.5), 2);
    EXPECT_EQ(generador::hilos_de(8.0), 2);
  });
}

}  // namespace
