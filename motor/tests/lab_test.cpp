#include <gtest/gtest.h>

#include <cmath>

#include "motor/motor.hpp"
#include "pruebas/mercados.hpp"
#include "motor/tests/velas_prueba.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

namespace {

using comun::Json;
using motor::Clave;
using pruebas::DIA;
using pruebas::ENERO_2024;
using pruebas::HORA;
using pruebas::SEG;
using pruebas::onda;

const Clave SPY{"etf", "SPY"}, QQQ{"etf", "QQQ"}, DIA_{"etf", "Y-DIA"}, EUR{"forex", "EURUSD"};

TEST(Remuestreo, LargoDeLasReglas) {
  EXPECT_EQ(motor::largo_regla("4h"), 4 * HORA);
  EXPECT_EQ(motor::largo_regla("1D"), DIA);
  EXPECT_EQ(motor::largo_regla("15min"), 15 * 60 * SEG);
  for (const char* mala : {"", "h", "4", "0h", "-1h", "4H", "4hours", "1.5h"})
    EXPECT_THROW(motor::largo_regla(mala), comun::ErrorPy) << mala;
}

// Hourly bars from 02:00 with a gap of a whole day and one hour missing:
// 4-hour buckets start at midnight UTC, empty ones are left out.
TEST(Remuestreo, CubosDeCuatroHorasDesdeMedianoche) {
  motor::Tabla d;
  auto fila = [&](std::int64_t t, double o, double h, double l, double c, double v) {
    d.t.push_back(t);
    d.open.push_back(o);
    d.high.push_back(h);
    d.low.push_back(l);
    d.close.push_back(c);
    d.volume.push_back(v);
  };
  const std::int64_t t0 = ENERO_2024;
  fila(t0 + 2 * HORA, 10, 12, 9, 11, 1);
  fila(t0 + 3 * HORA, 11, 15, 10, 14, 2);
  fila(t0 + 4 * HORA, 14, 14, 8, 9, 4);
  fila(t0 + 6 * HORA, 9, 10, 7, 8, std::nan(""));  // a missing volume counts as nothing
  fila(t0 + DIA + 5 * HORA, 20, 21, 19, 20.5, 8);   // the day between has no candle
  auto r = motor::remuestrear(d, "4h");
  EXPECT_EQ(r.t, (std::vector<std::int64_t>{t0, t0 + 4 * HORA, t0 + DIA + 4 * HORA}));
  EXPECT_EQ(r.open, (std::vector<double>{10, 14, 20}));
  EXPECT_EQ(r.high, (std::vector<double>{15, 14, 21}));
  EXPECT_EQ(r.low, (std::vector<double>{9, 7, 19}));
  EXPECT_EQ(r.close, (std::vector<double>{14, 8, 20.5}));
  EXPECT_EQ(r.volume, (std::vector<double>{3, 4, 8}));

  auto dia = motor::remuestrear(d, "1D");
  EXPECT_EQ(dia.t, (std::vector<std::int64_t>{t0, t0 + DIA}));
  EXPECT_EQ(dia.close, (std::vector<double>{8, 20.5}));
  EXPECT_EQ(dia.volume, (std::vector<double>{7, 8}));

  // A bucket whose prices are all missing is dropped; a table without volume stays without.
  d.con_volumen = false;
  d.volume.clear();
  d.open[4] = d.high[4] = d.low[4] = d.close[4] = std::nan("");
  auto sin = motor::remuestrear(d, "4h");
  EXPECT_EQ(sin.t.size(), 2u);
  EXPECT_FALSE(sin.con_volumen);
  EXPECT_TRUE(sin.volume.empty());
}

TEST(Remuestreo, TiemposAntesDe1970) {
  motor::Tabla d = *onda(6, -3 * HORA, HORA);  // 21:00 .. 02:00 around 1970-01-01
  auto r = motor::remuestrear(d, "4h");
  EXPECT_EQ(r.t, (std::vector<std::int64_t>{-4 * HORA, 0}));
}

class LabMemoria : public testing::Test {
 protected:
  std::shared_ptr<motor::Minutos> min = std::make_shared<motor::Minutos>();
  motor::Mercados ms;

