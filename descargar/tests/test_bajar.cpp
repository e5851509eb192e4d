// Fetching from a source: outcomes, retries and waits, redirects, limits,
// the request header, TLS trust and the loopback guard, against stand-in
// sources on 127.0.0.1.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <mutex>

#include "descargar/descargar.hpp"
#include "pruebas/pruebas.hpp"

using descargar::Json;
using pruebas::FuenteFalsa;
using pruebas::RespuestaFalsa;

namespace {

// A fresh data folder and a recorder in place of the waits.
class DescargaBajar : public ::testing::Test {
 protected:
  void SetUp() override {
    descargar::instalar_dormir([this](double s) {
      std::lock_guard<std::mutex> l(cerrojo_);
      esperas_.push_back(s);
    });
  }
  void TearDown() override { descargar::instalar_dormir({}); }
  std::vector<double> esperas() {
    std::lock_guard<std::mutex> l(cerrojo_);
    return esperas_;
  }
  void olvidar_esperas() {
    std::lock_guard<std::mutex> l(cerrojo_);
    esperas_.clear();
  }

  pruebas::DatosTemporales datos_;

 private:
  std::mutex cerrojo_;
  std::vector<double> esperas_;
};

RespuestaFalsa estado(int e, std::string cuerpo = "") {
  RespuestaFalsa r;
  r.estado = e;
  r.cuerpo = std::move(cuerpo);
  return r;
}

RespuestaFalsa redirige(const std::string& a) {
  RespuestaFalsa r = estado(302);
  r.cabeceras = {{"Location", a}};
  return r;
}

}  // namespace

TEST_F(DescargaBajar, OutcomesRetriesAndWaits) {
  struct Caso {
    const char* nombre;
    std::vector<RespuestaFalsa> respuestas;
    int intentos, espera, tiempo;
    std::optional<std::string> resultado;
    std::vector<double> esperas;
    size_t peticiones;
  };
  const std::vector<Caso> casos = {
      {"404 at once", {estado(404, "no")}, 4, 4, 60, "", {}, 1},
      {"three 503", {estado(503)}, 3, 3, 40, std::nullopt, {3, 6, 9}, 3},
      {"500 then 200", {estado(500), estado(200, "velas")}, 3, 3, 40, "velas", {3}, 2},
      {"429 and 403 are failures too", {estado(429), estado(403), estado(200, "x")}, 4, 4, 60, "x", {4, 8}, 3},
      {"empty 200", {estado(200)}, 4, 4, 60, "", {}, 1},
      {"204", {estado(204)}, 4, 4, 60, "", {}, 1},
      {"no attempt", {estado(200, "x")}, 0, 4, 60, std::nullopt, {}, 0},
      {"redirect to another path", {redirige("/otra")}, 4, 4, 60, "destino", {}, 2},
      {"304 is a failure", {estado(304)}, 2, 1, 15, std::nullopt, {1, 2}, 2},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    FuenteFalsa f;
    f.responder("/a", c.respuestas);
    f.responder("/otra", {estado(200, "destino")});
    olvidar_esperas();
    EXPECT_EQ(descargar::bajar(f.base() + "/a", c.intentos, c.espera, c.tiempo), c.resultado);
    EXPECT_EQ(esperas(), c.esperas);
    EXPECT_EQ(f.peticiones().size(), c.peticiones);
  }
}

