// Candle-pattern and volume signals, and every key of the signal catalogue on
// a long synthetic market.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "generador/genoma/catalogo.hpp"
#include "generador/evaluacion/labgen.hpp"
#include "generador/tests/datos_prueba.hpp"

using generador::Json;
using generador::LabGen;

namespace {

using V = std::vector<std::int64_t>;

LabGen& lab() {
  static LabGen l(motor::Mercados{}, std::make_shared<const motor::Minutos>());
  return l;
}

V sen(const motor::Datos& D, const std::string& fam, const Json& p, int lado) {
  const motor::Mascara m = lab().senal(D, fam, p, lado);
  EXPECT_EQ(m.size(), static_cast<std::size_t>(D.n));
  V r;
  for (std::size_t i = 0; i < m.size(); ++i)
    if (m[i]) r.push_back(static_cast<std::int64_t>(i));
  return r;
}

// Adds a candle with that open and close, its shadows 0.2 beyond the body.
void vela(prueba::Columnas& k, double o, double c) {
  k.o.push_back(o);
  k.c.push_back(c);
  k.h.push_back(std::max(o, c) + 0.2);
  k.l.push_back(std::min(o, c) - 0.2);
}

TEST(SenalVelas, EngulfingBuysOnItsBullishAndSellsOnItsBearishBars) {
  prueba::Columnas k;
  for (int i = 0; i < 4; ++i) vela(k, 100, 100.5);
  vela(k, 101, 100.2);    // 4: black
  vela(k, 99.8, 101.3);   // 5: white, engulfs bar 4
  vela(k, 100, 100.5);    // 6
  vela(k, 100.6, 100.9);  // 7: white
  vela(k, 101.2, 100.3);  // 8: black, engulfs bar 7
  for (int i = 0; i < 3; ++i) vela(k, 100, 100.5);
  const auto D = prueba::datos(k);
  EXPECT_EQ(sen(*D, "envolvente", Json::array(), 1), V{5});
  EXPECT_EQ(sen(*D, "envolvente", Json::array(), -1), V{8});
}

TEST(SenalVelas, PatronThreeIsTheHaramiOnBothSides) {
  prueba::Columnas k;
  for (int i = 0; i < 12; ++i) vela(k, 100, 101);
  vela(k, 103, 99);      // 12: long black
  vela(k, 100, 101);     // 13: shorter white inside it
  for (int i = 0; i < 11; ++i) vela(k, 100, 101);
  vela(k, 99, 103);      // 25: long white
  vela(k, 101, 100);     // 26: shorter black inside it
  const auto D = prueba::datos(k);
  for (const auto& [fam, p] : {std::pair{"patron", Json{3}}, std::pair{"vela_harami", Json::array()}}) {
    EXPECT_EQ(sen(*D, fam, p, 1), V{13}) << fam;
    EXPECT_EQ(sen(*D, fam, p, -1), V{26}) << fam;
  }
  // The pattern list has positions 0 to 4 only; -1 is not its last entry.
  for (int i : {5, -1}) EXPECT_THROW(sen(*D, "patron", {i}, 1), comun::ErrorPy) << i;
  EXPECT_THROW(sen(*D, "patron", Json::array(), 1), comun::ErrorPy);
}

// n hourly bars of a random walk, with volume 1000 or all zeros.
prueba::Columnas paseo(int n, bool con_volumen, unsigned semilla = 7) {
  std::mt19937_64 g(semilla);
  std::uniform_real_distribution<double> u(-1, 1);
  prueba::Columnas k;
  double p = 100;
  for (int i = 0; i < n; ++i) {
    const double c = p * (1 + 0.01 * u(g));
    k.o.push_back(p);
    k.c.push_back(c);
    k.h.push_back(std::max(p, c) * (1 + 0.003 * (1 + u(g))));
    k.l.push_back(std::min(p, c) * (1 - 0.003 * (1 + u(g))));
    k.v.push_back(con_volumen ? 1000 * (1.5 + u(g)) : 0);
    p = c;
  }
  return k;
}

TEST(SenalVolumen, AMarketWithoutVolumeNeverFires) {
  const auto D = prueba::datos(paseo(600, false));
  for (const auto& s : generador::SENALES) {
    if (!s.volumen) continue;
    Json p = Json::array();
    for (const auto& r : s.rangos()) p.push_back(r.lo.json());
    for (int lado : {1, -1}) EXPECT_EQ(sen(*D, std::string(s.clave), p, lado), V{}) << s.clave << " " << lado;
  }
}

// 30 rising bars (h 101, l 99, close 100.2 over open 100) with volume 1000.
prueba::Columnas quietas() {
  prueba::Columnas k;
  k.o.assign(30, 100);
  k.c.assign(30, 100.2);
  k.h.assign(30, 101);
  k.l.assign(30, 99);
  k.v.assign(30, 1000);
  return k;
}

TEST(SenalVolumen, TheAverageVolumeIncludesTheBarItself) {
  // p0 = 25: 2.5 times the 20-bar average. A bar of 3000 makes the average
  // 1100 (limit 2750); one of 2700 makes it 1085 (limit 2712.5).
  for (const auto& [v, esperado] : {std::pair{3000.0, V{25}}, std::pair{2700.0, V{}}}) {
    prueba::Columnas k = quietas();
    k.v[25] = v;
    const auto D = prueba::datos(k);
    EXPECT_EQ(sen(*D, "vela_volumen", {25}, 1), esperado) << v;
    EXPECT_EQ(sen(*D, "vela_volumen", {25}, -1), V{}) << v;
  }
}

TEST(SenalVolumen, VolumeBreakoutLeavesTheBarsOwnHighOutOfTheWindow) {
  prueba::Columnas k = quietas();
  k.c[25] = 101.5, k.h[25] = 102, k.v[25] = 3000;  // above the highs of bars 15-24
  k.c[27] = 98.5, k.l[27] = 98, k.v[27] = 3000;    // below the lows of bars 17-26
  k.c[28] = 98.5, k.l[28] = 98, k.v[28] = 1000;    // low volume
  const auto D = prueba::datos(k);
  EXPECT_EQ(sen(*D, "ruptura_volumen", {10, 20}, 1), V{25});
  EXPECT_EQ(sen(*D, "ruptura_volumen", {10, 20}, -1), V{27});
}

TEST(SenalCatalogo, EveryKeyGivesAMaskOnALongMarket) {
  // 5,000 five-minute bars, so the intraday-only keys have whole days.
  prueba::Columnas k = paseo(5000, true, 11);
  for (int i = 0; i < 5000; ++i) k.ts.push_back(pruebas::utc(2024, 3, 4) + i * 5 * 60 * 1000000000LL);
  const auto D = prueba::datos(k);
  auto probar = [&](const std::string& fam, const Json& p) {
    for (int lado : {1, -1}) {
      motor::Mascara m;
      ASSERT_NO_THROW(m = lab().senal(*D, fam, p, lado)) << fam;
      EXPECT_EQ(m.size(), 5000u) << fam;
    }
  };
  for (const auto& s : generador::SENALES) {
    Json bajo = Json::array(), alto = Json::array();
    for (const auto& r : s.rangos()) {
      bajo.push_back(r.lo.json());
      alto.push_back(r.hi.json());
    }
    probar(std::string(s.clave), bajo);
    probar(std::string(s.clave), alto);
  }
  for (int i = 0; i < 5; ++i) probar("patron", {i});
}

}  // namespace
