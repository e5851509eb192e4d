#include <gtest/gtest.h>

#include <cmath>

#include "comun/comun.hpp"
#include "motor/ta.hpp"

namespace {

namespace ta = motor::ta;
const double N = std::nan("");

std::vector<double> rampa(size_t n, double desde = 100.0) {
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = desde + std::sin(0.3 * static_cast<double>(i)) * 5 + 0.1 * static_cast<double>(i);
  return x;
}

size_t nan_al_inicio(const std::vector<double>& x) {
  size_t i = 0;
  while (i < x.size() && std::isnan(x[i])) ++i;
  return i;
}

TEST(Ta, PrefijoNanSegunLookback) {
  auto c = rampa(60);
  EXPECT_EQ(nan_al_inicio(ta::RSI(c, 14)), 14u);
  EXPECT_EQ(nan_al_inicio(ta::EMA(c, 10)), 9u);
  EXPECT_EQ(nan_al_inicio(ta::ROC(c, 5)), 5u);
  auto [arriba, medio, abajo] = ta::BBANDS(c, 20, 2.0, 2.0);
  EXPECT_EQ(nan_al_inicio(arriba), 19u);
  EXPECT_EQ(nan_al_inicio(abajo), 19u);
  EXPECT_GT(arriba[30], medio[30]);
  EXPECT_LT(abajo[30], medio[30]);
  for (size_t i = nan_al_inicio(ta::RSI(c, 14)); i < c.size(); ++i) EXPECT_FALSE(std::isnan(ta::RSI(c, 14)[i]));
}

TEST(Ta, EmpiezaDondeTodasLasEntradasSonNumeros) {
  // NaN at the head of one input moves the start; the result equals the
  // indicator of the tail placed at the same bars.
  auto c = rampa(40);
  auto con_hueco = c;
  con_hueco[0] = con_hueco[1] = con_hueco[2] = N;
  auto ema = ta::EMA(con_hueco, 5);
  std::vector<double> cola(c.begin() + 3, c.end());
  auto ema_cola = ta::EMA(cola, 5);
  ASSERT_EQ(ema.size(), c.size());
  EXPECT_EQ(nan_al_inicio(ema), 3u + 4u);
  for (size_t i = 7; i < c.size(); ++i) EXPECT_EQ(ema[i], ema_cola[i - 3]);

  // Several inputs: the latest first number counts.
  auto h = rampa(40, 102), l = rampa(40, 98);
  h[0] = h[1] = h[2] = h[3] = h[4] = N;
  EXPECT_EQ(nan_al_inicio(ta::ATR(h, l, c, 3)), 5u + 3u);
}

TEST(Ta, SeriesCortasVaciasOSinNumeros) {
  EXPECT_TRUE(ta::EMA(std::vector<double>{}, 5).empty());
  auto corta = ta::EMA(rampa(4), 5);
  ASSERT_EQ(corta.size(), 4u);
  EXPECT_EQ(nan_al_inicio(corta), 4u);
  auto nada = ta::EMA(std::vector<double>{N, N, N}, 2);  // computed on the last bar only
  EXPECT_EQ(nan_al_inicio(nada), 3u);
}

TEST(Ta, PatronEnteroConCerosAlInicio) {
  // Bar 2 engulfs bar 1 upward.
  std::vector<double> o{10, 11, 9.5, 10}, h{11, 11.2, 12.5, 11}, l{9, 9.8, 9.4, 9.5}, c{10.5, 10, 11.5, 10.2};
  auto e = ta::CDLENGULFING(o, h, l, c);
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0], 0);
  EXPECT_GT(e[2], 0);
}

TEST(Ta, ErroresConNombreYCodigo) {
  auto c = rampa(30);
  try {
    ta::RSI(c, 1);
    FAIL();
  } catch (const comun::ErrorPy& e) {
    EXPECT_STREQ(e.what(), "TA_RSI function failed with error code 2: Bad Parameter (TA_BAD_PARAM)");
  }
  EXPECT_THROW(ta::ATR(c, rampa(29), c, 14), comun::ErrorPy);
}

}  // namespace
