// Buy and hold of a strategy's markets: yearly growth over the real span of
// the bars, the deepest fall, the 52-bar minimum and the classes measured.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "generador/generador.hpp"

namespace generador {
namespace {

using comun::Json;
using motor::Clave;

constexpr std::int64_t T0 = 1704067200LL * 1'000'000'000;  // 2024-01-01 00:00 UTC

// n hourly-table bars from T0, one every `paso`, closing at cierre(i).
motor::TablaPtr tabla(size_t n, std::int64_t paso, const std::function<double(size_t)>& cierre) {
  auto d = std::make_shared<motor::Tabla>();
  for (size_t i = 0; i < n; ++i) {
    const double c = cierre(i);
    d->t.push_back(T0 + static_cast<std::int64_t>(i) * paso);
    d->open.push_back(c);
    d->high.push_back(c);
    d->low.push_back(c);
    d->close.push_back(c);
    d->volume.push_back(1);
  }
  return d;
}

// 61 bars whose close doubles from the first to the last, spread over `anos` years.
motor::TablaPtr duplica(double anos) {
  const auto paso = static_cast<std::int64_t>(motor::ANO * anos / 60);
  return tabla(61, paso, [](size_t i) { return 100 * std::pow(2.0, static_cast<double>(i) / 60); });
}

const Json C = {{"tf", "1h"}};
constexpr std::int64_t FIN = T0 + 10 * static_cast<std::int64_t>(motor::ANO);

TEST(BhCaida, DuplicarEnUnoYEnDosAnos) {
  const Clave uno{"accion", "UNO"}, dos{"indice", "DOS"};
  motor::Lab lab(motor::Mercados{{uno, duplica(1)}, {dos, duplica(2)}}, std::make_shared<const motor::Minutos>());
  auto [an1, ca1] = bh_caida(lab, C, {uno}, T0, FIN);
  EXPECT_DOUBLE_EQ(an1, 100.0);
  EXPECT_EQ(ca1, 0.0);  // rises every bar
  auto [an2, ca2] = bh_caida(lab, C, {dos}, T0, FIN);
  EXPECT_NEAR(an2, 41.4213562373, 1e-9);
  EXPECT_EQ(ca2, 0.0);
  // Both members weigh the same.
  auto [an, ca] = bh_caida(lab, C, {uno, dos}, T0, FIN);
  EXPECT_NEAR(an, (100.0 + 41.4213562373) / 2, 1e-9);
  EXPECT_EQ(ca, 0.0);
}

TEST(BhCaida, CincuentaYUnaVelasNoBastanYElFinQuedaFuera) {
  const std::int64_t h = 3'600'000'000'000;
  const Clave k{"etf", "SPY"};
  motor::Lab lab(motor::Mercados{{k, tabla(100, h, [](size_t i) { return 100.0 + static_cast<double>(i); })}},
                 std::make_shared<const motor::Minutos>());
  // [bar 0, bar 51): 51 bars.
  EXPECT_EQ(bh_caida(lab, C, {k}, T0, T0 + 51 * h), std::make_pair(0.0, -1.0));
  // [bar 0, bar 52): 52 bars, from close 100 to close 151 over 51 hours.
  auto [an, ca] = bh_caida(lab, C, {k}, T0, T0 + 52 * h);
  EXPECT_DOUBLE_EQ(an, (std::pow(151.0 / 100.0, motor::ANO / static_cast<double>(51 * h)) - 1) * 100);
  EXPECT_EQ(ca, 0.0);
  // A start between two bars begins at the next bar: [bar 1, bar 52) is 51 bars.
  EXPECT_EQ(bh_caida(lab, C, {k}, T0 + 1, T0 + 52 * h), std::make_pair(0.0, -1.0));
}

TEST(BhCaida, CaidaDesdeElMaximoYMiembrosQueNoCuentan) {
  const std::int64_t dia = 86'400'000'000'000;
  // Up to 120 at bar 10, down to 90 at bar 20, back up after: the fall is 25 %.
  auto sube_baja = [](size_t i) {
    const double x = static_cast<double>(i);
    return i <= 10 ? 100 + 2 * x : i <= 20 ? 120 - 3 * (x - 10) : 90 + (x - 20);
  };
  const Clave a{"indice", "A"}, b{"indice", "B"}, corto{"indice", "CORTO"};
  motor::Lab lab(motor::Mercados{{a, tabla(80, dia, sube_baja)},
                                 {b, tabla(80, dia, [](size_t i) { return 50.0 + static_cast<double>(i); })},
                                 {corto, tabla(30, dia, sube_baja)}},
                 std::make_shared<const motor::Minutos>());
  auto [an_a, ca_a] = bh_caida(lab, C, {a}, T0, FIN);
  EXPECT_DOUBLE_EQ(ca_a, -25.0);
  auto [an_b, ca_b] = bh_caida(lab, C, {b}, T0, FIN);
  // The member with 30 bars is skipped: the mean is over the other two.
  auto [an, ca] = bh_caida(lab, C, {a, corto, b}, T0, FIN);
  EXPECT_DOUBLE_EQ(an, (an_a + an_b) / 2);
  EXPECT_DOUBLE_EQ(ca, (ca_a + ca_b) / 2);

  // Forex and crypto members are never measured, nor their data touched
  // (this lab does not even hold them).
  EXPECT_EQ(bh_caida(lab, C, {{"forex", "EURUSD"}, {"cripto", "BTCUSD"}}, T0, FIN), std::make_pair(0.0, -1.0));
  EXPECT_THROW(bh_caida(lab, C, {{"accion", "NADA"}}, T0, FIN), std::exception);
}

}  // namespace
}  // namespace generador
