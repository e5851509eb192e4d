// Dukascopy histories: the pieces a candle file still lacks, the decoding of
// the feed's compressed records, and the batch downloader against a stand-in
// feed on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

#include "descargar/descargar.hpp"
#include "descargar/interno.hpp"
#include "descargar/tests/con_fuente.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

using descargar::Filas;
using descargar::Trozo;
using pruebas::RespuestaFalsa;
namespace interno = descargar::interno;
namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

constexpr year_month_day HOY{year{2026}, month{12}, day{14}};
const std::string BASE = "https://feed.example/datafeed/";

// One feed record, big-endian: time, open, close, low, high, volume.
std::string registro(int32_t t, int32_t o, int32_t c, int32_t l, int32_t h, float v) {
  std::string r;
  uint32_t vb;
  std::memcpy(&vb, &v, 4);
  for (uint32_t x : {static_cast<uint32_t>(t), static_cast<uint32_t>(o), static_cast<uint32_t>(c),
                     static_cast<uint32_t>(l), static_cast<uint32_t>(h), vb})
    for (int s = 24; s >= 0; s -= 8) r += static_cast<char>((x >> s) & 0xFF);
  return r;
}

// A file's rows: one candle at each given time.
Filas filas_en(std::initializer_list<int64_t> tiempos) {
  Filas f;
  for (int64_t t : tiempos) f.poner(t, {t, 1, 1, 1, 1, 1});
  return f;
}

std::vector<std::string> claves(const std::vector<Trozo>& trozos) {
  std::vector<std::string> c;
  for (const Trozo& t : trozos) c.push_back(t.clave);
  return c;
}

}  // namespace

// ---------------------------------------------------------------------------
// Which pieces a file lacks.

TEST(DukaTrozos, HourlyWithoutFileAsksEveryMonthSince2016) {
  const auto trozos = interno::trozos_horas("EURUSD", BASE, Filas{}, {}, HOY);
  ASSERT_EQ(trozos.size(), 132u);
  EXPECT_EQ(trozos.front().clave, "2016-01");
  EXPECT_EQ(trozos.front().url, BASE + "EURUSD/2016/00/BID_candles_hour_1.bi5");
  EXPECT_EQ(trozos.back().clave, "2026-12");
  const auto dic = std::find_if(trozos.begin(), trozos.end(), [](const Trozo& t) { return t.clave == "2020-12"; });
  ASSERT_NE(dic, trozos.end());
  EXPECT_EQ(dic->url, BASE + "EURUSD/2020/11/BID_candles_hour_1.bi5");
  EXPECT_EQ(dic->inicio, 1606780800);
}

TEST(DukaTrozos, HourlyAsksGapsLastMonthAndCurrentLessEmptyOnes) {
  // One row in every month from 2016-01 to the middle of 2026-11, but none in 2019-05.
  Filas filas;
  for (auto m : descargar::meses({2016, 1}, {2026, 11})) {
    if (m.ano == 2019 && m.mes == 5) continue;
    const int64_t t = utc(m.ano, static_cast<unsigned>(m.mes), 15, 10);
    filas.poner(t, {t, 1, 1, 1, 1, 1});
  }
  EXPECT_EQ(claves(interno::trozos_horas("XAUUSD", BASE, filas, {}, HOY)),
            (std::vector<std::string>{"2019-05", "2026-11", "2026-12"}));
  // The empty list wins over the month of the last row, never over the current month.
  EXPECT_EQ(claves(interno::trozos_horas("XAUUSD", BASE, filas, {"2019-05", "2026-11", "2026-12"}, HOY)),
            (std::vector<std::string>{"2026-12"}));
}

