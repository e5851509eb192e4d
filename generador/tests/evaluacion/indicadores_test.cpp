// Array helpers: lags, crossings, rolling extremes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "comun/comun.hpp"
#include "generador/evaluacion/indicadores.hpp"
#include "generador/evaluacion/senales.hpp"

namespace {

using generador::Serie;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Equal element by element, NaN equal to NaN.
void igual(const Serie& r, const Serie& esperado) {
  ASSERT_EQ(r.size(), esperado.size());
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (std::isnan(esperado[i]))
      EXPECT_TRUE(std::isnan(r[i])) << "bar " << i << ": " << r[i];
    else
      EXPECT_EQ(r[i], esperado[i]) << "bar " << i;
  }
}

TEST(Ant, MovesTheSeriesLaterWithLeadingNaN) {
  igual(generador::ant(Serie{1, 2, 3, 4}), {NaN, 1, 2, 3});
  igual(generador::ant(Serie{1, 2, 3, 4}, 2), {NaN, NaN, 1, 2});
  igual(generador::ant(Serie{1, 2}, 2), {NaN, NaN});
  igual(generador::ant(Serie{1, 2}, 5), {NaN, NaN});
  const motor::Mascara m{1, 0, 1};
  igual(generador::ant(motor::VistaMascara(m)), {NaN, 1.0, 0.0});
  EXPECT_THROW(generador::ant(Serie{1, 2}, 0), comun::ErrorPy);
}

TEST(Cruza, StrictlyAboveNowAndAtOrBelowOneBarEarlier) {
  struct Caso {
    Serie a, b;
    motor::Mascara esperado;
  };
  const Caso casos[] = {
      {{1, 3}, {2, 2}, {0, 1}},
      {{2, 3}, {2, 2}, {0, 1}},  // equal one bar earlier counts as below
      {{3, 4}, {2, 2}, {0, 0}},  // already above
      {{1, 2}, {2, 2}, {0, 0}},  // equal now is not above
      {{NaN, 3, 1, 3}, {2, 2, NaN, 2}, {0, 0, 0, 0}},  // NaN on either bar, either side
      {{5, 1, 3, 1, 3}, {2, 2, 2, 2, 2}, {0, 0, 1, 0, 1}},
  };
  for (const Caso& k : casos) EXPECT_EQ(generador::cruza(k.a, k.b), k.esperado);
  // A number stands for a constant series.
  EXPECT_EQ(generador::cruza(Serie{-1, 0, 1, -2}, 0.0), (motor::Mascara{0, 0, 1, 0}));
  EXPECT_EQ(generador::cruza(0.0, Serie{1, 0, -1, 2}), (motor::Mascara{0, 0, 1, 0}));
  EXPECT_THROW(generador::cruza(Serie{1, 2}, Serie{1}), comun::ErrorPy);
}

TEST(Rmax, WindowEndsAtTheCurrentBarAndNeedsAllValues) {
  igual(generador::rmax(Serie{1, 3, 2, 5}, 2), {NaN, 3, 3, 5});
  igual(generador::rmax(Serie{1, 3, 2, 5}, 2.9), {NaN, 3, 3, 5});  // whole part of the window
  igual(generador::rmin(Serie{4, 3, 5, 1}, 2), {NaN, 3, 3, 1});
  igual(generador::rmax(Serie{1, NaN, 2, 5, 4}, 2), {NaN, NaN, NaN, 5, 5});
  igual(generador::rmin(Serie{1, 2, 3}, 1), {1, 2, 3});
  igual(generador::rmin(Serie{1, 2, 3}, 4), {NaN, NaN, NaN});
  EXPECT_THROW(generador::rmax(Serie{1, 2}, NaN), comun::ErrorPy);
  EXPECT_THROW(generador::rmax(Serie{1, 2}, -1), comun::ErrorPy);
}

}  // namespace

namespace {

// The zones and turns of the signal rules: the level counts as outside the zone.
TEST(ZonasYGiros, LevelCountsAsOutside) {
  using generador::sale_de_zona;
  const generador::Serie k{19.9, 20.0, 25.0, 15.0, 20.5, NaN, 30.0};
  EXPECT_EQ(sale_de_zona(k, 20, 80, 1), (motor::Mascara{0, 1, 0, 0, 1, 0, 0}));
  const generador::Serie s{80.1, 80.0, 75.0, 85.0, 70.0};
  EXPECT_EQ(sale_de_zona(s, 20, 80, -1), (motor::Mascara{0, 1, 0, 0, 1}));
  EXPECT_EQ(sale_de_zona(s, 20, 80, 0), sale_de_zona(s, 20, 80, -1));  // lado 0 sells
  const generador::Serie d{NaN, -1, 0, 1, 2, 0, -1, NaN, 1};
  EXPECT_EQ(generador::gira(d, 1), (motor::Mascara{0, 0, 0, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(generador::gira(d, -1), (motor::Mascara{0, 0, 0, 0, 0, 0, 1, 0, 0}));
  const std::vector<std::int8_t> dir{0, 0, 1, 1, -1, -1, 1};
  EXPECT_EQ(generador::gira(dir, 1), (motor::Mascara{0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(generador::gira(dir, -1), (motor::Mascara{0, 0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(generador::comienzos({1, 1, 0, 1, 0, 0, 1, 1}), (motor::Mascara{1, 0, 0, 1, 0, 0, 1, 0}));
}

}  // namespace
