#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "motor/interno.hpp"
#include "motor/motor.hpp"
#include "motor/tests/velas_prueba.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

namespace {

using motor::Clave;
using velas_prueba::ENERO_2024;
using velas_prueba::filas;

class Mercados : public testing::Test {
 protected:
  pruebas::DatosTemporales datos;
  void SetUp() override { motor::iniciar(); }

  static void horario(const std::string& nombre, const std::string& contenido) {
    pruebas::escribir(rutas::MERCADOS() / nombre, contenido);
  }
  static void minutos(const std::string& nombre, size_t n = 2001, int minutos = 1) {
    pruebas::escribir(rutas::MINUTOS() / nombre, filas(n, ENERO_2024, 60 * minutos));
  }
  static std::vector<Clave> claves(const motor::Mercados& ms) {
    std::vector<Clave> r;
    for (const auto& [k, d] : ms) r.push_back(k);
    return r;
  }
};

// Replaces one field (0 = time) of row `fila` of a file's text.
std::string con_campo(std::string s, size_t fila, int campo, const std::string& valor) {
  size_t p = 0;
  for (size_t i = 0; i < fila; ++i) p = s.find('\n', p) + 1;
  for (int i = 0; i < campo; ++i) p = s.find(',', p) + 1;
  size_t fin = s.find_first_of(",\n", p);
  return s.replace(p, fin - p, valor);
}

TEST_F(Mercados, QueArchivosHorariosSeCargan) {
  horario("etf_A400.csv", filas(400));
  horario("etf_A401.csv", filas(401));
  std::string repetidos = filas(350);
  for (size_t i = 0; i < 150; ++i) repetidos += velas_prueba::fila(ENERO_2024 + static_cast<int64_t>(i) * 3600, i);
  horario("etf_DUP.csv", repetidos);                               // 350 distinct times
  horario("etf_CERO.csv", con_campo(filas(450), 200, 4, "0"));      // a close of 0
  horario("etf_NEG.csv", con_campo(filas(450), 449, 3, "-1.5"));    // a negative low
  horario("etf_HUECO.csv", con_campo(filas(450), 10, 2, ""));       // an empty high
  horario("etf_VOL.csv", con_campo(filas(450), 10, 5, ""));         // an empty volume
  horario("etf_CAB.csv", "t,open,high,low,close,volume\n" + filas(450));
  std::string bajando;
  for (int i = 449; i >= 0; --i) bajando += velas_prueba::fila(ENERO_2024 + i * 3600, static_cast<size_t>(i));
  horario("etf_Y-BAJA.csv", bajando);
  horario("forex_EUR_USD.csv", filas(450));
  horario("notas.csv", filas(450));
  horario("bonos_X.csv", filas(450));
  horario("etf_NADA.csv", "");
  horario("etf_OTRO.txt", filas(450));

  auto ms = motor::mercados();
  EXPECT_EQ(claves(ms), (std::vector<Clave>{
                            {"etf", "A401"}, {"etf", "VOL"}, {"etf", "Y-BAJA"}, {"forex", "EUR_USD"}}));
  const auto& baja = *ms.at({"etf", "Y-BAJA"});
  ASSERT_EQ(baja.filas(), 450u);
  EXPECT_EQ(baja.t.front(), ENERO_2024 * 1000000000);
  EXPECT_LT(baja.t[0], baja.t[1]);

  motor::Datos d(ms.at({"etf", "VOL"}));
  EXPECT_EQ(d.v[10], 0.0);
  EXPECT_EQ(d.v[11], 1011.0);
  EXPECT_TRUE(motor::MIN()->empty());

  EXPECT_EQ(claves(motor::mercados("forex")), (std::vector<Clave>{{"forex", "EUR_USD"}}));
}

// A file left out names itself, the first bad line and the reason in the log,
// once however often the markets are listed.
TEST_F(Mercados, UnArchivoDescartadoDicePorQue) {
  struct Caso {
    std::string archivo, contenido, motivo;
  };
  const std::vector<Caso> casos = {
      {"etf_CAB.csv", "t,open,high,low,close,volume\n" + filas(450), "etf_CAB.csv, line 1: not a finite number: 't'"},
      {"etf_TXT.csv", con_campo(filas(450), 7, 2, "alto"), "line 8: not a finite number: 'alto'"},
      {"etf_INF.csv", con_campo(filas(450), 9, 4, "inf"), "line 10: not a finite number: 'inf'"},
      {"etf_SIETE.csv", con_campo(filas(450), 3, 5, "1,2"), "line 4: more than six fields"},
      {"etf_ANTIGUO.csv", con_campo(filas(450), 2, 0, "-3000000000"), "line 3: time outside the years"},
      {"etf_POCAS.csv", filas(400), "400 velas; hacen falta más de 400"},
      {"etf_CERO.csv", con_campo(filas(450), 30, 4, "0"), "tiene un precio que falta o no es mayor que 0"},
  };
  for (const Caso& c : casos) horario(c.archivo, c.contenido);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(motor::mercados().empty());
  motor::mercados();
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), static_cast<long>(casos.size())) << log;
  for (const Caso& c : casos) {
    const size_t p = log.find("(se descarta el archivo de velas " + (rutas::MERCADOS() / c.archivo).string() + ": ");
    ASSERT_NE(p, std::string::npos) << c.archivo << "\n" << log;
    EXPECT_NE(log.substr(p, log.find('\n', p) - p).find(c.motivo), std::string::npos) << log;
  }
}