TEST(DukaTrozos, MinuteWalkOverWeekdaysOrEveryDayForCripto) {
  const auto laborables = interno::trozos_minutos("EURUSD", "forex", 2, BASE, Filas{}, {}, HOY);
  ASSERT_EQ(laborables.size(), 520u);
  EXPECT_EQ(laborables.front().clave, "2024-12-16");  // 2024-12-14 is a Saturday
  EXPECT_EQ(laborables.back().clave, "2026-12-11");   // today is never asked for
  for (const Trozo& t : laborables) {
    const weekday w{sys_days{interno::dia_utc(t.inicio)}};
    EXPECT_LE(w.iso_encoding(), 5u) << t.clave;
  }
  const auto lunes = std::find_if(laborables.begin(), laborables.end(),
                                  [](const Trozo& t) { return t.clave == "2026-01-05"; });
  ASSERT_NE(lunes, laborables.end());
  EXPECT_EQ(lunes->url, BASE + "EURUSD/2026/00/05/BID_candles_min_1.bi5");
  EXPECT_EQ(lunes->inicio, 1767571200);

  const auto cripto = interno::trozos_minutos("BTCUSD", "cripto", 2, BASE, Filas{}, {}, HOY);
  EXPECT_EQ(cripto.size(), 730u);
  EXPECT_EQ(cripto.front().clave, "2024-12-14");
  EXPECT_EQ(interno::trozos_minutos("EURUSD", "forex", 0.5, BASE, Filas{}, {}, HOY).front().clave, "2026-06-15");
  EXPECT_TRUE(interno::trozos_minutos("EURUSD", "forex", 0, BASE, Filas{}, {}, HOY).empty());
  for (double malo : {std::nan(""), double(INFINITY), 1e300})
    EXPECT_THROW(interno::trozos_minutos("EURUSD", "forex", malo, BASE, Filas{}, {}, HOY), comun::ErrorPy);
}

TEST(DukaTrozos, MinuteWalkAsksTheLastDayWithRowsAgain) {
  const Filas filas = filas_en({utc(2026, 12, 9, 5), utc(2026, 12, 10, 5), utc(2026, 12, 10, 6)});
  EXPECT_EQ(claves(interno::trozos_minutos("EURUSD", "forex", 7.5 / 365, BASE, filas, {"2026-12-08"}, HOY)),
            (std::vector<std::string>{"2026-12-07", "2026-12-10", "2026-12-11"}));
}

// ---------------------------------------------------------------------------
// Decoding a piece.

TEST(DukaDecodificar, RecordsBecomeRowsOfTheFile) {
  const int64_t s = 1451606400;
  std::string datos = registro(3600, 11, 12, 10, 13, 12.5f) + registro(7200, 1, 1, 1, 1, 0.0f) +
                      registro(10800, 108345, 108360, 108301, 108390, 0.004f) + "\x01\x02";
  // Two whole records and a tail: a volume of 0 goes, 0.004 stays as 0.0.
  for (const std::string& cuerpo : {pruebas::comprimir_lzma(datos), pruebas::comprimir_xz(datos)}) {
    const Filas f = interno::decodificar_bi5(cuerpo, s);
    EXPECT_EQ(f.texto(), "1451610000,11,13,10,12,12.5\r\n1451617200,108345,108390,108301,108360,0.0\r\n");
  }
  const Filas vol = interno::decodificar_bi5(pruebas::comprimir_lzma(registro(0, 5, 5, 5, 5, 1234.56f)), 0);
  EXPECT_EQ(vol.texto(), "0,5,5,5,5,1234.56\r\n");
  // 50 bytes: two records, the last 2 bytes ignored.
  EXPECT_EQ(interno::decodificar_bi5(pruebas::comprimir_lzma(datos.substr(0, 48) + "xy"), s).size(), 1u);
}

TEST(DukaDecodificar, BadContentRaisesLzmaError) {
  const std::string bueno = pruebas::comprimir_lzma(registro(0, 1, 1, 1, 1, 1));
  const std::string enorme = pruebas::comprimir_lzma(std::string((size_t{1} << 20) + 24, '\0'));
  for (const std::string& malo : {std::string("no es lzma, es texto"), bueno.substr(0, bueno.size() / 2), enorme}) {
    EXPECT_EQ(tipo_error([&] { interno::decodificar_bi5(malo, 0); }), "LZMAError") << malo.size() << " bytes";
  }
}

