// The status reply as the browser polls it: the real server on a data folder
// with a full bank of 500 strategies (curves, rules, result blocks), their
// results and a 1 MB archive. Each poll is one connection; the latency of
// every poll is kept and p50 and p99 reported in milliseconds. The second run
// rewrites banco.json every 100 ms, as a running generator does.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "bench/servidor.hpp"
#include "generador/generador.hpp"
#include "pruebas/http.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"
#include "servidor/arranque.hpp"
#include "servidor/estado/globales.hpp"
#include "servidor/estado/respuesta.hpp"
#include "servidor/servidor.hpp"

namespace {

using comun::Json;
namespace fs = std::filesystem;

Json estrategia(int i) {
  Json curva = Json::array();
  for (int k = 0; k < 300; ++k) curva.push_back(10000.0 + 3.7 * k + (i % 13) * 0.25);
  Json criterios = Json::array();
  for (int k = 0; k < 10; ++k) criterios.push_back(Json::array({"criterio número " + std::to_string(k), k % 3 != 0}));
  Json medidas = Json::parse(R"({"anual": 12.5, "pf": 1.45, "caida": -9.75, "sharpe": 1.1, "sqn": 2.3,
      "sortino": 1.6, "estabilidad": 0.82, "aciertos": 47.5, "ulcer": 3.2})");
  medidas["ops"] = 40 + i % 50;
  char id[16];
  std::snprintf(id, sizeof id, "G%05d", i);
  Json e = Json::object();
  e["id"] = std::string(id);
  e["mercado"] = "NVDA";
  e["clase"] = "accion";
  e["tf"] = "1h";
  e["lado"] = i % 2 ? 1 : -1;
  e["gen"] = Json::parse(R"({"fam": "rsi", "p": [14, 30], "filtros": [{"t": "tendencia", "sobre": true, "n": 50}],
                             "stop": 2.0, "barras": 24, "salida": "fija", "tp": 3.0, "be": 0, "sesion": false})");
  e["reglas"] = Json::parse(R"j({"entrada": "El RSI de 14 velas sale de la sobreventa (30)",
                                "filtros": ["El precio está sobre su media de 50 velas"],
                                "salida": "Stop a 2 ATR, objetivo a 3 ATR, como mucho 24 velas"})j");
  e["eleccion"] = medidas;
  e["ciegas"] = medidas;
  e["nota"] = 1.75;
  e["generacion"] = i;
  e["hora"] = "03/12/2026 18:05";
  e["grupo"] = "Osciladores";
  e["curva"] = curva;
  e["examen"] = Json::object();
  e["examen"]["aprobado"] = i % 4 == 0;
  e["examen"]["hora"] = "04/12/2026 10:00";
  e["examen"]["criterios"] = criterios;
  e["reserva"] = nullptr;
  e["estres"] = Json::object();
  e["estres"]["veredicto"] = "Pasar a demo";
  return e;
}

// The data folder and the running server, built once for both runs.
struct Servidor {
  pruebas::DatosTemporales datos;
  std::unique_ptr<bench::ServidorBench> srv;  // started once the bank is written
  int puerto = 0;

  Servidor() {
    rutas::iniciar();
    Json banco = Json::array(), resultados = Json::object();
    for (int i = 0; i < 500; ++i) {
      banco.push_back(estrategia(i));
      resultados[banco.back()["id"].get<std::string>()] =
          Json::parse(R"({"estres": {"veredicto": "Volver al paso 2"}, "pro_rapida": {"veredicto": "ORIENTATIVA"}})");
    }
    generador::escribir(generador::BANCO(), banco);
    generador::escribir(generador::RESULTADOS(), resultados);
    std::string archivo;
    for (int i = 0; archivo.size() < 1'000'000; ++i) {
      Json l = estrategia(1000 + i);
      l.erase("curva");
      archivo += comun::dumps_utf8(l) + "\n";
    }
    pruebas::escribir(generador::_arch().first, archivo);

    srv = std::make_unique<bench::ServidorBench>();
    puerto = srv->puerto;
  }
};

Servidor& servidor_() {
  static Servidor s;
  return s;
}

void sondear(benchmark::State& estado, bool reescribir) {
  Servidor& s = servidor_();
  const pruebas::Cabeceras host = s.srv->cabeceras();
  std::atomic<bool> parar{false};
  std::thread escritor;
  const Json banco = generador::leer(generador::BANCO(), Json::array());
  if (reescribir) {
    escritor = std::thread([&] {
      while (!parar) {
        generador::escribir(generador::BANCO(), banco);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  std::vector<double> ms;
  for (auto _ : estado) {
    ms.clear();
    for (int i = 0; i < 2000; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      auto r = pruebas::pedir(s.puerto, "GET", "/api/estado", host);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      if (r.estado != 200) estado.SkipWithError("la respuesta no es 200");
    }
  }
  parar = true;
  if (escritor.joinable()) escritor.join();
  estado.counters["p50_ms"] = comun::percentil(ms, 50);
  estado.counters["p99_ms"] = comun::percentil(ms, 99);
}

void BM_Estado(benchmark::State& estado) { sondear(estado, false); }
void BM_EstadoConBancoReescrito(benchmark::State& estado) { sondear(estado, true); }
// The reply made from nothing: every file read and the bank summed up again.
void BM_EstadoSinCache(benchmark::State& estado) {
  servidor_();
  const servidor::Servicios s = servidor::servicios_reales();
  for (auto _ : estado) {
    servidor::CacheEstado cache;
    benchmark::DoNotOptimize(servidor::respuesta_estado(s, cache));
  }
}
BENCHMARK(BM_EstadoSinCache)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bank summed up again after the generator rewrote it with the same entries.
void BM_BancoReescrito(benchmark::State& estado) {
  servidor_();
  const auto antes = servidor::resumir_banco(generador::BANCO(), generador::RESULTADOS(), nullptr);
  for (auto _ : estado)
    benchmark::DoNotOptimize(servidor::resumir_banco(generador::BANCO(), generador::RESULTADOS(), &antes));
}
BENCHMARK(BM_BancoReescrito)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Estado)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EstadoConBancoReescrito)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
