// Breakout, level and chart-pattern signals on small hand-made bar series.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "generador/evaluacion/labgen.hpp"
#include "generador/tests/datos_prueba.hpp"
#include "motor/ta.hpp"

using generador::Json;
using generador::LabGen;

namespace {

constexpr std::int64_t MIN_NS = 60LL * 1000000000LL;

// The bars where a mask is set.
std::vector<std::int64_t> donde(const motor::Mascara& m) {
  std::vector<std::int64_t> r;
  for (std::size_t i = 0; i < m.size(); ++i)
    if (m[i]) r.push_back(static_cast<std::int64_t>(i));
  return r;
}

std::vector<std::int64_t> sen(const motor::Datos& D, const char* fam, Json p, int lado) {
  static LabGen lab(motor::Mercados{}, std::make_shared<const motor::Minutos>());
  const motor::Mascara m = lab.senal(D, fam, p, lado);
  EXPECT_EQ(m.size(), static_cast<std::size_t>(D.n));
  return donde(m);
}

using V = std::vector<std::int64_t>;

TEST(SenalRangoApertura, FiresAfterTheOpeningRangeOnFiveMinuteBars) {
  // Day one: ten 5-minute bars from 09:30 New York (14:30 UTC); its opening
  // range (p0 = 3) is bars 0-2: high 102, low 98.5. Day two: three bars only.
  prueba::Columnas k;
  k.h = {101, 102, 101.5, 103, 103.5, 102, 102.5, 102.5, 99, 99, 200, 200, 200};
  k.l = {99, 98.5, 99, 100, 100, 100, 100, 97.5, 97, 97, 1, 1, 1};
  k.c = {100, 101, 102, 102.5, 103, 101, 102.1, 98, 98.6, 98.7, 150, 190, 10};
  for (int i = 0; i < 10; ++i) k.ts.push_back(pruebas::utc(2024, 1, 3, 14, 30) + i * 5 * MIN_NS);
  for (int i = 0; i < 3; ++i) k.ts.push_back(pruebas::utc(2024, 1, 4, 14, 30) + i * 5 * MIN_NS);
  const auto D = prueba::datos(k);
  // The 4th bar fires: it closes above 102 and the 3rd closed at exactly 102.
  EXPECT_EQ(sen(*D, "rango_apertura", {3}, 1), (V{3, 6}));
  EXPECT_EQ(sen(*D, "rango_apertura", {3}, -1), (V{7}));
  // A range of four bars (high 103) leaves only the later crossings.
  EXPECT_EQ(sen(*D, "rango_apertura", {4}, 1), (V{}));
  EXPECT_EQ(sen(*D, "rango_apertura", {4}, -1), (V{7}));
}

TEST(SenalRangoApertura, NeverFiresOnDailyBars) {
  prueba::Columnas k;
  for (int i = 0; i < 40; ++i) {
    const double x = i % 10 < 5 ? 100.0 + 10 * i : 500.0 - 10 * i;
    k.c.push_back(x);
    k.h.push_back(x + 1);
    k.l.push_back(x - 1);
    k.ts.push_back(pruebas::utc(2024, 1, 1) + i * 24 * pruebas::HORA);
  }
  const auto D = prueba::datos(k);
  for (int n : {1, 3})
    for (int lado : {1, -1}) EXPECT_EQ(sen(*D, "rango_apertura", {n}, lado), V{}) << n << " " << lado;
}

TEST(SenalNr7, ATieWithTheNarrowestCountsAndTheBreakoutIsStrict) {
  // Bars 3 and 6 share the smallest range (2) of bars 0-6: bar 6 is narrow.
  struct Caso {
    double cierre;
    V compra, venta;
  };
  for (const Caso& x : {Caso{101.5, {7}, {}}, Caso{101, {}, {}}, Caso{99, {}, {}}, Caso{98.9, {}, {7}}}) {
    prueba::Columnas k;
    k.h = {102, 102, 102, 101, 102, 102, 101, 102};
    k.l = {98, 98, 98, 99, 98, 98, 99, 98};
    k.c = {100, 100, 100, 100, 100, 100, 100, x.cierre};
    const auto D = prueba::datos(k);
    EXPECT_EQ(sen(*D, "nr7", Json::array(), 1), x.compra) << x.cierre;
    EXPECT_EQ(sen(*D, "nr7", Json::array(), -1), x.venta) << x.cierre;
  }
}

TEST(SenalHueco, TheOpenMustLieStrictlyBeyondThePreviousBar) {
  prueba::Columnas k;
  k.o = {100, 101, 100, 101.01, 100, 99, 100, 98.99};
  k.h = {101, 102, 101, 102, 101, 100, 101, 99};
  k.l = {99, 100, 99, 100, 99, 98, 99, 98};
  k.c = {100, 101, 100, 101, 100, 99, 100, 98.5};
  const auto D = prueba::datos(k);
  EXPECT_EQ(sen(*D, "hueco", Json::array(), 1), (V{3}));
  EXPECT_EQ(sen(*D, "hueco", Json::array(), 0), (V{7}));
}

// Hourly bars over two New York days (from 05:00 UTC, New York midnight in
// winter): day one holds high 110, low 90 and closes at 100.
prueba::Columnas dos_dias(std::vector<double> cierres_dia2) {
  prueba::Columnas k;
  for (int i = 0; i < 24; ++i) {
    k.c.push_back(100);
    k.h.push_back(i == 5 ? 110 : 100);
    k.l.push_back(i == 9 ? 90 : 100);
  }
  for (double c : cierres_dia2) {
    k.c.push_back(c);
    k.h.push_back(c);
    k.l.push_back(c);
  }
  for (std::size_t i = 0; i < k.c.size(); ++i)
    k.ts.push_back(pruebas::utc(2024, 1, 3, 5) + static_cast<std::int64_t>(i) * pruebas::HORA);
  return k;
}

TEST(SenalPivote, PivotForBothSidesOrFirstResistanceAndSupport) {
  // Pivot 100, first resistance 2*100-90 = 110, first support 2*100-110 = 90.
  const auto D = prueba::datos(dos_dias({99, 101, 111, 109, 95, 89, 91}));
  EXPECT_EQ(sen(*D, "pivote", {0}, 1), (V{25}));
  EXPECT_EQ(sen(*D, "pivote", {0}, -1), (V{28}));
  EXPECT_EQ(sen(*D, "pivote", {1}, 1), (V{26}));
  EXPECT_EQ(sen(*D, "pivote", {1}, -1), (V{29}));
}

TEST(SenalDiaAnterior, CrossesThePreviousDaysHighOrLow) {
  const auto D = prueba::datos(dos_dias({105, 111, 112, 95, 89, 91, 92}));
  EXPECT_EQ(sen(*D, "dia_anterior", Json::array(), 1), (V{25}));
  EXPECT_EQ(sen(*D, "dia_anterior", Json::array(), -1), (V{28}));
}

// 25 bars (h 100, l 95, c 97) with an older low of 90 at bar `bajo` and a high
// of 120 at bar `alto`; bar 24 opens at 101.5 and closes at 102 with low `l24`.
// With p0 = 20, bar 24's older window is bars 4-13 and its recent one 14-23.
std::shared_ptr<const motor::Datos> impulso(int bajo, int alto, double l24) {
  prueba::Columnas k;
  for (int i = 0; i < 25; ++i) {
    k.o.push_back(97);
    k.c.push_back(97);
    k.h.push_back(i == alto ? 120 : 100);
    k.l.push_back(i == bajo ? 90 : 95);
  }
  k.o[24] = 101.5;
  k.c[24] = 102;
  k.h[24] = 102.5;
  k.l[24] = l24;
  return prueba::datos(k);
}

TEST(SenalFib, WindowsOfTenAndTenBarsAndTheLevelAt0618) {
  // Level: 120 - 0.618 * (120 - 90) = 101.46.
  struct Caso {
    int bajo, alto;
    double l24;
    bool rebote, ruptura;
  };
  for (const Caso& x : {Caso{4, 14, 101.45, true, true}, Caso{8, 14, 101.47, false, true},
                        Caso{3, 14, 101, false, false}, Caso{8, 13, 101, false, false},
                        // With the high on bar 23, bar 23 itself closed above its own level.
                        Caso{8, 23, 101, true, false}}) {
    const auto D = impulso(x.bajo, x.alto, x.l24);
    EXPECT_EQ(sen(*D, "fib_rebote", {20, 2}, 1), x.rebote ? V{24} : V{}) << x.bajo << " " << x.alto << " " << x.l24;
    EXPECT_EQ(sen(*D, "fib_ruptura", {20, 2}, 1), x.ruptura ? V{24} : V{}) << x.bajo << " " << x.alto;
  }
}

TEST(SenalFib, ALevelIndexOutsideTheTableIsRefused) {
  const auto D = impulso(8, 14, 101);
  for (int k : {4, -1}) {
    EXPECT_THROW(sen(*D, "fib_rebote", {20, k}, 1), comun::ErrorPy) << k;
    EXPECT_THROW(sen(*D, "fib_ruptura", {20, k}, -1), comun::ErrorPy) << k;
  }
  EXPECT_THROW(sen(*D, "fib_ruptura", {20}, 1), comun::ErrorPy);
}

// 30 bars (h 105, l 101, c 103); the close of bar 29 is 106, above every high.
prueba::Columnas base_doble() {
  prueba::Columnas k;
  k.h.assign(30, 105);
  k.l.assign(30, 101);
  k.c.assign(30, 103);
  k.c[29] = 106;
  k.h[29] = 106.5;
  return k;
}

TEST(SenalDobleSuelo, TwoLowsWithinTheToleranceAndABreakOfTheNeck) {
  // p0 = 20: older window bars 9-18 (low 100 at bar 12), recent one 19-28;
  // p1 = 5: the lows may differ by 0.5.
  struct Caso {
    int pos;
    double bajo;
    bool dispara;
  };
  for (const Caso& x : {Caso{22, 100.5, true}, Caso{22, 99.5, true}, Caso{22, 100.6, false}, Caso{19, 100, true},
                        Caso{18, 100, false}}) {
    prueba::Columnas k = base_doble();
    k.l[12] = 100;
    k.l[x.pos] = x.bajo;
    const auto D = prueba::datos(k);
    EXPECT_EQ(sen(*D, "doble_suelo", {20, 5}, 1), x.dispara ? V{29} : V{}) << x.pos << " " << x.bajo;
  }
}

TEST(SenalDobleSuelo, AShortWindowKeepsThreeRecentBars) {
  // p0 = 5: older window bars 24-25, recent one 26-28 (k raised from 2 to 3).
  prueba::Columnas k = base_doble();
  k.l[24] = 100;
  k.l[26] = 100;
  const auto D = prueba::datos(k);
  EXPECT_EQ(sen(*D, "doble_suelo", {5, 1}, 1), V{29});
  // Double top: highs 110 at bars 24 and 26, the close falls below the lows.
  prueba::Columnas t = base_doble();
  t.h[24] = t.h[26] = 110;
  t.c[29] = 100;
  t.l[29] = 99.5;
  t.h[29] = 103;
  const auto T = prueba::datos(t);
  EXPECT_EQ(sen(*T, "doble_suelo", {5, 1}, -1), V{29});
  EXPECT_EQ(sen(*T, "doble_suelo", {5, 1}, 1), V{});
}

}  // namespace

