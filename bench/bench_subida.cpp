// A 400 MB one-minute candle upload through the real server, sent from a file
// in pieces as a browser sends it to POST /api/importar. Reports the peak
// resident memory of the process above what it held before: for one upload,
// and for two sent at the same time (the server takes one at a time).
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/memoria.hpp"
#include "bench/servidor.hpp"
#include "pruebas/http.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"
#include "servidor/arranque.hpp"
#include "servidor/estado/globales.hpp"
#include "servidor/servidor.hpp"

namespace {

namespace fs = std::filesystem;
using bench::memoria_mb;
using bench::reiniciar_pico;

constexpr uint64_t OBJETIVO = 400u << 20;  // bytes of the upload

// Minutes from 2010-01-01 on, written to `ruta` until it holds OBJETIVO bytes.
void generar(const fs::path& ruta) {
  std::ofstream f(ruta, std::ios::binary);
  std::string bloque = "Date,Open,High,Low,Close,Volume\n";
  uint64_t total = 0;
  char linea[128];
  // Up to OBJETIVO and no further: the largest upload the server takes.
  for (int64_t i = 0; total + bloque.size() + sizeof linea <= OBJETIVO; ++i) {
    int64_t dia = i / 1440, minuto = i % 1440;
    // Days since 2010-01-01 as a civil date (no month past 28 days needed: 28-day months).
    int anio = 2010 + static_cast<int>(dia / 336), mes = 1 + static_cast<int>(dia % 336 / 28),
        d = 1 + static_cast<int>(dia % 28);
    double p = 1.1 + 0.0001 * static_cast<double>(i % 997);
    int n = std::snprintf(linea, sizeof linea, "%04d-%02d-%02d %02d:%02d:00,%.5f,%.5f,%.5f,%.5f,%d\n", anio, mes, d,
                          static_cast<int>(minuto / 60), static_cast<int>(minuto % 60), p, p + 0.0004, p - 0.0003,
                          p + 0.0001, static_cast<int>(i % 500));
    bloque.append(linea, static_cast<size_t>(n));
    if (bloque.size() > (1 << 20)) {
      f.write(bloque.data(), static_cast<std::streamsize>(bloque.size()));
      total += bloque.size();
      bloque.clear();
    }
  }
  f.write(bloque.data(), static_cast<std::streamsize>(bloque.size()));
}

// Sends the file as the body of one upload and returns the reply's body.
std::string subir(int puerto, const fs::path& archivo) {
  int fd = pruebas::conectar(puerto);
  if (fd < 0) return "sin conexión";
  std::string cabeza = "POST /api/importar?clase=forex&sim=EURUSD&velas=1m HTTP/1.1\r\nHost: 127.0.0.1:" +
                       std::to_string(puerto) + "\r\nX-Token: " + servidor::estado().TOKEN +
                       "\r\nContent-Length: " + std::to_string(fs::file_size(archivo)) + "\r\n\r\n";
  ::send(fd, cabeza.data(), cabeza.size(), MSG_NOSIGNAL);
  std::ifstream f(archivo, std::ios::binary);
  std::vector<char> trozo(1 << 20);
  while (f) {
    f.read(trozo.data(), static_cast<std::streamsize>(trozo.size()));
    size_t n = static_cast<size_t>(f.gcount()), hechos = 0;
    while (hechos < n) {
      ssize_t k = ::send(fd, trozo.data() + hechos, n - hechos, MSG_NOSIGNAL);
      if (k <= 0) break;
      hechos += static_cast<size_t>(k);
    }
    if (hechos < n) break;  // refused: the server stopped reading
  }
  std::string respuesta;
  char b[4096];
  for (ssize_t k; (k = ::recv(fd, b, sizeof b, 0)) > 0;) respuesta.append(b, static_cast<size_t>(k));
  ::close(fd);
  return pruebas::analizar_respuesta(respuesta).cuerpo;
}

struct Servidor {
  pruebas::DatosTemporales datos;
  fs::path archivo;
  std::unique_ptr<bench::ServidorBench> srv;
  int puerto = 0;

  Servidor() {
    rutas::iniciar();
    archivo = datos.ruta() / "subida.csv";
    generar(archivo);
    srv = std::make_unique<bench::ServidorBench>();
    puerto = srv->puerto;
  }
};

Servidor& servidor_() {
  static Servidor s;
  return s;
}

void medir(benchmark::State& estado, int a_la_vez) {
  Servidor& s = servidor_();
  const double base = memoria_mb("VmRSS:");
  double pico = 0;
  int importadas = 0;
  for (auto _ : estado) {
    reiniciar_pico();
    std::vector<std::future<std::string>> envios;
    for (int i = 0; i < a_la_vez; ++i)
      envios.push_back(std::async(std::launch::async, [&s] { return subir(s.puerto, s.archivo); }));
    for (auto& e : envios) {
      const std::string r = e.get();
      if (r.find("\"ok\": true") != std::string::npos) ++importadas;
      else estado.SetLabel(r.substr(0, 120));  // what the refused one was told
    }
    pico = std::max(pico, memoria_mb("VmHWM:"));
  }
  estado.counters["subida_MB"] = static_cast<double>(fs::file_size(s.archivo)) / (1 << 20);
  estado.counters["sobre_la_base_MB"] = pico - base;
  estado.counters["importadas"] = importadas;
}

void BM_Subida400MB(benchmark::State& estado) { medir(estado, 1); }
void BM_DosSubidas400MBALaVez(benchmark::State& estado) { medir(estado, 2); }

}  // namespace

BENCHMARK(BM_Subida400MB)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_DosSubidas400MBALaVez)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