TEST_F(Mercados, ArchivosDeMinutos) {
  minutos("forex_M2000_1m.csv", 2000);
  minutos("forex_M2001_1m.csv", 2001);
  minutos("forex_CINCO_5m.csv", 2001, 5);
  minutos("forex_DIEZ_10m.csv", 2001, 10);   // bar size not 1m or 5m
  minutos("forex_1m.csv");                   // no symbol
  minutos("bonos_X_1m.csv");
  minutos("forex_A_B_1m.csv");               // symbol with "_"
  horario("forex_HORA.csv", filas(450));
  minutos("forex_HORA_1m.csv");

  auto ms = motor::mercados();
  auto reg = motor::minutos();
  std::vector<Clave> en_min;
  for (const auto& [k, m] : reg->MIN) en_min.push_back(k);
  EXPECT_EQ(en_min, (std::vector<Clave>{{"forex", "A_B"}, {"forex", "CINCO"}, {"forex", "HORA"}, {"forex", "M2001"}}));
  EXPECT_EQ(reg->MIN.at({"forex", "CINCO"}).minutos, 5);
  EXPECT_EQ(reg->MIN.at({"forex", "HORA"}).minutos, 1);
  EXPECT_EQ(reg->SOLO_MIN, (std::set<Clave>{{"forex", "A_B"}, {"forex", "CINCO"}, {"forex", "M2001"}}));
  // The market map holds the hourly table where there is one, else the minute table.
  EXPECT_EQ(ms.at({"forex", "HORA"})->filas(), 450u);
  EXPECT_EQ(ms.at({"forex", "CINCO"}), reg->MIN.at({"forex", "CINCO"}).tabla);
  EXPECT_FALSE(ms.contains({"forex", "M2000"}));
}

TEST_F(Mercados, ElMinutoMasFinoGanaEnCualquierOrden) {
  minutos("forex_EURUSD_5m.csv", 2001, 5);
  minutos("forex_EURUSD_1m.csv", 2001, 1);
  auto uno = rutas::MINUTOS() / "forex_EURUSD_1m.csv", cinco = rutas::MINUTOS() / "forex_EURUSD_5m.csv";
  const Clave k{"forex", "EURUSD"};
  for (const auto& orden : {std::vector{uno, cinco}, std::vector{cinco, uno}}) {
    auto ms = motor::interno::mercados_de({}, orden, std::nullopt);
    auto reg = motor::minutos();
    ASSERT_TRUE(reg->MIN.contains(k));
    EXPECT_EQ(reg->MIN.at(k).minutos, 1);
    EXPECT_EQ(ms.at(k), reg->MIN.at(k).tabla);
    EXPECT_EQ(reg->SOLO_MIN, std::set<Clave>{k});
  }
  // A 1m file that fails the checks leaves the 5m one.
  minutos("forex_EURUSD_1m.csv", 1500, 1);
  motor::mercados();
  EXPECT_EQ(motor::MIN()->at(k).minutos, 5);
}

