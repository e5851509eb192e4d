// Speed of a genome's evaluation as the generation loop makes it: the strategy
// map of the genome, the backtest on the election stretch, its measures and
// the score. Synthetic hourly forex markets of ten years (about 62,000 bars
// each): one market alone, and a portfolio of four. A fixed set of random
// genomes over the whole catalogue with the default configuration.
//
// Cases, one line each:
//   frio      first evaluation of each genome on a fresh lab (masks computed)
//   tibio     the same genomes again (masks kept)
//   mutacion  a stream where each genome is a mutation of the previous one
// Single-threaded. Each case is timed `rep` times (first argument, default 3)
// and the best time is kept, since the machine may be busy.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "generador/generador.hpp"

namespace {

using comun::Json;
using generador::LabGen;

constexpr int GENOMAS = 100;  // below the masks kept per data object, so warm runs stay warm
constexpr std::uint64_t SEMILLA = 20240611;
constexpr const char* SIMBOLOS[] = {"EURUSD", "GBPUSD", "USDJPY", "AUDUSD"};

// Ten years of hourly bars, Monday to Friday around the clock: a random walk
// whose volatility drifts slowly, with a daily rhythm in range and volume.
motor::TablaPtr mercado(std::uint64_t semilla) {
  auto t = std::make_shared<motor::Tabla>();
  std::uint64_t s = semilla * 2654435761ULL + 1;
  auto u = [&s] {  // in [0, 1)
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s >> 11) * 0x1.0p-53;
  };
  constexpr std::int64_t HORA = 3600LL * 1000000000LL;
  const std::int64_t inicio = 1420416000LL * 1000000000LL;  // Monday 5 January 2015, 00:00 UTC
  double p = 1.2, vol = 0.0015;
  for (std::int64_t h = 0; h < 10LL * 52 * 7 * 24; ++h) {
    const std::int64_t dia = (h / 24) % 7;  // 0 Monday
    if (dia >= 5) continue;
    vol = std::clamp(vol * (1 + 0.02 * (u() - 0.5)), 0.0005, 0.005);
    const double ritmo = 0.6 + 0.8 * std::sin(3.14159265358979 * static_cast<double>(h % 24) / 24.0);
    const double abre = p;
    const double movimiento = vol * ritmo * (u() + u() + u() - 1.5) * 2.0;
    p = abre * (1 + movimiento);
    t->t.push_back(inicio + h * HORA);
    t->open.push_back(abre);
    t->close.push_back(p);
    t->high.push_back(std::max(abre, p) * (1 + vol * ritmo * u()));
    t->low.push_back(std::min(abre, p) * (1 - vol * ritmo * u()));
    t->volume.push_back(std::floor(1000.0 * ritmo * (0.5 + u())));
  }
  return t;
}

struct Banco {
  motor::Mercados ms;
  Json cfg;
  std::vector<Json> genomas;

  explicit Banco(bool cartera) {
    for (std::uint64_t i = 0; i < (cartera ? 4u : 1u); ++i) ms[{"forex", SIMBOLOS[i]}] = mercado(i + 1);
    cfg = generador::CONFIG_INICIAL();
    cfg["clase"] = "forex";
    cfg["sim"] = SIMBOLOS[0];
    cfg["tf"] = "1h";
    cfg["_vol"] = true;
    if (cartera) cfg["cartera"] = Json::array({SIMBOLOS[0], SIMBOLOS[1], SIMBOLOS[2], SIMBOLOS[3]});
    comun::Azar g(SEMILLA);
    for (int i = 0; i < GENOMAS; ++i) genomas.push_back(generador::al_azar(cfg, g));
  }
};

// One lab with the members and the cut times of the search, bar arrays built.
struct Corrida {
  LabGen lab;
  std::vector<motor::Clave> mb;
  motor::Tiempos t{};
  std::int64_t barras = 0;  // bars of the election stretch over all members
  int fallos = 0;

  explicit Corrida(const Banco& b) : lab(b.ms, nullptr) {
    const Json c0 = generador::dic(b.cfg, b.genomas.front());
    mb = lab.miembros(c0);
    t = lab.tiempos(c0, mb);
    for (const motor::Clave& k : mb) {
      const auto D = lab.datos(k, "1h");
      for (std::int64_t ts : D->ts) barras += ts >= t[0] && ts < t[1];
    }
  }

  double evaluar(const Json& cfg, const Json& x) {
    try {
      const auto [m, ops] = generador::medir_tramo(lab, generador::dic(cfg, x), mb, t[0], t[1]);
      return generador::nota(m, cfg);
    } catch (const std::exception&) {
      ++fallos;
      return -99;
    }
  }
};

double segundos(const std::function<void()>& f) {
  const auto a = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

void informar(const char* caso, const char* mercados, int evaluaciones, double s, std::int64_t barras, int fallos) {
  const double por_s = evaluaciones / s;
  std::printf("%-10s %-10s %8.0f evaluaciones/s %10.3g barras/s  (%d evaluaciones, %d fallidas)\n", caso, mercados,
              por_s, por_s * static_cast<double>(barras), evaluaciones, fallos);
}

void medir(bool cartera, int rep) {
  const Banco b(cartera);
  const char* nombre = cartera ? "cartera 4" : "1 mercado";
  double frio = INFINITY, tibio = INFINITY, mutacion = INFINITY;
  std::int64_t barras = 0;
  int fallos_frio = 0, fallos_mut = 0;
  double suma = 0;  // kept so nothing is optimised away
  for (int r = 0; r < rep; ++r) {
    Corrida c(b);
    barras = c.barras;
    frio = std::min(frio, segundos([&] {
                      for (const Json& x : b.genomas) suma += c.evaluar(b.cfg, x);
                    }));
    fallos_frio = c.fallos;
    tibio = std::min(tibio, segundos([&] {
                       for (const Json& x : b.genomas) suma += c.evaluar(b.cfg, x);
                     }));
    // The stream mutates genomes that are not timed: only the evaluations are.
    comun::Azar g(SEMILLA + 1);
    std::vector<Json> corriente{b.genomas.front()};
    for (int i = 1; i < GENOMAS; ++i) corriente.push_back(generador::mutar(corriente.back(), b.cfg, g));
    c.fallos = 0;
    mutacion = std::min(mutacion, segundos([&] {
                          for (const Json& x : corriente) suma += c.evaluar(b.cfg, x);
                        }));
    fallos_mut = c.fallos;
  }
  informar("frio", nombre, GENOMAS, frio, barras, fallos_frio);
  informar("tibio", nombre, GENOMAS, tibio, barras, fallos_frio);
  informar("mutacion", nombre, GENOMAS, mutacion, barras, fallos_mut);
  if (std::getenv("BENCH_SUMA")) std::printf("suma de notas %s: %.17g\n", nombre, suma);
}

}  // namespace

int main(int argc, char** argv) {
  generador::instalar();
  const int rep = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const char* solo = argc > 2 ? argv[2] : "";  // "1" or "4": one of the two market sets only
  if (std::string(solo) != "4") medir(false, rep);
  if (std::string(solo) != "1") medir(true, rep);
}
