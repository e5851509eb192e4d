// Binance archive histories: the months to fetch, the reading of the monthly
// ZIPs, and whole runs against a stand-in archive on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>

#include "descargar/descargar.hpp"
#include "descargar/interno.hpp"
#include "descargar/tests/con_fuente.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

using descargar::Filas;
using descargar::Mes;
using pruebas::RespuestaFalsa;
namespace interno = descargar::interno;
namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

int64_t utc(Mes m, unsigned d = 1, int h = 0) { return ::utc(m.ano, static_cast<unsigned>(m.mes), d, h); }

Mes mas(Mes m, int k) {
  const int i = m.ano * 12 + (m.mes - 1) + k;
  return {i / 12, i % 12 + 1};
}

// A kline line of the archive at UNIX second `t`, in milliseconds.
std::string kline(int64_t t, const std::string& cierre = "42475.23000000") {
  return std::to_string(t * 1000) + ",42283.58000000,42554.57000000,42261.02000000," + cierre +
         ",1271.68108000," + std::to_string(t * 1000 + 3599999) + ",53957283.30180590,47134,682.57581000,28964130.82345820,0\n";
}

std::string zip_mes(Mes m, const std::string& csv) {
  return pruebas::zip_con({{"BTCUSDT-1h-" + interno::texto_mes(m) + ".csv", csv}});
}

}  // namespace

TEST(BinanceMeses, FromStartOrFromTheLastMonthOfTheFile) {
  constexpr year_month_day hoy{year{2026}, month{12}, day{14}};
  const auto horas = interno::meses_binance("1h", 2, Filas{}, hoy);
  ASSERT_EQ(horas.size(), 108u);
  EXPECT_EQ(horas.front(), (Mes{2018, 1}));
  EXPECT_EQ(horas.back(), (Mes{2026, 12}));
  const auto cinco = interno::meses_binance("5m", 2, Filas{}, hoy);
  ASSERT_EQ(cinco.size(), 25u);
  EXPECT_EQ(cinco.front(), (Mes{2024, 12}));
  Filas filas;
  filas.poner(utc({2026, 3}, 20, 5), {1, 1, 1, 1, 1, 1});
  for (const char* v : {"1h", "5m"}) EXPECT_EQ(interno::meses_binance(v, 2, filas, hoy).front(), (Mes{2026, 3}));
  EXPECT_EQ(interno::url_binance("https://x/data/spot/monthly/klines/", "BTCUSDT", "1h", {2024, 1}),
            "https://x/data/spot/monthly/klines/BTCUSDT/1h/BTCUSDT-1h-2024-01.zip");
}

TEST(BinanceZip, FirstMemberLinesBecomeRows) {
  const int64_t t = 1735689600;  // 2025-01-01 00:00 UTC
  const std::string cabecera =
      "open_time,open,high,low,close,volume,close_time,quote_volume,count,taker_buy_volume,"
      "taker_buy_quote_volume,ignore\n";
  const std::string micro = std::to_string((t + 3600) * 1000000) + ",1.5,2,1,1.75,10,0,0,0,0,0,0\r\n";
  const Filas f = interno::leer_klines(
      pruebas::zip_con({{"a.csv", cabecera + kline(t) + micro}, {"b.csv", kline(t + 7200)}}));
  EXPECT_EQ(f.texto(),
            "1735689600,42283.58000000,42554.57000000,42261.02000000,42475.23000000,1271.68108000\r\n"
            "1735693200,1.5,2,1,1.75,10\r\n");
  // The same open time in microseconds gives the same second.
  const Filas us = interno::leer_klines(pruebas::zip_con({{"a.csv", std::to_string(t) + "123456,1,1,1,1,1\n"}}));
  EXPECT_EQ(us.primera(), t);
}

TEST(BinanceZip, DamagedArchivesRaise) {
  std::string grande;
  for (int i = 0; i < 200; ++i) grande += kline(1704067200 + i * 3600, std::to_string(i * 7919 % 1000));
  std::string roto = pruebas::zip_con({{"a.csv", grande}});
  for (size_t i = 80; i < 200; ++i) roto[i] = static_cast<char>(roto[i] ^ 0x5A);
  const std::vector<std::string> malos = {"<Error>NoSuchKey</Error>", roto,
                                          pruebas::zip_con({{"a.csv", kline(1704067200) + "1704070800000,1,2\n"}})};
  for (const std::string& malo : malos) {
    EXPECT_EQ(tipo_error([&] { interno::leer_klines(malo); }), "BadZipFile");
  }
}

namespace {

class BinanceDescarga : public ConFuente {
 protected:
  void SetUp() override {
    ConFuente::SetUp();
    apuntar("binance_archivo", "/data/spot/monthly/klines/");
    ruta_ = rutas::MERCADOS() / "cripto_BTCUSDT.csv";
    const year_month_day hoy = interno::hoy_local();
    actual_ = {static_cast<int>(hoy.year()), static_cast<int>(static_cast<unsigned>(hoy.month()))};
  }
  // A run of `n` months: the file's last row lies in the first of them.
  Mes empezar(int n) {
    const Mes primero = mas(actual_, -(n - 1));
    Filas f;
    f.poner(utc(primero, 1, 0), {utc(primero, 1, 0), 9, 9, 9, 9, 9});
    descargar::guardar(ruta_, f);
    return primero;
  }
  void servir(Mes m, std::vector<RespuestaFalsa> r) {
    fuente_.responder("/data/spot/monthly/klines/BTCUSDT/1h/BTCUSDT-1h-" + interno::texto_mes(m) + ".zip", r);
  }
  // Month k of the run answers with one candle on its first day at hour 0.
  void servir_bien(Mes m) { servir(m, {con(200, zip_mes(m, kline(utc(m))))}); }

