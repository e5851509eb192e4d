// Small hand-made bar arrays for the signal and simulator tests.
#pragma once

#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

#include "motor/motor.hpp"

namespace barras_prueba {

// One bar's prices.
struct Vela {
  double o, h, l, c;
};

// Bars of one hour each from 2024-01-01 with the ATR and EMA 200 given
// directly (a single value fills every bar).
inline std::shared_ptr<const motor::Datos> datos(const std::vector<Vela>& velas, std::vector<double> atr,
                                                 std::vector<double> e200) {
  auto t = std::make_shared<motor::Tabla>();
  for (size_t i = 0; i < velas.size(); ++i) {
    t->t.push_back((1704067200LL + 3600LL * static_cast<long long>(i)) * 1000000000LL);
    t->open.push_back(velas[i].o);
    t->high.push_back(velas[i].h);
    t->low.push_back(velas[i].l);
    t->close.push_back(velas[i].c);
  }
  t->con_volumen = false;
  if (atr.size() == 1) atr.assign(velas.size(), atr[0]);
  if (e200.size() == 1) e200.assign(velas.size(), e200[0]);
  return std::make_shared<const motor::Datos>(t, std::move(atr), std::move(e200));
}

// n flat bars at `precio`.
inline std::vector<Vela> planas(size_t n, double precio = 100.0) { return std::vector<Vela>(n, {precio, precio, precio, precio}); }

// Bars whose closes are given; open, high and low equal the close.
inline std::vector<Vela> de_cierres(std::initializer_list<double> c) {
  std::vector<Vela> v;
  for (double x : c) v.push_back({x, x, x, x});
  return v;
}

// A mask with the given bars set.
inline motor::Mascara mascara(size_t n, std::initializer_list<long> barras) {
  motor::Mascara m(n, 0);
  for (long b : barras) m[static_cast<size_t>(b)] = 1;
  return m;
}

}  // namespace barras_prueba
