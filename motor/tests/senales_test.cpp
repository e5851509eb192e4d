// The engine's own signal families on hand-made bars.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "barras_prueba.hpp"
#include "motor/motor.hpp"
#include "motor/ta.hpp"

namespace {

using barras_prueba::datos;
using barras_prueba::de_cierres;
using barras_prueba::Vela;
using comun::Json;

// Bars where the mask is set.
std::vector<size_t> marcadas(const motor::Mascara& m) {
  std::vector<size_t> r;
  for (size_t i = 0; i < m.size(); ++i)
    if (m[i]) r.push_back(i);
  return r;
}
using Idx = std::vector<size_t>;

std::vector<Vela> ondas(size_t n) {
  std::vector<Vela> v;
  for (size_t i = 0; i < n; ++i) {
    double x = 100 + 8 * std::sin(0.35 * static_cast<double>(i)) + 0.05 * static_cast<double>(i);
    v.push_back({x, x + 0.5, x - 0.5, x});
  }
  return v;
}

TEST(Senales, RsiSaleDeLasZonasConElNivelIncluido) {
  auto velas = ondas(80);
  auto D = datos(velas, {1.0}, {100.0});
  const auto R = motor::ta::RSI(D->c, 14);
  size_t sube = 0, baja = 0;
  for (size_t i = 16; i < 80 && (!sube || !baja); ++i) {
    if (!sube && R[i - 1] < R[i]) sube = i;
    if (!baja && R[i - 1] > R[i] && R[i] > 50) baja = i;
  }
  ASSERT_TRUE(sube && baja);
  // A level equal to the RSI of the bar gives the signal; a hair beyond it does not.
  EXPECT_TRUE(motor::senales(*D, "rsi", Json{14, R[sube]}).compra[sube]);
  EXPECT_FALSE(motor::senales(*D, "rsi", Json{14, std::nextafter(R[sube], 200.0)}).compra[sube]);
  EXPECT_TRUE(motor::senales(*D, "rsi", Json{14, 100 - R[baja]}).venta[baja]);
  EXPECT_FALSE(motor::senales(*D, "rsi", Json{14, 100 - std::nextafter(R[baja], 0.0)}).venta[baja]);
  // No signal before the RSI and its previous value exist.
  auto s = motor::senales(*D, "rsi", Json{14, 30});
  for (size_t i = 0; i <= 14; ++i) EXPECT_FALSE(s.compra[i] || s.venta[i]) << i;
}

TEST(Senales, BollVuelveDentroDeLasBandas) {
  std::vector<Vela> v;
  for (int i = 0; i < 30; ++i) v.push_back(de_cierres({i % 2 ? 101.0 : 100.0})[0]);
  auto dentro = v;
  dentro.push_back(de_cierres({90})[0]);     // 30: below the lower band
  dentro.push_back(de_cierres({100.5})[0]);  // 31: back inside
  dentro.push_back(de_cierres({100})[0]);
  dentro.push_back(de_cierres({100})[0]);
  dentro.push_back(de_cierres({112})[0]);    // 34: above the upper band
  dentro.push_back(de_cierres({100.5})[0]);  // 35: back inside
  auto s = motor::senales(*datos(dentro, {1.0}, {100.0}), "boll", Json{20, 2});
  EXPECT_EQ(marcadas(s.compra), Idx{31});
  EXPECT_EQ(marcadas(s.venta), Idx{35});
  auto fuera = v;
  fuera.push_back(de_cierres({90})[0]);
  fuera.push_back(de_cierres({89})[0]);  // still below: nothing
  EXPECT_EQ(marcadas(motor::senales(*datos(fuera, {1.0}, {100.0}), "boll", Json{20, 2.0}).compra), Idx{});
}

TEST(Senales, DonchianSinLaBarraDeLaSenal) {
  const std::vector<Vela> v = {
      {9, 10, 8, 9.5},          {9.5, 10.5, 9, 10},
      {10, 11.5, 9.5, 11},      // above the two bars before, but the channel is not complete
      {11, 11.5, 9, 11.5},      // equal to the highest high of bars 0-2: nothing
      {11.5, 13, 10, 11.6},     // above 11.5; its own high of 13 is not in its channel
      {10, 10, 8.9, 8.95},      // below the lowest low of bars 2-4 (9)
  };
  auto s = motor::senales(*datos(v, {1.0}, {100.0}), "donchian", Json{3});
  EXPECT_EQ(marcadas(s.compra), Idx{4});
  EXPECT_EQ(marcadas(s.venta), Idx{5});
}

TEST(Senales, CambiosDeEstado) {
  // ema (2, 4): the first bar with both averages already has the fast one
  // above, then one cross down and one cross up.
  auto D = datos(de_cierres({1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1, 2, 3, 4, 5, 6, 7}), {1.0}, {100.0});
  auto e = motor::senales(*D, "ema", Json{2, 4});
  ASSERT_EQ(marcadas(e.compra).size(), 2u);
  EXPECT_EQ(marcadas(e.compra)[0], 3u);
  ASSERT_EQ(marcadas(e.venta).size(), 1u);
  EXPECT_GT(marcadas(e.venta)[0], 6u);
  EXPECT_LT(marcadas(e.venta)[0], marcadas(e.compra)[1]);
  // momento 3: c[i] > c[i-3] from bar 3 on.
  auto m = motor::senales(*datos(de_cierres({1, 2, 3, 4, 3, 2, 1, 2, 3}), {1.0}, {100.0}), "momento", Json{3});
  EXPECT_EQ(marcadas(m.compra), (Idx{3, 8}));
  EXPECT_EQ(marcadas(m.venta), Idx{5});
}

TEST(Senales, KeltnerRompeLaBanda) {
  // EMA 3 of flat closes is 100; with ATR 1 and m 2 the band is 2 wide.
  // Bar 6: EMA 102.5, band 104.5, close 105. Bar 7 stays above: nothing.
  // Bar 8: EMA 102.625, lower band 100.625, close 100.
  auto D = datos(de_cierres({100, 100, 100, 100, 100, 100, 105, 108, 100}), {1.0}, {100.0});
  auto s = motor::senales(*D, "keltner", Json{3, 2});
  EXPECT_EQ(marcadas(s.compra), Idx{6});
  EXPECT_EQ(marcadas(s.venta), Idx{8});
}

TEST(Senales, InteriorCierraFueraDeLaBarraInterior) {
  // Bar 2 (8.5 / 6.5) lies inside bar 0 (10 / 5); bar 3 closes above 8.5.
  std::vector<Vela> v = {{7, 10, 5, 7}, {7, 9, 6, 7}, {7, 8.5, 6.5, 7}, {7, 12, 6, 11}};
  auto s = motor::senales(*datos(v, {1.0}, {100.0}), "interior", Json{1});
  EXPECT_EQ(marcadas(s.compra), Idx{3});
  EXPECT_EQ(marcadas(s.venta), Idx{});
  v[3].c = 6.4;  // below the inside bar's low
  s = motor::senales(*datos(v, {1.0}, {100.0}), "interior", Json{1});
  EXPECT_EQ(marcadas(s.compra), Idx{});
  EXPECT_EQ(marcadas(s.venta), Idx{3});
}

TEST(Senales, EnvolventeYNombresDesconocidos) {
  // Small black bodies around the two patterns, so that no other pair engulfs.
  std::vector<Vela> v(12, {100.05, 100.2, 99.8, 99.95});
  v[5] = {101, 101.5, 98.5, 99};          // black
  v[6] = {98.5, 102, 98, 101.5};          // white body engulfing it
  v[9] = {99.97, 100.1, 99.9, 100.03};    // small white
  v[10] = {100.5, 100.6, 99.4, 99.5};     // black body engulfing it
  auto D = datos(v, {1.0}, {100.0});
  auto s = motor::senales(*D, "envolvente", Json::array());
  EXPECT_EQ(marcadas(s.compra), Idx{6});
  EXPECT_EQ(marcadas(s.venta), Idx{10});
  auto otra = motor::senales(*D, "RSI", Json::array());
  EXPECT_EQ(otra.compra, s.compra);
  EXPECT_EQ(otra.venta, s.venta);
}

TEST(Senales, ParametrosQueFallan) {
  auto D = datos(ondas(40), {1.0}, {100.0});
  auto error = [&](const char* fam, Json p) {
    try {
      motor::senales(*D, fam, p);
    } catch (const std::exception& e) {
      return comun::texto_error(e);
    }
    return std::string("no error");
  };
  EXPECT_EQ(error("rsi", Json{14}), "IndexError: list index out of range");
  EXPECT_EQ(error("donchian", Json{20.0}).rfind("TypeError", 0), 0u);
  EXPECT_EQ(error("rsi", Json{1, 30}), "Exception: TA_RSI function failed with error code 2: Bad Parameter (TA_BAD_PARAM)");
}

// The rolling extremes against a plain scan of each window, on a series with
// NaN runs and repeated values, for windows from 0 past the series' length.
TEST(Senales, ExtremosMovilesComoUnaVueltaPorVentana) {
  const double NaN = std::nan("");
  std::vector<double> x;
  for (int i = 0; i < 90; ++i) x.push_back(std::round(10 * std::sin(0.7 * i) + 3 * std::cos(1.9 * i)));
  for (int i : {0, 17, 18, 19, 44, 89}) x[i] = NaN;
  auto plano = [&](bool mayor, std::int64_t w) {
    std::vector<double> r(x.size(), NaN);
    for (std::int64_t i = 0; w > 0 && i < static_cast<std::int64_t>(x.size()); ++i) {
      if (i + 1 < w) continue;
      double e = x[i - w + 1];
      for (std::int64_t j = i - w + 1; j <= i && !std::isnan(e); ++j)
        e = std::isnan(x[j]) ? NaN : mayor ? std::max(e, x[j]) : std::min(e, x[j]);
      r[i] = e;
    }
    return r;
  };
  auto mismos = [](const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
    return true;
  };
  for (std::int64_t w : std::vector<std::int64_t>{0, 1, 2, 3, 7, 25, 71, 89, 90, 91, 5000, 2147483647LL}) {
    EXPECT_TRUE(mismos(motor::maximo_movil(x, w), plano(true, w))) << w;
    EXPECT_TRUE(mismos(motor::minimo_movil(x, w), plano(false, w))) << w;
  }
  // Empty series, a series of NaN only, and a negative window.
  EXPECT_TRUE(motor::maximo_movil(std::vector<double>{}, 3).empty());
  const std::vector<double> nada(5, NaN);
  EXPECT_TRUE(mismos(motor::minimo_movil(nada, 2), nada));
  EXPECT_THROW(motor::maximo_movil(x, -1), comun::ErrorPy);
}

}  // namespace