namespace {

// A squeeze fixture: 60 flat bars with wide ranges (the Bollinger bands lie
// well inside the Keltner channel), then a steady fall of 1 a bar with narrow
// ranges, which takes the bands out of the channel after some bars.
prueba::Columnas compresion_y_bajada(int n) {
  prueba::Columnas k;
  for (int i = 0; i < n; ++i) {
    const double c = i < 60 ? 100 + 0.2 * (i % 2) : 100.2 - (i - 59);
    k.c.push_back(c);
    k.h.push_back(i < 60 ? c + 2 : c + 0.1);
    k.l.push_back(i < 60 ? c - 2 : c - 0.1);
  }
  return k;
}

struct Bandas {
  std::vector<double> U, L;
  motor::Mascara dentro;
};

Bandas bandas(const prueba::Columnas& k) {
  auto [U, M, L] = motor::ta::BBANDS(k.c, 20, 2, 2);
  const auto E = motor::ta::EMA(k.c, 20);
  const auto A = motor::ta::ATR(k.h, k.l, k.c, 20);
  motor::Mascara dentro(k.c.size());
  for (std::size_t i = 0; i < dentro.size(); ++i)
    dentro[i] = U[i] < E[i] + 1.5 * A[i] && L[i] > E[i] - 1.5 * A[i];
  return {std::move(U), std::move(L), std::move(dentro)};
}

// The fall with a jump of 40 from bar b on; a huge range on bar b when `ancha`.
prueba::Columnas ruptura_en(int b, bool ancha) {
  prueba::Columnas k = compresion_y_bajada(b + 3);
  for (int i = b; i < b + 3; ++i) {
    k.c[i] += 40;
    k.h[i] += 40;
    k.l[i] += 40;
  }
  if (ancha) {
    k.h[b] += 400;
    k.l[b] -= 400;
  }
  return k;
}

TEST(SenalSqueeze, CountsTheFiveBarsBeforeTheBreakoutOnly) {
  const Bandas base = bandas(compresion_y_bajada(120));
  int ultima = -1;  // last bar with the bands inside the channel
  for (int i = 0; i < 120; ++i)
    if (base.dentro[i]) ultima = i;
  ASSERT_GT(ultima, 60);
  ASSERT_LT(ultima, 100);
  struct Caso {
    int b;
    bool ancha;
    bool dispara;
  };
  // Inside on the fifth bar before: fires; on the sixth before: no. Inside on
  // the breakout bar alone (its range lifts the ATR): no.
  for (const Caso& x :
       {Caso{ultima + 5, false, true}, Caso{ultima + 6, false, false}, Caso{ultima + 12, true, false}}) {
    const prueba::Columnas k = ruptura_en(x.b, x.ancha);
    const Bandas z = bandas(k);
    ASSERT_TRUE(k.c[x.b] > z.U[x.b] && k.c[x.b - 1] <= z.U[x.b - 1]) << "no breakout at " << x.b;
    ASSERT_EQ(static_cast<bool>(z.dentro[x.b]), x.ancha) << x.b;
    const auto D = prueba::datos(k);
    EXPECT_EQ(sen(*D, "squeeze", Json::array(), 1), x.dispara ? V{x.b} : V{}) << x.b;
  }
}

TEST(SenalSqueeze, SellsOnACloseBelowTheLowerBand) {
  // The flat bars, then a drop to 95 and 94.
  prueba::Columnas k = compresion_y_bajada(60);
  for (double c : {95.0, 94.0}) {
    k.c.push_back(c);
    k.h.push_back(c + 0.1);
    k.l.push_back(c - 0.1);
  }
  const auto D = prueba::datos(k);
  EXPECT_EQ(sen(*D, "squeeze", Json::array(), -1), V{60});
  EXPECT_EQ(sen(*D, "squeeze", Json::array(), 1), V{});
}

}  // namespace
