#include "pruebas/mercados.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

namespace pruebas {

std::int64_t utc(int y, unsigned m, unsigned d, int h, int mi) {
  using namespace std::chrono;
  const sys_days dia{year(y) / month(m) / day(d)};
  return duration_cast<nanoseconds>(dia.time_since_epoch() + hours(h) + minutes(mi)).count();
}

motor::TablaPtr paseo(int n, unsigned semilla, std::int64_t desde, std::int64_t paso, double volumen,
                      bool variable) {
  auto t = std::make_shared<motor::Tabla>();
  std::mt19937_64 g(semilla);
  std::uniform_real_distribution<double> u(-1, 1);
  double p = 100;
  for (int i = 0; i < n; ++i) {
    const double o = p, c = p * (1 + 0.01 * u(g));
    t->t.push_back(desde + i * paso);
    t->open.push_back(o);
    t->close.push_back(c);
    t->high.push_back(std::max(o, c) * (1 + 0.004 * (1 + u(g))));
    t->low.push_back(std::min(o, c) * (1 - 0.004 * (1 + u(g))));
    t->volume.push_back(variable ? volumen * (1.5 + u(g)) : volumen);
    p = c;
  }
  return t;
}

std::shared_ptr<motor::Tabla> onda(size_t n, std::int64_t t0, std::int64_t paso, std::function<double(size_t)> cierre) {
  auto d = std::make_shared<motor::Tabla>();
  for (size_t i = 0; i < n; ++i) {
    double c = cierre ? cierre(i) : 100 + 5 * std::sin(0.1 * static_cast<double>(i));
    d->t.push_back(t0 + static_cast<std::int64_t>(i) * paso);
    d->open.push_back(c);
    d->high.push_back(c + 1);
    d->low.push_back(c - 1);
    d->close.push_back(c);
    d->volume.push_back(static_cast<double>(i + 1));
  }
  return d;
}

void mercado_en_datos(const std::string& clase, const std::string& sim, int n, bool volumen, unsigned semilla) {
  std::string s;
  std::uint64_t x = 88172645463325252ULL + semilla;
  double p = 100;
  for (int i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const double u = static_cast<double>(x >> 11) / 9007199254740992.0 - 0.5;  // -0.5 .. 0.5
    const double o = p;
    const double c = p * (1 + 0.0004 + 0.008 * u + 0.002 * std::sin(0.05 * i));
    char b[160];
    std::snprintf(b, sizeof b, "%lld,%.5f,%.5f,%.5f,%.5f,%d\n", 1672617600LL + 3600LL * i, o,
                  std::max(o, c) * 1.002, std::min(o, c) * 0.998, c, volumen ? 1000 + i % 50 : 0);
    s += b;
    p = c;
  }
  escribir(rutas::MERCADOS() / (clase + "_" + sim + ".csv"), s);
}

}  // namespace pruebas
