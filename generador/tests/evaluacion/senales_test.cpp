// Signals of the groups "Tendencia" and "Osciladores", and the dispatch.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

#include "comun/comun.hpp"
#include "generador/evaluacion/estrategia.hpp"
#include "generador/evaluacion/dias_ny.hpp"
#include "generador/evaluacion/ejecucion.hpp"
#include "generador/evaluacion/labgen.hpp"
#include "generador/evaluacion/senales.hpp"
#include "generador/tests/velas_senales.hpp"
#include "motor/ta.hpp"

namespace {

using comun::Json;
using generador::LabGen;

std::vector<int> barras(const motor::Mascara& m) {
  std::vector<int> r;
  for (std::size_t i = 0; i < m.size(); ++i)
    if (m[i]) r.push_back(static_cast<int>(i));
  return r;
}

LabGen& lab() {
  static LabGen l(motor::Mercados{}, std::make_shared<const motor::Minutos>());
  return l;
}

// Firing bars of each key on the zigzag (troughs 40, 120; peaks 80, 160).
struct Fila {
  const char* fam;
  Json p;
  std::vector<int> compra, venta;
};

const std::vector<Fila>& filas() {
  static const std::vector<Fila> f = {
      {"ultosc", {48}, {42, 90, 122}, {83, 129, 162}},
      {"ema", {10, 30}, {56, 135}, {95, 175}},
      {"medias_triple", {5, 15, 30}, {58, 137}, {29, 97, 177}},
      {"precio_media", {20}, {46, 126}, {86, 166}},
      {"macd", {12, 26}, {34, 38, 41, 123}, {36, 40, 83, 163}},
      {"di", {14}, {49, 129}, {89, 169}},
      {"adx_sube", {45}, {140}, {100, 181}},
      {"sar", {2, 20}, {42, 122}, {82, 162}},
      {"supertrend", {10, 30}, {47, 127}, {17, 87, 167}},
      {"ichimoku", Json::array(), {52, 131}, {92, 172}},
      {"aroon", {14}, {48, 127}, {88, 168}},
      {"kama", {10}, {41, 122}, {82, 162}},
      {"hull", {9}, {42, 122}, {82, 162}},
      {"trix", {9}, {52, 132}, {92, 172}},
      {"pendiente", {10}, {45, 125}, {85, 165}},
      {"momento", {10}, {45, 126}, {85, 165}},
      {"rsi", {14, 30}, {45, 125}, {84, 165}},
      {"stochrsi", {14, 20}, {41, 121}, {81, 161}},
      {"estocastico", {14, 20}, {43, 123}, {83, 163}},
      {"cci", {14, 100}, {41, 121}, {81, 161}},
      {"williams", {14, 20}, {42, 122}, {83, 162}},
      {"cmo", {14, 50}, {44, 123}, {84, 164}},
      {"boll", {20, 1.5}, {41, 121}, {81, 161}},
  };
  return f;
}

TEST(SenalesZigzag, EachKeyFiresOnItsKnownBars) {
  const auto D = prueba::zigzag();
  for (const Fila& f : filas()) {
    EXPECT_EQ(barras(lab().senal(*D, f.fam, f.p, 1)), f.compra) << f.fam << " buy";
    EXPECT_EQ(barras(lab().senal(*D, f.fam, f.p, -1)), f.venta) << f.fam << " sell";
  }
}

TEST(SenalesZigzag, SideZeroSells) {
  const auto D = prueba::zigzag();
  EXPECT_EQ(lab().senal(*D, "cci", Json{14, 100}, 0), lab().senal(*D, "cci", Json{14, 100}, -1));
}

TEST(SenalesDespacho, UnknownKeyAndShortParameters) {
  const auto D = prueba::zigzag();
  for (const auto& [fam, texto] : {std::pair{Json("abc"), "señal desconocida abc"}, std::pair{Json(5), "señal desconocida 5"},
                                   std::pair{Json(nullptr), "señal desconocida None"}}) {
    try {
      lab().senal(*D, fam, Json::array(), 1);
      ADD_FAILURE() << texto;
    } catch (const comun::ErrorPy& e) {
      EXPECT_EQ(e.tipo(), "ValueError");
      EXPECT_STREQ(e.what(), texto);
    }
  }
  for (const char* fam : {"macd", "cci", "rsi"}) {
    try {
      lab().senal(*D, fam, Json{14}, 1);
      ADD_FAILURE() << fam;
    } catch (const comun::ErrorPy& e) {
      EXPECT_EQ(e.tipo(), "IndexError") << fam;
    }
  }
}

// The close rises from exactly the average to above it: the bar before counts
// as at or below, so the cross fires; above on both bars it does not.
TEST(SenalesTendencia, PrecioMediaFromEqualToAbove) {
  std::vector<double> c(20, 100.0);
  c.push_back(101);
  c.push_back(102);
  const auto D = prueba::velas(c);
  EXPECT_EQ(barras(lab().senal(*D, "precio_media", Json{20}, 1)), std::vector<int>{20});
}

// Periods of the Hull average: half the period (at least 2), the full period,
// and a smoothing of int(sqrt(period)) (at least 2).
TEST(SenalesTendencia, HullPeriods) {
  namespace ta = motor::ta;
  const auto D = prueba::zigzag();
  for (const auto& [p0, mitad, suave] : {std::tuple{9, 4, 3}, std::tuple{3, 2, 2}}) {
    generador::Serie x = ta::WMA(D->c, mitad);
    const generador::Serie w = ta::WMA(D->c, p0);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = 2 * x[i] - w[i];
    const generador::Serie H = ta::WMA(x, suave), pH = generador::ant(H);
    generador::Serie d(H.size());
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = H[i] - pH[i];
    for (int lado : {1, -1})
      EXPECT_EQ(lab().senal(*D, "hull", Json{p0}, lado), generador::gira(d, lado)) << p0 << " " << lado;
  }
}

// The first bar with a known direction fires on that direction's side.
TEST(SenalesTendencia, SupertrendFiresOnTheFirstKnownDirection) {
  std::vector<double> c(10, 100.0);
  c.push_back(110);
  const auto D = prueba::velas(c);
  // p1 is the width in tenths of ATR: 10 -> 1.0.
  EXPECT_EQ(barras(lab().senal(*D, "supertrend", Json{3, 10}, 1)), std::vector<int>{10});
  EXPECT_TRUE(barras(lab().senal(*D, "supertrend", Json{3, 10}, -1)).empty());
}

}  // namespace