// ---------------------------------------------------------------------------
// The batch against a stand-in feed.

namespace {

class DukaLote : public ConFuente {
 protected:
  void SetUp() override {
    ConFuente::SetUp();
    apuntar("duka", "/datafeed/");
    ruta_ = rutas::MERCADOS() / "forex_EURUSD.csv";
  }

  // A piece whose file lies at /datafeed/<clave>; its one record has volume `v`.
  Trozo trozo(const std::string& clave) const {
    return {clave, fuente_.base() + "/datafeed/" + clave, utc(2020, 1, 1)};
  }
  void servir(const std::string& clave, std::vector<RespuestaFalsa> r) { fuente_.responder("/datafeed/" + clave, r); }
  static RespuestaFalsa pieza(int32_t t) { return con(200, pruebas::comprimir_lzma(registro(t, 1, 2, 0, 3, 1.5f))); }

  // Runs the batch, collecting the progress lines.
  int lote(const std::vector<Trozo>& trozos, const descargar::Reloj& reloj = {},
           std::function<void(size_t)> al_avisar = {}) {
    return descargar::_duka_lote(
        ruta_, filas_, trozos,
        [&](const std::string& l) {
          lineas_.push_back(l);
          if (al_avisar) al_avisar(lineas_.size());
        },
        "EURUSD 1 h · meses", reloj);
  }

  fs::path ruta_;
  Filas filas_;
  std::vector<std::string> lineas_;
};

// A clock under which every fetch lasts `paso` seconds: each worker thread
// reads it twice per fetch, and each read on a thread moves it by `paso`.
descargar::Reloj reloj_fijo(double paso) {
  return [paso] {
    thread_local int64_t lecturas = 0;
    return paso * static_cast<double>(lecturas++);
  };
}

}  // namespace

TEST_F(DukaLote, ProgressLinesSlowHintAndRetriedPass) {
  struct Caso {
    double paso;
    std::string lento;
  };
  for (const Caso& c : {Caso{7.5, " · el servidor de Dukascopy va lento hoy"}, Caso{6.0, ""}}) {
    SCOPED_TRACE(c.paso);
    lineas_.clear();
    filas_ = Filas{};
    // Two pieces answer at once; five fail their three attempts and answer in the second pass.
    std::vector<Trozo> trozos;
    for (int i = 0; i < 7; ++i) {
      const std::string clave = "p" + std::to_string(i) + "-" + std::to_string(c.paso);
      trozos.push_back(trozo(clave));
      if (i < 2)
        servir(clave, {pieza(i * 3600)});
      else
        servir(clave, {con(503), con(503), con(503), pieza(i * 3600)});
    }
    EXPECT_EQ(lote(trozos, reloj_fijo(c.paso)), 0);
    std::vector<std::string> esperadas;
    for (int k = 1; k <= 7; ++k)
      esperadas.push_back("EURUSD 1 h · meses · " + std::to_string(k) + " de 7" + c.lento +
                          (k > 2 ? " · reintentando 5" : ""));
    EXPECT_EQ(lineas_, esperadas);
    EXPECT_EQ(descargar::_leer(ruta_).size(), 7u);
  }
}

TEST_F(DukaLote, SavesAfterEveryTwelfthAnsweredPiece) {
  std::vector<Trozo> trozos;
  for (int i = 0; i < 13; ++i) {
    trozos.push_back(trozo("d" + std::to_string(i)));
    servir("d" + std::to_string(i), {pieza(i * 3600)});
  }
  trozos.push_back(trozo("falla"));
  servir("falla", {con(500)});
  size_t en_disco = 99;
  EXPECT_EQ(lote(trozos, {}, [&](size_t n) {
              if (n == 13) en_disco = descargar::_leer(ruta_).size();
            }),
            1);
  EXPECT_EQ(lineas_.size(), 13u);  // a failed piece sends no line
  EXPECT_EQ(en_disco, 12u);
  EXPECT_EQ(descargar::_leer(ruta_).size(), 13u);
}