TEST_F(Mercados, SoloUnaClaseDejaLasDemas) {
  minutos("forex_EURUSD_1m.csv");
  minutos("cripto_BTC_1m.csv");
  horario("cripto_ETH.csv", filas(450));
  motor::mercados();
  auto antes = motor::MIN();
  minutos("cripto_BTC_1m.csv", 10);  // would now be rejected
  std::remove((rutas::MINUTOS() / "forex_EURUSD_1m.csv").c_str());
  auto ms = motor::mercados("forex");
  EXPECT_TRUE(ms.empty());
  EXPECT_EQ(motor::MIN()->count({"forex", "EURUSD"}), 0u);
  EXPECT_EQ(motor::MIN()->at({"cripto", "BTC"}).tabla, antes->at({"cripto", "BTC"}).tabla);
  EXPECT_EQ(*motor::SOLO_MIN(), (std::set<Clave>{{"cripto", "BTC"}}));
  // The snapshot taken before stays whole.
  EXPECT_EQ(antes->count({"forex", "EURUSD"}), 1u);
}

TEST_F(Mercados, UsablePorMarcoTemporal) {
  minutos("forex_CINCO_5m.csv", 2001, 5);
  horario("forex_HORA.csv", filas(450));
  minutos("forex_HORA_1m.csv");
  horario("etf_Y-DIA.csv", filas(450, ENERO_2024, 86400));
  auto ms = motor::mercados();

  struct Caso {
    Clave k;
    std::string tf;
    bool usable;
  };
  const Caso casos[] = {
      {{"forex", "CINCO"}, "5m", true},  {{"forex", "CINCO"}, "10m", true}, {{"forex", "CINCO"}, "15m", true},
      {{"forex", "CINCO"}, "30m", true}, {{"forex", "CINCO"}, "1m", false}, {{"forex", "CINCO"}, "1h", false},
      {{"forex", "CINCO"}, "1d", false}, {{"forex", "HORA"}, "1h", true},   {{"forex", "HORA"}, "4h", true},
      {{"forex", "HORA"}, "1m", true},   {{"forex", "HORA"}, "30m", true},  {{"forex", "HORA"}, "1d", true},
      {{"etf", "Y-DIA"}, "1d", true},    {{"etf", "Y-DIA"}, "1h", false},   {{"etf", "Y-DIA"}, "3h", false},
      {{"etf", "Y-DIA"}, "4h", false},   {{"etf", "Y-DIA"}, "1m", false},   {{"etf", "Y-DIA"}, "5m", false},
  };
  for (const auto& c : casos) EXPECT_EQ(motor::usable(c.k, c.tf, ms), c.usable) << c.k.simbolo << " " << c.tf;
}

TEST_F(Mercados, HorarioODiarioParaUnDia) {
  const int64_t dia = 86400, ano = 365 * dia;
  const Clave hora{"etf", "SPY"}, diario{"etf", "Y-SPY"};
  // Hourly 2018-2024 against daily 2000-2024: the daily file runs "1d".
  horario("etf_SPY.csv", filas(500, ENERO_2024 - 6 * ano, 6 * ano / 499));
  horario("etf_Y-SPY.csv", filas(500, ENERO_2024 - 24 * ano, 24 * ano / 499));
  auto ms = motor::mercados();
  EXPECT_FALSE(motor::usable(hora, "1d", ms));
  EXPECT_TRUE(motor::usable(diario, "1d", ms));
  EXPECT_TRUE(motor::usable(hora, "1h", ms));
  EXPECT_FALSE(motor::usable(diario, "1h", ms));

  // Equal spans: the hourly file wins.
  horario("etf_SPY.csv", filas(451, ENERO_2024, 2 * dia));
  horario("etf_Y-SPY.csv", filas(901, ENERO_2024 - 3 * dia, dia));
  ms = motor::mercados();
  ASSERT_EQ(ms.at(hora)->t.back() - ms.at(hora)->t.front(), ms.at(diario)->t.back() - ms.at(diario)->t.front())
      << "fixture spans differ";
  EXPECT_TRUE(motor::usable(hora, "1d", ms));
  EXPECT_FALSE(motor::usable(diario, "1d", ms));

  // A twin that exists only as minute data does not take "1d" from a daily file.
  std::remove((rutas::MERCADOS() / "etf_SPY.csv").c_str());
  pruebas::escribir(rutas::MINUTOS() / "etf_SPY_1m.csv", filas(2001, ENERO_2024 - 30 * ano, 60 * 8000));
  ms = motor::mercados();
  ASSERT_TRUE(motor::SOLO_MIN()->contains(hora));
  EXPECT_TRUE(motor::usable(diario, "1d", ms));
  EXPECT_FALSE(motor::usable(hora, "1d", ms));

  // "1d" needs the key's own span when it has a twin.
  motor::Mercados sin_clave{{{"etf", "Y-QQQ"}, ms.at(diario)}};
  EXPECT_THROW(motor::usable({"etf", "QQQ"}, "1d", sin_clave), comun::ErrorPy);
  EXPECT_TRUE(motor::usable({"etf", "DIA"}, "1d", sin_clave));
}

