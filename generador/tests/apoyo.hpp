// Test support for the genome tests: a scripted random source and configurations.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "comun/comun.hpp"
#include "generador/genoma/configuracion.hpp"
#include "gtest/gtest.h"

namespace pruebas_generador {

// A random source whose answers a test writes in advance, and which logs every
// call in order, so a test can check both the values and the order of draws.
class AzarGuion : public comun::Azar {
 public:
  // Answers used in order; when a queue is empty: random 0.0, randint a,
  // uniform a, indice 0, sample the first k positions.
  std::deque<double> reales, uniformes;
  std::deque<int64_t> enteros;
  std::deque<size_t> indices;
  std::deque<std::vector<size_t>> muestras;
  std::vector<std::string> llamadas;

  double random() override {
    llamadas.push_back("random");
    return tomar(reales, 0.0);
  }
  int64_t randint(int64_t a, int64_t b) override {
    if (b < a) throw comun::ValueError("empty range in randint");
    llamadas.push_back("randint(" + std::to_string(a) + "," + std::to_string(b) + ")");
    int64_t v = tomar(enteros, a);
    EXPECT_TRUE(a <= v && v <= b) << "scripted randint out of range";
    return v;
  }
  double uniform(double a, double b) override {
    llamadas.push_back("uniform(" + comun::formato_g(a) + "," + comun::formato_g(b) + ")");
    return tomar(uniformes, a);
  }
  size_t indice(size_t n) override {
    llamadas.push_back("indice(" + std::to_string(n) + ")");
    size_t v = tomar(indices, size_t{0});
    EXPECT_LT(v, n) << "scripted index out of range";
    return v;
  }
  std::vector<size_t> sample(size_t n, size_t k) override {
    llamadas.push_back("sample(" + std::to_string(n) + "," + std::to_string(k) + ")");
    std::vector<size_t> primeras(k);
    for (size_t i = 0; i < k; ++i) primeras[i] = i;
    return tomar(muestras, primeras);
  }

 private:
  template <class T>
  static T tomar(std::deque<T>& cola, T defecto) {
    if (cola.empty()) return defecto;
    T v = cola.front();
    cola.pop_front();
    return v;
  }
};

// CONFIG_INICIAL with some keys replaced or added.
inline comun::Json cfg_con(std::initializer_list<std::pair<const char*, comun::Json>> cambios) {
  comun::Json c = generador::CONFIG_INICIAL();
  for (const auto& [k, v] : cambios) c[k] = v;
  return c;
}

}  // namespace pruebas_generador