TEST_F(DukaLote, UndecodableOrCutPiecesCountAsMissingAndTheRestIsSaved) {
  const std::string bueno = pieza(0).cuerpo;
  servir("2016-03", {con(200, bueno.substr(0, bueno.size() - 5))});
  RespuestaFalsa cortada = pieza(0);
  cortada.longitud = cortada.cuerpo.size() + 100;
  servir("2016-04", {cortada});
  std::vector<Trozo> trozos = {trozo("2016-03"), trozo("2016-04")};
  for (int i = 0; i < 3; ++i) {
    const std::string clave = "2016-0" + std::to_string(5 + i);
    trozos.push_back(trozo(clave));
    servir(clave, {pieza(i * 60)});
  }
  testing::internal::CaptureStdout();
  const int faltan = lote(trozos);
  const std::string registro_tarea = testing::internal::GetCapturedStdout();
  EXPECT_EQ(faltan, 2);
  EXPECT_EQ(descargar::_leer(ruta_).size(), 3u);
  EXPECT_EQ(pruebas::leer(fs::path(ruta_.string() + ".vacios")), "[]");
  EXPECT_NE(registro_tarea.find("EURUSD 1 h · meses · 2016-03: no se pudo usar "), std::string::npos) << registro_tarea;
  EXPECT_NE(registro_tarea.find("LZMAError"), std::string::npos) << registro_tarea;
  EXPECT_NE(registro_tarea.find("· 2016-04: "), std::string::npos) << registro_tarea;
  // Each of the three passes tried both pieces again.
  EXPECT_EQ(std::count(registro_tarea.begin(), registro_tarea.end(), '\n'), 6);
}

TEST_F(DukaLote, EmptyPiecesOfClosedPeriodsGoToTheSideFile) {
  const auto hoy = floor<days>(system_clock::now());
  const year_month_day mes{hoy};
  const std::string actual = interno::texto_mes({static_cast<int>(mes.year()), static_cast<int>(unsigned(mes.month()))});
  const std::string ayer = interno::texto_dia(hoy - days{1});
  servir("2016-01", {con(200)});
  servir("2016-03", {pieza(0)});
  const std::vector<Trozo> trozos = {trozo("2016-02"), trozo("2016-01"), trozo(actual), trozo(ayer), trozo("2016-03")};
  EXPECT_EQ(lote(trozos), 0);
  EXPECT_EQ(lineas_.size(), 5u);
  EXPECT_EQ(pruebas::leer(fs::path(ruta_.string() + ".vacios")), R"(["2016-01", "2016-02"])");
}

TEST_F(DukaLote, HourlyHistoryResults) {
  // Two months fail in every pass; every other month has no data.
  servir("EURUSD/2017/04/BID_candles_hour_1.bi5", {con(503)});
  servir("EURUSD/2018/00/BID_candles_hour_1.bi5", {con(503)});
  auto r = descargar::duka_horas("EURUSD", "forex", [](const std::string&) {});
  EXPECT_EQ(r, descargar::Resultado(std::string(
                   "faltan 2 meses (Dukascopy no respondió): vuelve a pulsar «Descargar» y se completan")));
  // An unknown symbol: every month answers 404; no file is made.
  r = descargar::duka_horas("NOEXISTE", "forex", [](const std::string&) {});
  EXPECT_EQ(r, descargar::Resultado(std::string(descargar::SIN_DATOS)));
  EXPECT_FALSE(fs::exists(rutas::MERCADOS() / "forex_NOEXISTE.csv"));
  // No day to ask for: complete, without a request.
  const size_t antes = fuente_.peticiones().size();
  EXPECT_EQ(descargar::duka_minutos("EURUSD", "forex", 0, [](const std::string&) {}), descargar::Resultado(true));
  EXPECT_EQ(fuente_.peticiones().size(), antes);
}

