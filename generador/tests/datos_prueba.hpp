// Bar arrays for the evaluation tests, built straight from columns.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "motor/motor.hpp"
#include "pruebas/mercados.hpp"

namespace prueba {

inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
using pruebas::HORA;
using pruebas::utc;

struct Columnas {
  std::vector<double> o, h, l, c, atr, e200;
  std::vector<std::int64_t> ts;  // hourly from 2024-01-02 00:00 UTC when empty
  std::vector<double> v = {};    // volume; all zeros when empty
};

inline std::shared_ptr<const motor::Datos> datos(Columnas k) {
  const std::size_t n = k.c.size();
  auto t = std::make_shared<motor::Tabla>();
  if (k.ts.empty())
    for (std::size_t i = 0; i < n; ++i) k.ts.push_back(utc(2024, 1, 2) + static_cast<std::int64_t>(i) * HORA);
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
