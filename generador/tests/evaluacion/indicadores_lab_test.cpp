// The lab's own indicators: Supertrend direction, Ichimoku lines, previous New
// York day levels and session VWAP, each computed once per data object.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "generador/evaluacion/estrategia.hpp"
#include "generador/evaluacion/dias_ny.hpp"
#include "generador/evaluacion/ejecucion.hpp"
#include "generador/evaluacion/labgen.hpp"
#include "generador/evaluacion/indicadores.hpp"
#include "generador/tests/datos_prueba.hpp"
#include "generador/tests/velas_senales.hpp"

namespace {

using generador::LabGen;
using prueba::NaN;
using pruebas::utc;

// Number of leading NaN of a series.
std::size_t nan_iniciales(const std::vector<double>& x) {
  std::size_t k = 0;
  while (k < x.size() && std::isnan(x[k])) ++k;
  return k;
}

// Flat at 100 (range 2) for 10 bars, then one bar at `salto`.
std::shared_ptr<const motor::Datos> plano_y_salto(double salto) {
  std::vector<double> c(10, 100.0);
  c.push_back(salto);
  return prueba::velas(c);
}

TEST(Supertrend, DirectionUnknownUntilTheFirstCloseBeyondABand) {
  // ATR(3) exists from bar 3; the bands of bar 3 have no previous bands, and
  // the flat closes stay inside them until the jump at bar 10.
  for (const auto& [salto, esperado] : {std::pair{110.0, 1}, std::pair{90.0, -1}}) {
    const auto D = plano_y_salto(salto);
    const auto d = LabGen::supertrend(*D, 3, 1.0);
    std::vector<std::int8_t> e(11, 0);
    e[10] = static_cast<std::int8_t>(esperado);
    EXPECT_EQ(*d, e) << salto;
  }
}

TEST(Supertrend, KeptPerPeriodAndWidth) {
  const auto D = prueba::zigzag();
  const auto a = LabGen::supertrend(*D, 10, 3.0);
  EXPECT_EQ(a, LabGen::supertrend(*D, 10, 3));
  EXPECT_NE(a, LabGen::supertrend(*D, 14, 3.0));
  EXPECT_NE(a, LabGen::supertrend(*D, 10, 2.5));
  // Once known, the direction follows the zigzag.
  EXPECT_EQ((*a)[45], -1);
  EXPECT_EQ((*a)[75], 1);
}

TEST(Ichimoku, WarmUpOfEachLineAndTheShiftedSpans) {
  const auto D = prueba::zigzag();
  const auto I = LabGen::ichimoku(*D);
  EXPECT_EQ(nan_iniciales(I->conversion), 8u);
  EXPECT_EQ(nan_iniciales(I->base), 25u);
  EXPECT_EQ(nan_iniciales(I->span_a), 51u);
  EXPECT_EQ(nan_iniciales(I->span_b), 77u);
  // Bar 8: middle of the 9 first bars' highest high and lowest low.
  double hx = D->h[0], lx = D->l[0];
  for (int i = 1; i <= 8; ++i) hx = std::max(hx, D->h[i]), lx = std::min(lx, D->l[i]);
  EXPECT_DOUBLE_EQ(I->conversion[8], (hx + lx) / 2);
  EXPECT_DOUBLE_EQ(I->span_a[80], (I->conversion[54] + I->base[54]) / 2);
  EXPECT_EQ(I, LabGen::ichimoku(*D));
}

TEST(Diario, PreviousNewYorkDayAcrossAWeekend) {
  // Thursday 4 and Friday 5 January 2024, then Monday 8 (New York is UTC-5):
  // the bar at 03:00 UTC on Saturday is still Friday evening in New York, and
  // Friday's NaN close is skipped.
  const std::vector<std::int64_t> ts{utc(2024, 1, 4, 15), utc(2024, 1, 4, 16), utc(2024, 1, 5, 15),
                                     utc(2024, 1, 5, 16), utc(2024, 1, 6, 3),  utc(2024, 1, 8, 15),
                                     utc(2024, 1, 8, 16)};
  const auto D = prueba::velas({10, 12, 20, 21, NaN, 30, 31}, {}, ts);
  const auto d = LabGen::diario(*D);
  EXPECT_TRUE(std::isnan(d->alto[0]) && std::isnan(d->bajo[1]) && std::isnan(d->cierre[1]));
  for (int i : {2, 3, 4}) {
    EXPECT_EQ(d->alto[i], 13);   // Thursday: highs 11, 13
    EXPECT_EQ(d->bajo[i], 9);    // lows 9, 11
    EXPECT_EQ(d->cierre[i], 12);
  }
  for (int i : {5, 6}) {
    EXPECT_EQ(d->alto[i], 22);
    EXPECT_EQ(d->bajo[i], 19);
    EXPECT_EQ(d->cierre[i], 21);
  }
  EXPECT_EQ(d, LabGen::diario(*D));
}

TEST(Vwap, RestartsEachNewYorkDayAndIsNaNWithoutVolume) {
  // Day 1 with volume, day 2 without any, day 3 with volume again.
  const std::vector<std::int64_t> ts{utc(2024, 1, 4, 15), utc(2024, 1, 4, 16), utc(2024, 1, 5, 15),
                                     utc(2024, 1, 5, 16), utc(2024, 1, 8, 15), utc(2024, 1, 8, 16)};
  const auto D = prueba::velas({10, 13, 20, 21, 30, 33}, {1, 2, 0, 0, 3, 0}, ts);
  const auto w = LabGen::vwap(*D);
  // Typical price = close, since high and low lie one either side of it.
  EXPECT_DOUBLE_EQ((*w)[0], 10);
  EXPECT_DOUBLE_EQ((*w)[1], (10 * 1 + 13 * 2) / 3.0);
  EXPECT_TRUE(std::isnan((*w)[2]) && std::isnan((*w)[3]));
  EXPECT_DOUBLE_EQ((*w)[4], 30);
  EXPECT_DOUBLE_EQ((*w)[5], 30);  // a bar without volume keeps the day's value
  EXPECT_EQ(w, LabGen::vwap(*D));
}

}  // namespace