TEST_F(DukaLote, HourlyHistoryFillsTheFile) {
  // The feed has only January 2024 of this market.
  servir("XAUUSD/2024/00/BID_candles_hour_1.bi5", {pieza(3600)});
  std::vector<std::string> lineas;
  auto r = descargar::duka_horas("XAUUSD", "materia", [&](const std::string& l) { lineas.push_back(l); });
  EXPECT_EQ(r, descargar::Resultado(true));
  EXPECT_EQ(pruebas::leer(rutas::MERCADOS() / "materia_XAUUSD.csv"), std::to_string(utc(2024, 1, 1, 1)) + ",1,3,0,2,1.5\r\n");
  ASSERT_FALSE(lineas.empty());
  EXPECT_EQ(lineas.back().rfind("XAUUSD 1 h · meses · " + std::to_string(lineas.size()) + " de ", 0), 0u);
}

TEST_F(DukaLote, NoAnswerAtAllShowsInTheStatusBeforeTheNextPass) {
  std::vector<Trozo> trozos;
  for (int i = 0; i < 3; ++i) {
    const std::string clave = "s" + std::to_string(i);
    trozos.push_back(trozo(clave));
    servir(clave, {con(503), con(503), con(503), pieza(i * 3600)});
  }
  EXPECT_EQ(lote(trozos), 0);
  ASSERT_EQ(lineas_.size(), 4u);
  EXPECT_EQ(lineas_[0], "EURUSD 1 h · meses · 0 de 3 · sin respuesta de la fuente, reintentando (pasada 2 de 3)");
  EXPECT_EQ(lineas_[3], "EURUSD 1 h · meses · 3 de 3 · reintentando 3");
}

// A source that refuses every connection, as a machine without internet
// meets every source: the first answers end the batch, without further passes.
TEST_F(DukaLote, ASourceThatRefusesEveryConnectionEndsTheBatchAtOnce) {
  pruebas::poner_fuentes({{"duka", "http://127.0.0.1:" + std::to_string(pruebas::puerto_cerrado()) + "/datafeed/"}});
  testing::internal::CaptureStdout();
  const descargar::Resultado r = descargar::duka_horas("EURUSD", "forex", [&](const std::string& l) { lineas_.push_back(l); });
  const std::string registro = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r, descargar::Resultado(std::string(
                   "Sin conexión a internet: no se pudo llegar a 127.0.0.1; vuelve a pulsar «Descargar» cuando la haya")));
  EXPECT_TRUE(lineas_.empty());
  EXPECT_NE(registro.find("EURUSD 1 h · meses: Sin conexión a internet"), std::string::npos) << registro;
  EXPECT_FALSE(fs::exists(rutas::MERCADOS() / "forex_EURUSD.csv"));
}

// An address that is not the feed's answers "not found" for every month:
// none of those months is recorded as empty, the reply names the address, and
// once it is mended the history comes.
TEST_F(DukaLote, AWrongAddressRecordsNoEmptyMonthsAndIsNamed) {
  pruebas::poner_fuentes({{"duka", fuente_.base() + "/"}});
  const auto nada = [](const std::string&) {};
  EXPECT_EQ(descargar::duka_horas("XAUUSD", "materia", nada),
            descargar::Resultado("Dukascopy no dio ningún dato en " + fuente_.base() +
                                 "/: su dirección en los ajustes debe acabar en /datafeed/"));
  const fs::path vacios = rutas::MERCADOS() / "materia_XAUUSD.csv.vacios";
  EXPECT_EQ(pruebas::leer(vacios), "[]");
  apuntar("duka", "/datafeed/");
  servir("XAUUSD/2024/00/BID_candles_hour_1.bi5", {pieza(3600)});
  EXPECT_EQ(descargar::duka_horas("XAUUSD", "materia", nada), descargar::Resultado(true));
  EXPECT_EQ(pruebas::leer(rutas::MERCADOS() / "materia_XAUUSD.csv"),
            std::to_string(utc(2024, 1, 1, 1)) + ",1,3,0,2,1.5\r\n");
  // From an address that gave candles, the months without them are recorded.
  EXPECT_EQ(pruebas::leer(vacios).rfind(R"(["2016-01", "2016-02", )", 0), 0u);
}

