// Monte Carlo chart data: shapes and rules on trade lists made here, and the
// whole call on a real lab over two generated markets.
#include "motor/robusto.hpp"
#include "robustez/grafico.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

#include "robustez/carga.hpp"
#include "robustez/montecarlo.hpp"
#include "robustez/tests/apoyo.hpp"
#include "robustez/tests/numpy_graficos.hpp"

namespace {

using comun::Json;

const std::int64_t TA = pruebas::utc(2023, 1, 2), TR = pruebas::utc(2025, 1, 2);

Json datos(const std::vector<double>& r, std::int64_t n = 8000) {
  return robustez::datos_montecarlo("G00001", r, TA, TR, n);
}

// N trades, mostly winners.
std::vector<double> mezcla(std::size_t n) {
  std::vector<double> r;
  for (std::size_t i = 0; i < n; ++i) r.push_back(i % 3 == 2 ? -0.015 : 0.01);
  return r;
}

TEST(PuntosMuestra, ComoLinspaceTruncado) {
  for (const auto& [N, x] : numpy_graficos::PUNTOS) EXPECT_EQ(robustez::puntos_muestra(N, 120), x) << N;
  EXPECT_EQ(robustez::puntos_muestra(3, 120), (std::vector<std::int64_t>{0, 1, 2, 3}));
  EXPECT_EQ(robustez::puntos_muestra(5, 1), (std::vector<std::int64_t>{0}));
  EXPECT_TRUE(robustez::puntos_muestra(5, 0).empty());
}

TEST(DatosMontecarlo, PocasOperaciones) {
  EXPECT_EQ(comun::dumps(datos(mezcla(9))), R"({"ok": false, "texto": "Pocas operaciones para un Montecarlo."})");
}

TEST(DatosMontecarlo, DiezOperacionesConLosValoresPorDefecto) {
  const Json d = datos(mezcla(10));
  std::vector<std::string> claves;
  for (const auto& [k, v] : d.items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"ok", "id", "operaciones", "simulaciones", "x", "real", "lineas", "banda",
                                              "caidas", "caida_real", "caida_p5", "anuales", "anual_real", "anual_p5",
                                              "anual_p50", "pierde", "desde", "hasta"}));
  EXPECT_EQ(d["x"], Json({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(d["real"].size(), 11u);
  EXPECT_EQ(d["real"][0], 0.0);
  ASSERT_EQ(d["lineas"].size(), 60u);
  for (const Json& l : d["lineas"]) EXPECT_EQ(l.size(), 11u);
  const std::string texto = comun::dumps(d);
  EXPECT_NE(texto.find(R"("banda": {"5": [)"), std::string::npos);
  for (const char* q : {"5", "50", "95"}) EXPECT_EQ(d["banda"][q].size(), 11u);
  for (const char* h : {"caidas", "anuales"}) {
    EXPECT_EQ(d[h]["cuentas"].size(), 28u);
    EXPECT_EQ(d[h]["bordes"].size(), 29u);
    std::int64_t total = 0;
    for (const Json& c : d[h]["cuentas"]) total += c.get<std::int64_t>();
    EXPECT_EQ(total, 8000);
  }
  EXPECT_EQ(d["operaciones"], 10);
  EXPECT_EQ(d["simulaciones"], 8000);
  EXPECT_EQ(d["desde"], "2023-01-02");
  EXPECT_EQ(d["hasta"], "2025-01-02");
}

TEST(DatosMontecarlo, QuinientasOperacionesYBandaOrdenada) {
  const Json d = datos(mezcla(500), 1500);
  ASSERT_EQ(d["x"].size(), 120u);
  EXPECT_EQ(d["x"].front(), 0);
  EXPECT_EQ(d["x"].back(), 500);
  for (std::size_t p = 0; p < 120; ++p) {
    EXPECT_LE(d["banda"]["5"][p].get<double>(), d["banda"]["50"][p].get<double>());
    EXPECT_LE(d["banda"]["50"][p].get<double>(), d["banda"]["95"][p].get<double>());
  }
  EXPECT_LE(d["anual_p5"].get<double>(), d["anual_p50"].get<double>());
  EXPECT_LE(d["caida_p5"].get<double>(), 0.0);
}

TEST(DatosMontecarlo, LaCaidaNoCuentaElCapitalInicialComoPico) {
  std::vector<double> r{-0.25};
  r.resize(12, 0.05);
  EXPECT_EQ(datos(r, 50)["caida_real"], 0.0);
  EXPECT_EQ(robustez::_caida(r), -25.0);
  EXPECT_EQ(datos({0.1, -0.5, 0.2, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1}, 50)["caida_real"], -50.0);
}

TEST(DatosMontecarlo, UnaPerdidaDeMenos150CuentaComoMenos99) {
  std::vector<double> r = mezcla(20), tope = r;
  r[7] = -1.5;
  tope[7] = -0.99;
  EXPECT_EQ(datos(r, 300), datos(tope, 300));
}

TEST(DatosMontecarlo, SinPerdidasUnaSolaClaseDeCaida) {
  const Json d = datos(std::vector<double>(15, 0.01));
  const Json& c = d["caidas"];
  EXPECT_EQ(c["bordes"].front(), -0.5);
  EXPECT_EQ(c["bordes"].back(), 0.5);
  int llenas = 0;
  for (const Json& k : c["cuentas"])
    if (k.get<int>() != 0) {
      ++llenas;
      EXPECT_EQ(k, 8000);
    }
  EXPECT_EQ(llenas, 1);
  EXPECT_EQ(d["caida_real"], 0.0);
  EXPECT_EQ(d["pierde"], 0.0);
}

TEST(DatosMontecarlo, Pierde) {
  std::vector<double> a(8000, 1.0);
  std::fill(a.begin(), a.begin() + 2999, -1.0);
  a[2999] = 0.0;  // 0 counts as a loss
  EXPECT_EQ(robustez::pierde(a), 37.5);
  EXPECT_EQ(robustez::pierde({1, -1, 2}), 33.3);
}

struct GraficoReal : ::testing::Test {
  apoyo::Datos datos;
  void SetUp() override {
    pruebas::mercado_en_datos("forex", "GBPUSD", 3000, true, 2);
    Json r = apoyo::registro("G00001");
    r["cartera"] = true;
    pruebas::escribir(generador::BANCO(), comun::dumps(Json::array({r})));
  }
};

TEST_F(GraficoReal, DosLlamadasDanElMismoMapaSobreLasOperacionesDeLaCartera) {
  const Json a = robustez::montecarlo_visual("G00001", 2000);
  ASSERT_EQ(a["ok"], true) << comun::dumps(a);
  const robustez::Carga c = robustez::cargar("G00001");
  ASSERT_EQ(c.mb.size(), 2u);
  const auto ops = c.lab->correr(generador::dic(c.cfg, c.x), c.mb, c.ta, c.tr);
  EXPECT_EQ(a["operaciones"], ops.size());
  EXPECT_EQ(a["desde"], motor::fecha_utc(c.ta));
  EXPECT_EQ(a["hasta"], motor::fecha_utc(c.tr));
  EXPECT_EQ(robustez::montecarlo_visual("G00001", 2000), a);
  EXPECT_THROW(robustez::montecarlo_visual("G00099"), robustez::EstrategiaNoEncontrada);
}

TEST_F(GraficoReal, EsperaAlCerrojoDelLab) {
  std::unique_lock<std::mutex> cerrojo(generador::CERROJO());
  auto f = std::async(std::launch::async, [] { return robustez::montecarlo_visual("G00001", 100); });
  EXPECT_EQ(f.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  cerrojo.unlock();
  EXPECT_EQ(f.get()["ok"], true);
}

}  // namespace
