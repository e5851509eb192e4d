// Bar arrays for the evaluation tests, built straight from columns.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include <date/date.h>

#include "motor/motor.hpp"

namespace prueba {

inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr std::int64_t HORA_NS = 3600LL * 1000000000LL;

// UTC nanoseconds of a calendar time.
inline std::int64_t utc(int y, unsigned m, unsigned d, int h = 0, int mi = 0) {
  using namespace std::chrono;
  const auto dia = date::sys_days(date::year(y) / date::month(m) / date::day(d));
  return duration_cast<nanoseconds>(dia.time_since_epoch() + hours(h) + minutes(mi)).count();
}

// A random walk of n bars, one every `paso` ns from `desde`, with the given
// volume on every bar or, with `variable`, a random volume around it.
inline motor::TablaPtr paseo(int n, unsigned semilla, std::int64_t desde = utc(2024, 1, 2),
                             std::int64_t paso = HORA_NS, double volumen = 1000, bool variable = false) {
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

struct Columnas {
  std::vector<double> o, h, l, c, atr, e200;
  std::vector<std::int64_t> ts;  // hourly from 2024-01-02 00:00 UTC when empty
  std::vector<double> v = {};    // volume; all zeros when empty
};

inline std::shared_ptr<const motor::Datos> datos(Columnas k) {
  const std::size_t n = k.c.size();
  auto t = std::make_shared<motor::Tabla>();
  if (k.ts.empty())
    for (std::size_t i = 0; i < n; ++i) k.ts.push_back(utc(2024, 1, 2) + static_cast<std::int64_t>(i) * HORA_NS);
  if (k.o.empty()) k.o = k.c;
  if (k.h.empty()) k.h = k.c;
  if (k.l.empty()) k.l = k.c;
  if (k.atr.empty()) k.atr.assign(n, 1.0);
  if (k.e200.empty()) k.e200.assign(n, 1.0);
  t->t = k.ts;
  t->open = k.o;
  t->high = k.h;
  t->low = k.l;
  t->close = k.c;
  t->volume = k.v.empty() ? std::vector<double>(n, 0.0) : k.v;
  return std::make_shared<const motor::Datos>(t, k.atr, k.e200);
}

// Bars at the given times, every price 100.
inline std::shared_ptr<const motor::Datos> en_horas(std::vector<std::int64_t> ts) {
  Columnas k;
  k.c.assign(ts.size(), 100.0);
  k.ts = std::move(ts);
  return datos(std::move(k));
}

}  // namespace prueba