  motor::Lab lab() { return motor::Lab(ms, min); }
};

TEST_F(LabMemoria, DatosPorMarcoTemporal) {
  ms[SPY] = onda(500, ENERO_2024 + 2 * HORA);
  auto cinco = onda(3000, ENERO_2024 + 5 * 60 * SEG, 5 * 60 * SEG);
  min->MIN[EUR] = {cinco, 5};
  min->SOLO_MIN.insert(EUR);
  ms[EUR] = cinco;
  motor::Lab L(ms, min);

  auto h = L.datos(SPY, "1h");
  EXPECT_EQ(h->tabla(), ms[SPY]);  // taken as stored
  EXPECT_EQ(L.datos(SPY, "1h"), h);  // and cached
  auto h4 = L.datos(SPY, "4h");
  EXPECT_EQ(h4->ts[0], ENERO_2024);
  EXPECT_EQ(h4->ts[1], ENERO_2024 + 4 * HORA);
  EXPECT_EQ(h4->n, 1 + (500 - 2 + 3) / 4);
  auto d1 = L.datos(SPY, "1d");
  EXPECT_EQ(d1->ts[1] - d1->ts[0], DIA);

  auto m15 = L.datos(EUR, "15m");
  EXPECT_EQ(m15->ts[0], ENERO_2024);  // 00:05 and 00:10 fall in the bucket of 00:00
  EXPECT_EQ(m15->ts[1], ENERO_2024 + 15 * 60 * SEG);
  EXPECT_EQ(m15->v[0], 1 + 2);
  EXPECT_EQ(m15->v[1], 3 + 4 + 5);
  EXPECT_EQ(L.datos(EUR, "5m")->tabla(), cinco);
  EXPECT_EQ(L.datos(EUR, "1m")->tabla(), cinco);  // a finer timeframe than the file gets the file's bars
  EXPECT_EQ(L.cache.size(), 6u);

  EXPECT_THROW(L.datos(QQQ, "1h"), comun::ErrorPy);
  EXPECT_THROW(L.datos(SPY, "2h"), comun::ErrorPy);
  EXPECT_THROW(L.datos(SPY, "15m"), comun::ErrorPy);  // no minute table
}

TEST_F(LabMemoria, Miembros) {
  ms[SPY] = onda(500);
  ms[QQQ] = onda(500);
  ms[DIA_] = onda(500, ENERO_2024, DIA);
  ms[EUR] = onda(500);
  motor::Lab L = lab();
  auto c = Json::parse(R"({"clase": "etf", "sim": "QQQ", "tf": "1h"})");
  EXPECT_EQ(L.miembros(c), std::vector<Clave>{QQQ});
  c["cartera"] = 0;
  EXPECT_EQ(L.miembros(c), std::vector<Clave>{QQQ});
  c["sim"] = "XLE";
  EXPECT_TRUE(L.miembros(c).empty());
  c["cartera"] = "si";
  EXPECT_EQ(L.miembros(c), (std::vector<Clave>{QQQ, SPY}));  // hourly etf markets, in key order
  c["tf"] = "1d";
  EXPECT_EQ(L.miembros(c), (std::vector<Clave>{QQQ, SPY, DIA_}));
  c["clase"] = "cripto";
  EXPECT_TRUE(L.miembros(c).empty());
}

TEST(LabArchivos, CargaLaClaseQueSeLePide) {
  pruebas::DatosTemporales datos;
  motor::iniciar();
  pruebas::escribir(rutas::MERCADOS() / "etf_SPY.csv", velas_prueba::filas(450));
  pruebas::escribir(rutas::MINUTOS() / "forex_EURUSD_5m.csv",
                    velas_prueba::filas(2100, velas_prueba::ENERO_2024, 300));
  motor::Lab L(std::string("forex"));
  ASSERT_EQ(L.ms.size(), 1u);
  EXPECT_EQ(L.ms.begin()->first, EUR);
  EXPECT_EQ(L.datos(EUR, "15m")->n, 700);
  motor::Lab todos(std::nullopt);
  EXPECT_EQ(todos.ms.size(), 2u);
}

// ---------------------------------------------------------------------------
// Stretches and the buy-and-hold reference.

const Json TF1H = Json::parse(R"({"tf": "1h"})");

TEST_F(LabMemoria, TramosDeDiezAnos) {
  ms[SPY] = onda(10 * 8766, ENERO_2024 - 10 * 8766 * HORA);
  motor::Lab L = lab();
  auto [t0, corte, tr, fin] = L.tiempos(TF1H, {SPY});
  const auto& t = ms[SPY]->t;
  EXPECT_EQ(t0, t[210]);
  EXPECT_EQ(fin, t.back() + 1);
  EXPECT_EQ(tr, t.back() - 91 * DIA);
  EXPECT_NEAR(static_cast<double>(corte - t0) / static_cast<double>(tr - t0), 0.7, 1e-12);
  EXPECT_LE(corte - t0, static_cast<std::int64_t>(0.7 * static_cast<double>(tr - t0)));
}

TEST_F(LabMemoria, TramosDeHistoriasCortas) {
  ms[SPY] = onda(211 + 2400);  // 100 days from bar 210 to the last bar
  ms[QQQ] = onda(100, ENERO_2024 + 1000 * HORA);
  ms[EUR] = onda(3000, ENERO_2024 + 400 * DIA);
  motor::Lab L = lab();

  auto [t0, corte, tr, fin] = L.tiempos(TF1H, {SPY});
  EXPECT_EQ(t0, ENERO_2024 + 210 * HORA);
  EXPECT_EQ(tr, t0 + 50 * DIA);  // the middle: the last 91 days would start before it
  EXPECT_NEAR(static_cast<double>(corte - t0), 35.0 * DIA, 1.0);
  EXPECT_EQ(fin, t0 + 100 * DIA + 1);

  // Fewer than 211 bars: its last bar takes part in the start.
  EXPECT_EQ(L.tiempos(TF1H, {SPY, QQQ})[0], ENERO_2024 + 210 * HORA);
  EXPECT_EQ(L.tiempos(TF1H, {QQQ})[0], ENERO_2024 + 1099 * HORA);
  // Two members: the earlier start and the later end.
  auto dos = L.tiempos(TF1H, {EUR, SPY});
  EXPECT_EQ(dos[0], ENERO_2024 + 210 * HORA);
  EXPECT_EQ(dos[3], ENERO_2024 + 400 * DIA + 2999 * HORA + 1);
  EXPECT_EQ(dos[2], dos[3] - 1 - 91 * DIA);

  EXPECT_THROW(L.tiempos(TF1H, {}), comun::ErrorPy);
}

TEST_F(LabMemoria, ComprarYMantener) {
  // Close 100 at bar 0 and 200 at bar 8766: doubled over exactly one year.
  ms[SPY] = onda(9000, ENERO_2024, HORA, [](size_t i) { return i < 8766 ? 100.0 : 200.0; });
  ms[QQQ] = onda(9000, ENERO_2024, HORA, [](size_t i) { return 50.0 + static_cast<double>(i); });
  ms[EUR] = onda(9000);
  motor::Lab L = lab();
  const auto& t = ms[SPY]->t;
  EXPECT_EQ(L.comprar_y_mantener(TF1H, {SPY, EUR}, t[0], t[8766] + 1), 100.0);
  EXPECT_EQ(L.comprar_y_mantener(TF1H, {EUR}, t[0], t[8766] + 1), std::nullopt);
  EXPECT_EQ(L.comprar_y_mantener(TF1H, {}, t[0], t[8766] + 1), std::nullopt);

  // 50 bars from i to j are too few, 51 are enough.
  EXPECT_EQ(L.comprar_y_mantener(TF1H, {QQQ}, t[100], t[150] + 1), std::nullopt);
  const double anos = 51.0 * HORA / motor::ANO;
  EXPECT_EQ(L.comprar_y_mantener(TF1H, {QQQ}, t[100], t[151] + 1),
            comun::py_round((std::pow(201.0 / 150.0, 1 / anos) - 1) * 100, 2));
  // The mean over the qualifying members.
  auto ambos = L.comprar_y_mantener(TF1H, {SPY, QQQ}, t[0], t[8766] + 1);
  const double q = std::pow((50.0 + 8766) / 50.0, 1.0) - 1;
  EXPECT_NEAR(*ambos, (1.0 + q) / 2 * 100, 0.006);
}

}  // namespace