TEST(Claves, HorarioBaseYAgrega) {
  EXPECT_FALSE(motor::horario({"etf", "Y-SPY"}));
  EXPECT_TRUE(motor::horario({"etf", "SPY"}));
  EXPECT_EQ(motor::base({"etf", "Y-SPY"}), "SPY");
  EXPECT_EQ(motor::base({"etf", "SPY"}), "SPY");

  motor::Tabla d;
  auto a = motor::AGREGA(d);
  ASSERT_EQ(a.size(), 5u);
  EXPECT_EQ(a[0], (std::pair<std::string_view, std::string_view>{"open", "first"}));
  EXPECT_EQ(a[3], (std::pair<std::string_view, std::string_view>{"close", "last"}));
  EXPECT_EQ(a[4], (std::pair<std::string_view, std::string_view>{"volume", "sum"}));
  d.con_volumen = false;
  EXPECT_EQ(motor::AGREGA(d).size(), 4u);
}

TEST(Datos, IndicadoresTiemposYVistas) {
  pruebas::CarpetaTemporal carpeta;
  pruebas::escribir(carpeta.ruta() / "x.csv", filas(500));
  auto tabla = motor::_leer(carpeta.ruta() / "x.csv");
  motor::Datos d(tabla);
  ASSERT_EQ(d.n, 500);
  for (int i = 0; i < 500; ++i) {
    EXPECT_EQ(std::isnan(d.atr[i]), i < 14) << i;
    EXPECT_EQ(std::isnan(d.e200[i]), i < 199) << i;
  }
  EXPECT_EQ(d.ts[0], 1704067200000000000);
  // The price, time and (complete) volume arrays are the table's own.
  EXPECT_EQ(d.o.data(), tabla->open.data());
  EXPECT_EQ(d.c.data(), tabla->close.data());
  EXPECT_EQ(d.ts.data(), tabla->t.data());
  EXPECT_EQ(d.v.data(), tabla->volume.data());
  EXPECT_EQ(d.h[3], tabla->high[3]);
  EXPECT_EQ(d.l[3], tabla->low[3]);

  // Fewer bars than a period: that indicator is NaN throughout.
  pruebas::escribir(carpeta.ruta() / "corto.csv", filas(150));
  motor::Datos corto(motor::_leer(carpeta.ruta() / "corto.csv"));
  for (int i = 0; i < corto.n; ++i) ASSERT_TRUE(std::isnan(corto.e200[i]));
  EXPECT_FALSE(std::isnan(corto.atr[14]));

  auto sin_volumen = std::make_shared<motor::Tabla>(*tabla);
  sin_volumen->volume.clear();
  sin_volumen->con_volumen = false;
  motor::Datos dv(sin_volumen);
  EXPECT_EQ(dv.v.size(), 500u);
  EXPECT_EQ(dv.v[7], 0.0);

  auto rota = std::make_shared<motor::Tabla>(*tabla);
  rota->low.pop_back();
  EXPECT_THROW(motor::Datos{rota}, comun::ErrorPy);
  EXPECT_THROW(motor::Datos(tabla, std::vector<double>(499), std::vector<double>(500)), comun::ErrorPy);
}

}  // namespace
