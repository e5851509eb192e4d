// Score and parameter mutation.
#include <gtest/gtest.h>

#include <deque>

#include "robustez/evaluacion.hpp"
#include "robustez/tests/apoyo.hpp"

namespace {

using comun::Json;

Json medidas(std::int64_t ops, double anual, double caida, double pf) {
  return {{"ops", ops}, {"anual", anual}, {"pf", pf}, {"caida", caida}};
}

TEST(Nota, ValoresDeReferencia) {
  struct Caso {
    Json m;
    std::int64_t min_ops;
    double nota;
  };
  const Caso casos[] = {
      {medidas(15, 50, -3, 3), 30, -8.5},
      {medidas(0, -100, -100, 0), 30, -9.0},
      {medidas(40, 20, -10, 1.2), 30, 1.6},
      {medidas(40, 12, -2, 2.0), 30, 2.4},
      {Json(), 30, -99.0},
      {Json::object(), 30, -99.0},
      // As many trades as the minimum: the full formula, not the penalty.
      {medidas(30, 10, -20, 3), 30, 0.5},
      // A minimum of 0 never penalises, not even a stretch without trades.
      {medidas(0, 5, -1, 3), 0, 1.0},
      // Enough trades and large losses score below too few trades.
      {medidas(40, -60, -10, 0.5), 30, -2.0},
  };
  for (const Caso& c : casos) EXPECT_NEAR(robustez::nota(c.m, c.min_ops), c.nota, 1e-12) << comun::dumps(c.m);
}

// A generator whose draws are scripted and counted.
class Guion : public robustez::Rng {
 public:
  std::deque<std::int64_t> enteros;  // answers of integers(), in order
  std::deque<std::size_t> elecciones;
  std::vector<std::pair<std::int64_t, std::int64_t>> pedidos;  // (lo, hi) of each integers()
  int n_elecciones = 0;

  std::int64_t integers(std::int64_t lo, std::int64_t hi) override {
    pedidos.emplace_back(lo, hi);
    const std::int64_t v = enteros.front();
    enteros.pop_front();
    return v;
  }
  std::size_t choice(std::size_t n) override {
    EXPECT_EQ(n, 8u);
    ++n_elecciones;
    const std::size_t v = elecciones.front();
    elecciones.pop_front();
    return v;
  }
};

TEST(Mutar, TresCambiosSonTresIndicesYTresFactores) {
  const Json x = apoyo::genoma();  // parameters: p1, p2, stop, barras, tp
  Guion g;
  g.enteros = {2, 2, 3};   // stop twice, then barras
  g.elecciones = {7, 0, 0};  // 1.6, 0.6, 0.6
  const std::optional<Json> y = robustez::mutar(x, 3, g);
  ASSERT_TRUE(y);
  EXPECT_EQ(g.pedidos, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 5}, {0, 5}, {0, 5}}));
  EXPECT_EQ(g.n_elecciones, 3);
  EXPECT_DOUBLE_EQ((*y)["stop"].get<double>(), 1.92);  // a later pass scales what the earlier left
  EXPECT_EQ((*y)["barras"], 14);
  EXPECT_EQ(x, apoyo::genoma());  // the input is never changed
}

TEST(Mutar, SinNumeroDeCambiosLoSorteaEntreUnoYDos) {
  Guion g;
  g.enteros = {2, 2, 3};
  g.elecciones = {4, 4};
  ASSERT_TRUE(robustez::mutar(apoyo::genoma(), std::nullopt, g));
  ASSERT_FALSE(g.pedidos.empty());
  EXPECT_EQ(g.pedidos.front(), (std::pair<std::int64_t, std::int64_t>{1, 3}));
  EXPECT_EQ(g.pedidos.size(), 3u);
  EXPECT_EQ(g.n_elecciones, 2);
}

TEST(Mutar, NadaCuandoSeRechazaCadaPaso) {
  Json x = apoyo::genoma();
  x["p"] = {9, 10};  // the first period must stay below the second
  Guion g;
  g.enteros = {0, 0};
  g.elecciones = {7, 5};  // 1.6 and 1.18 both push 9 past 10
  EXPECT_FALSE(robustez::mutar(x, 2, g));
  EXPECT_EQ(g.n_elecciones, 2);  // both passes drew their factor anyway
}

}  // namespace
