// The status poll while other clients hold idle connections: the real server
// on an empty data folder, with its own limits (5 s for a request line and
// headers). Each of 100 clients keeps one connection open that sends nothing
// (every other one half a request line) and opens a new one as soon as the
// server closes it. Each poll is one connection; p50 and p99 of 500 polls are
// reported in milliseconds, and the reconnections the idle clients made.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "bench/servidor.hpp"
#include "pruebas/http.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

namespace {

using pruebas::conectar;

// One idle client: a connection that waits for the server to close it, then the next.
void ociosa(int puerto, bool media_linea, const std::atomic<bool>& parar, std::atomic<int>& conexiones) {
  while (!parar) {
    int fd = conectar(puerto);
    if (fd < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    ++conexiones;
    if (media_linea) ::send(fd, "GET /api/estado HT", 18, MSG_NOSIGNAL);
    char b[256];
    while (!parar) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0 && ::recv(fd, b, sizeof b, 0) <= 0) break;
    }
    ::close(fd);
  }
}

void BM_EstadoConCienOciosas(benchmark::State& estado) {
  pruebas::DatosTemporales datos;
  rutas::iniciar();
  bench::ServidorBench srv;
  const pruebas::Cabeceras cab = srv.cabeceras();
  std::atomic<bool> parar{false};
  std::atomic<int> conexiones{0};
  std::vector<std::thread> clientes;
  for (int i = 0; i < 100; ++i)
    clientes.emplace_back(ociosa, srv.puerto, i % 2 == 1, std::cref(parar), std::ref(conexiones));
  // Every idle client is connected before the polls start.
  while (conexiones < 100) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<double> ms;
  for (auto _ : estado) {
    ms.clear();
    for (int i = 0; i < 500; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      auto r = pruebas::pedir(srv.puerto, "GET", "/api/estado", cab);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      if (r.estado != 200) estado.SkipWithError("la respuesta no es 200");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  parar = true;
  for (auto& c : clientes) c.join();
  estado.counters["p50_ms"] = comun::percentil(ms, 50);
  estado.counters["p99_ms"] = comun::percentil(ms, 99);
  estado.counters["conexiones_ociosas"] = conexiones.load();
}
BENCHMARK(BM_EstadoConCienOciosas)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