  descargar::Resultado correr(std::function<void(size_t)> al_avisar = {}) {
    return descargar::binance("BTCUSDT", "1h", 2, [&](const std::string& l) {
      lineas_.push_back(l);
      if (al_avisar) al_avisar(lineas_.size());
    });
  }
  size_t en_disco() const { return descargar::_leer(ruta_).size(); }

  fs::path ruta_;
  Mes actual_;
  std::vector<std::string> lineas_;
};

}  // namespace

TEST_F(BinanceDescarga, UnansweredFifthMonthSavesTheFourBefore) {
  const Mes primero = empezar(12);
  for (int k = 0; k < 12; ++k) servir_bien(mas(primero, k));
  servir(mas(primero, 4), {con(503)});
  EXPECT_EQ(correr(), descargar::Resultado(false));
  ASSERT_EQ(lineas_.size(), 5u);
  EXPECT_EQ(lineas_[2], "BTCUSDT 1h · " + interno::texto_mes(mas(primero, 2)) + " · 3 de 12 meses");
  const Filas f = descargar::_leer(ruta_);
  EXPECT_EQ(f.size(), 4u);
  // The first month's archive row replaced the file's own row at the same time.
  EXPECT_EQ(f.campos(utc(primero))[5], "1271.68108000");
}

TEST_F(BinanceDescarga, SavesAfterEveryTwelfthMonthThatHadAnArchive) {
  for (bool falta_el_12 : {false, true}) {
    SCOPED_TRACE(falta_el_12);
    lineas_.clear();
    const Mes primero = empezar(24);
    for (int k = 0; k < 24; ++k) servir_bien(mas(primero, k));
    if (falta_el_12) servir(mas(primero, 11), {con(404)});
    size_t al_13 = 0;
    EXPECT_EQ(correr([&](size_t n) {
                if (n == 13) al_13 = en_disco();
              }),
              descargar::Resultado(true));
    EXPECT_EQ(al_13, falta_el_12 ? 1u : 12u);
    EXPECT_EQ(en_disco(), falta_el_12 ? 23u : 24u);
  }
}

TEST_F(BinanceDescarga, DamagedFourthMonthRaisesAfterSavingTheThreeBefore) {
  const Mes primero = empezar(6);
  for (int k = 0; k < 6; ++k) servir_bien(mas(primero, k));
  servir(mas(primero, 3), {con(200, "no es un zip")});
  EXPECT_EQ(tipo_error([&] { correr(); }), "BadZipFile");
  EXPECT_EQ(en_disco(), 3u);
}

TEST_F(BinanceDescarga, UnknownPairGivesNoDataAndNoFile) {
  EXPECT_EQ(descargar::binance("NOEXISTE", "5m", 1, [](const std::string&) {}),
            descargar::Resultado(std::string(descargar::SIN_DATOS)));
  EXPECT_FALSE(fs::exists(rutas::MINUTOS() / "cripto_NOEXISTE_5m.csv"));
  EXPECT_EQ(fuente_.peticiones().front().ruta.rfind("/data/spot/monthly/klines/NOEXISTE/5m/NOEXISTE-5m-", 0), 0u);
}

// A month whose archive arrives cut short (fewer bytes than its
// Content-Length) is fetched again, as a failed attempt is.
TEST_F(BinanceDescarga, ArchiveCutShortIsFetchedAgain) {
  const Mes primero = empezar(3);
  for (int k = 0; k < 3; ++k) servir_bien(mas(primero, k));
  const Mes m = mas(primero, 1);
  RespuestaFalsa cortada = con(200, zip_mes(m, kline(utc(m))));
  cortada.longitud = cortada.cuerpo.size() + 500;
  servir(m, {cortada, con(200, zip_mes(m, kline(utc(m))))});
  EXPECT_EQ(correr(), descargar::Resultado(true));
  EXPECT_EQ(en_disco(), 3u);
}

TEST_F(BinanceDescarga, ASourceThatRefusesEveryConnectionSaysSo) {
  pruebas::poner_fuentes(
      {{"binance_archivo", "http://127.0.0.1:" + std::to_string(pruebas::puerto_cerrado()) + "/data/spot/monthly/klines/"}});
  EXPECT_EQ(correr(), descargar::Resultado(std::string("Sin conexión a internet: no se pudo llegar a 127.0.0.1")));
}

// A damaged archive reaches the status file as what Binance answered, in
// words, with the month and its address.
TEST_F(BinanceDescarga, ADamagedArchiveIsToldInWordsByTheTask) {
  const Mes primero = empezar(2);
  servir_bien(primero);
  servir(mas(primero, 1), {con(200, "<html>no es un zip</html>")});
  ASSERT_EQ(descargar::tarea({"binance:cripto:BTCUSDT:1h"}), 0);
  const std::string mes = interno::texto_mes(mas(primero, 1));
  const comun::Json e = comun::loads(pruebas::leer(descargar::ESTADO()));
  EXPECT_EQ(e["errores"], comun::Json::array({"BTCUSDT 1h: Binance respondió con un archivo dañado: no es un ZIP (" + mes +
                                       ": " + fuente_.base() + "/data/spot/monthly/klines/BTCUSDT/1h/BTCUSDT-1h-" + mes +
                                       ".zip)"}));
}