// A piece answered with something that is not the feed's candles (an error
// page) is missing, and the reply says what came and where, in Spanish.
TEST_F(DukaLote, APieceThatIsNotCandlesIsNamedInTheResult) {
  servir("XAUUSD/2024/00/BID_candles_hour_1.bi5", {pieza(3600)});
  const RespuestaFalsa pagina = con(200, "<html><body>Error</body></html>");
  servir("XAUUSD/2024/01/BID_candles_hour_1.bi5", {pagina, pagina, pagina});
  servir("XAUUSD/2024/02/BID_candles_hour_1.bi5", {con(503), con(503), con(503), con(503), con(503), con(503),
                                                   con(503), con(503), con(503)});
  testing::internal::CaptureStdout();
  const auto r = descargar::duka_horas("XAUUSD", "materia", [](const std::string&) {});
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(r, descargar::Resultado("faltan 2 meses (Dukascopy no respondió en 1 y en 1 respondió con algo que no "
                                    "son sus velas, como en " + fuente_.base() +
                                    "/datafeed/XAUUSD/2024/01/BID_candles_hour_1.bi5): vuelve a pulsar «Descargar» y "
                                    "se completan"));
  // One month alone: "1 mes".
  servir("XAUUSD/2024/01/BID_candles_hour_1.bi5", {pagina, pagina, pagina});
  servir("XAUUSD/2024/02/BID_candles_hour_1.bi5", {pieza(0)});
  testing::internal::CaptureStdout();
  EXPECT_EQ(descargar::duka_horas("XAUUSD", "materia", [](const std::string&) {}),
            descargar::Resultado("faltan 1 mes (Dukascopy respondió con algo que no son sus velas, como en " +
                                 fuente_.base() +
                                 "/datafeed/XAUUSD/2024/01/BID_candles_hour_1.bi5): vuelve a pulsar «Descargar» y se "
                                 "completan"));
  testing::internal::GetCapturedStdout();
}

// A source that takes the connection and never answers: from the first
// time-out on, the status says so and which attempt is under way.
TEST_F(DukaLote, ASourceThatNeverAnswersIsToldFromTheFirstTimeOut) {
  interno::SEGUNDOS_DUKA = 1;
  RespuestaFalsa mudo = pieza(0);
  mudo.retraso = 6;
  servir("2016-01", {mudo, mudo, mudo, pieza(0)});
  EXPECT_EQ(lote({trozo("2016-01")}), 0);
  interno::SEGUNDOS_DUKA = 40;
  ASSERT_EQ(lineas_.size(), 5u);
  EXPECT_EQ(lineas_[0], "EURUSD 1 h · meses · 0 de 1 · la fuente no contesta (2016-01: intento 2 de 3)");
  EXPECT_EQ(lineas_[1], "EURUSD 1 h · meses · 0 de 1 · la fuente no contesta (2016-01: intento 3 de 3)");
  EXPECT_EQ(lineas_[2], "EURUSD 1 h · meses · 0 de 1 · la fuente no contesta (2016-01: sin respuesta tras 3 intentos)");
  EXPECT_EQ(lineas_[3], "EURUSD 1 h · meses · 0 de 1 · sin respuesta de la fuente, reintentando (pasada 2 de 3)");
  EXPECT_EQ(lineas_[4], "EURUSD 1 h · meses · 1 de 1 · reintentando 1");
}