TEST_F(DescargaBajar, BrokenOrForbiddenAnswersThrowWithoutWaiting) {
  RespuestaFalsa cortada = estado(200, "abc");
  cortada.longitud = 1000;
  RespuestaFalsa anunciada = estado(200, "");
  anunciada.longitud = (size_t{64} << 20) + 1;
  RespuestaFalsa troceada = estado(200, std::string(1 << 20, 'x'));
  troceada.trozos = 65;
  struct Caso {
    const char* nombre;
    RespuestaFalsa respuesta;
    std::string tipo;
  };
  const std::vector<Caso> casos = {
      {"body cut under a larger length", cortada, "IncompleteRead"},
      {"length over 64 MiB", anunciada, "ValueError"},
      {"chunked body over 64 MiB", troceada, "ValueError"},
      {"redirect to a file", redirige("file:///etc/passwd"), "ValueError"},
      {"redirect to ftp", redirige("ftp://127.0.0.1/x"), "ValueError"},
      {"redirect to plain http outside", redirige("http://fuente.example/x"), "ValueError"},
      {"endless redirects", redirige("/a"), "ValueError"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    FuenteFalsa f;
    f.responder("/a", {c.respuesta});
    try {
      descargar::bajar(f.base() + "/a", 3, 3, 40);
      ADD_FAILURE() << "no error";
    } catch (const comun::ErrorPy& e) {
      EXPECT_EQ(e.tipo(), c.tipo) << e.what();
    }
    EXPECT_TRUE(esperas().empty());
  }
}

TEST_F(DescargaBajar, RefusedConnectionAndSilentServerAreRetried) {
  EXPECT_EQ(descargar::bajar("http://127.0.0.1:" + std::to_string(pruebas::puerto_cerrado()) + "/x", 2, 1, 5),
            std::nullopt);
  EXPECT_EQ(esperas(), (std::vector<double>{1, 2}));

  olvidar_esperas();
  FuenteFalsa f;
  RespuestaFalsa lenta = estado(200, "tarde");
  lenta.retraso = 3;
  f.responder("/lenta", {lenta});
  EXPECT_EQ(descargar::bajar(f.base() + "/lenta", 1, 4, 1), std::nullopt);
  EXPECT_EQ(esperas(), std::vector<double>{4});
}

TEST_F(DescargaBajar, SendsOnlyTheUserAgentAndNoCompression) {
  FuenteFalsa f;
  f.responder("/v8/finance/chart/^GSPC", {estado(200, "{}")});
  EXPECT_EQ(descargar::bajar(f.base() + "/v8/finance/chart/%5EGSPC?interval=5m&range=60d"), "{}");
  auto ps = f.peticiones();
  ASSERT_EQ(ps.size(), 1u);
  EXPECT_EQ(ps[0].metodo, "GET");
  EXPECT_EQ(ps[0].ruta, "/v8/finance/chart/^GSPC");
  EXPECT_EQ(ps[0].destino, "/v8/finance/chart/%5EGSPC?interval=5m&range=60d");
  EXPECT_EQ(ps[0].consulta, "interval=5m&range=60d");
  EXPECT_EQ(ps[0].cabecera("user-agent"), "Mozilla/5.0 (Trivela)");
  EXPECT_EQ(ps[0].cabecera("Accept-Encoding"), std::nullopt);
  EXPECT_EQ(ps[0].cabecera("Cookie"), std::nullopt);
}

TEST_F(DescargaBajar, HttpsTrustsTheConfiguredCaOnly) {
  FuenteFalsa f(true);
  f.responder("/datafeed/x", {estado(200, "cifrado")});
  const std::string url = f.base() + "/datafeed/x";
  // The system store does not know the test CA: the certificate is refused.
  EXPECT_EQ(descargar::bajar(url, 1, 4, 10), std::nullopt);
  // An unreadable CA file falls back to the system store, never to no checks.
  pruebas::poner_fuentes({{"ca", (datos_.ruta() / "no_existe.pem").string()}});
  EXPECT_EQ(descargar::bajar(url, 1, 4, 10), std::nullopt);
  pruebas::poner_fuentes({{"ca", f.ca().string()}});
  EXPECT_EQ(descargar::bajar(url, 1, 4, 10), "cifrado");
  EXPECT_EQ(descargar::bajar("https://localhost:" + std::to_string(f.puerto()) + "/datafeed/x", 1, 4, 10), "cifrado");
  EXPECT_EQ(esperas(), (std::vector<double>{4, 4}));
}

TEST_F(DescargaBajar, AddressesThatMustNotBeFetchedThrowBeforeConnecting) {
  ASSERT_STREQ(getenv("TRIVELA_SOLO_LOCAL"), "1");  // set for every test by CTest
  for (const char* url :
       {"https://datafeed.dukascopy.com/datafeed/EURUSD/2016/00/BID_candles_hour_1.bi5", "https://10.0.0.1/x",
        "http://fuente.example/x", "ftp://127.0.0.1/x", "file:///etc/passwd", "no es una dirección", ""}) {
    SCOPED_TRACE(url);
    EXPECT_THROW(descargar::bajar(url), comun::ErrorPy);
  }
  EXPECT_TRUE(esperas().empty());
}

TEST_F(DescargaBajar, SourceAddressesFromTheSettings) {
  EXPECT_EQ(descargar::base("duka"), "https://datafeed.dukascopy.com/datafeed/");
  EXPECT_EQ(descargar::base("binance_archivo"), "https://data.binance.vision/data/spot/monthly/klines/");
  EXPECT_EQ(descargar::base("binance_api"), "https://api.binance.com");
  EXPECT_EQ(descargar::base("yahoo_grafico"), "https://query1.finance.yahoo.com");
  EXPECT_EQ(descargar::base("yahoo_busqueda"), "https://query2.finance.yahoo.com");
  EXPECT_THROW(descargar::base("otra"), comun::ErrorPy);

  pruebas::poner_fuentes({{"duka", "http://127.0.0.1:9/datafeed/"},
                          {"yahoo_grafico", "https://espejo.example"},
                          {"binance_api", "http://api.binance.com"},
                          {"binance_archivo", 5},
                          {"yahoo_busqueda", "ftp://127.0.0.1/"}});
  EXPECT_EQ(descargar::base("duka"), "http://127.0.0.1:9/datafeed/");
  EXPECT_EQ(descargar::base("yahoo_grafico"), "https://espejo.example");
  for (const char* mala : {"binance_api", "binance_archivo", "yahoo_busqueda"}) {
    SCOPED_TRACE(mala);
    EXPECT_THROW(descargar::base(mala), comun::ErrorPy);
  }
}
