// A strategy's daily series and its cache file, with a scripted backtest in
// place of the strategy loader; and the real loader's error for an id that is
// nowhere.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>

#include "cartera/cartera.hpp"
#include "generador/generador.hpp"
#include "pruebas/mercados.hpp"
#include "pruebas/pruebas.hpp"
#include "robustez/robustez.hpp"
#include "rutas/rutas.hpp"

namespace {

namespace fs = std::filesystem;
using cartera::Cierre;
using cartera::Json;
using pruebas::utc;

// A loader that gives every id the same genome key and cut times unless
// told otherwise, and counts its backtests.
struct Guion {
  std::string clave = "{\"fam\": \"ema\"}";
  std::int64_t inicio = utc(2024, 1, 1), corte = utc(2024, 1, 8), reserva = utc(2024, 1, 15);
  std::vector<Cierre> ops;
  int backtests = 0;

  cartera::CargarFuente cargador() {
    return [this](const std::string&) {
      cartera::FuenteSerie f;
      f.clave = clave;
      f.inicio = inicio;
      f.corte = corte;
      f.reserva = reserva;
      f.correr = [this] {
        ++backtests;
        return ops;
      };
      return f;
    };
  }
};

Json cache() { return comun::loads(pruebas::leer(cartera::CACHE())); }

std::vector<std::string> claves(const Json& o) {
  std::vector<std::string> r;
  for (const auto& [k, v] : o.items()) r.push_back(k);
  return r;
}

struct Series : ::testing::Test {
  pruebas::DatosTemporales datos;
  Guion g;
};

// 2024-01-01 is a Monday; the stretch runs to Monday 2024-01-15.
TEST_F(Series, DiasConOperacionesCompuestosYFinesDeSemana) {
  g.ops = {{utc(2024, 1, 3, 10), 0.10}, {utc(2024, 1, 13, 9), 0.02}, {utc(2024, 1, 3, 22), -0.05},
           {utc(2024, 1, 9, 15), -1.5}};
  const auto [s, corte] = cartera::serie("G00001", g.cargador());
  EXPECT_EQ(corte, "2024-01-08");

  std::vector<std::string> fechas;
  for (auto d : s.dias) fechas.push_back(cartera::texto_fecha(d));
  const std::vector<std::string> esperadas = {"2024-01-01", "2024-01-02", "2024-01-03", "2024-01-04", "2024-01-05",
                                              "2024-01-08", "2024-01-09", "2024-01-10", "2024-01-11", "2024-01-12",
                                              "2024-01-13", "2024-01-15"};
  EXPECT_EQ(fechas, esperadas) << "Saturday the 13th joins the index between Friday and Monday";
  ASSERT_EQ(s.valores.size(), esperadas.size());
  EXPECT_NEAR(s.valores[2], 1.10 * 0.95 - 1, 1e-15);
  EXPECT_NEAR(s.valores[6], -0.99, 1e-15) << "a loss beyond the capital counts as -99 %";
  EXPECT_NEAR(s.valores[10], 0.02, 1e-15);
  for (std::size_t i : {0, 1, 3, 4, 5, 7, 8, 9, 11}) EXPECT_EQ(s.valores[i], 0.0) << fechas[i];

  const Json c = cache();
  const std::string clave = "G00001|{\"fam\": \"ema\"}|" + std::to_string(g.inicio) + "|" + std::to_string(g.reserva);
  ASSERT_EQ(claves(c), std::vector<std::string>{clave});
  const Json& e = c[clave];
  EXPECT_EQ(claves(e), (std::vector<std::string>{"desde", "hasta", "dias", "corte"}));
  EXPECT_EQ(e["desde"], "2024-01-01");
  EXPECT_EQ(e["hasta"], "2024-01-15");
  EXPECT_EQ(e["corte"], "2024-01-08");
  EXPECT_EQ(claves(e["dias"]), (std::vector<std::string>{"2024-01-03", "2024-01-13", "2024-01-09"}));
  EXPECT_EQ(e["dias"]["2024-01-03"].get<double>(), std::log(1.10) + std::log(1.0 - 0.05));
  EXPECT_EQ(e["dias"]["2024-01-09"].get<double>(), std::log(1.0 - 0.99));
}

TEST_F(Series, SinOperacionesYFechasAntesDe1970) {
  g.inicio = -3 * pruebas::DIA - 1;  // Sunday 1969-12-28, one ns before Monday
  g.corte = -1;
  g.reserva = pruebas::DIA;  // Friday 1970-01-02
  const auto [s, corte] = cartera::serie("G00001", g.cargador());
  EXPECT_EQ(corte, "1969-12-31");
  ASSERT_EQ(s.dias.size(), 5u);
  EXPECT_EQ(cartera::texto_fecha(s.dias.front()), "1969-12-29");
  for (double v : s.valores) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(cache().begin()->at("dias"), Json::object());
  EXPECT_EQ(cache().begin()->at("desde"), "1969-12-28");

  g.ops = {{-1, 0.01}};  // the last ns of 1969-12-31
  g.clave = "otra";
  const auto [s2, c2] = cartera::serie("G00001", g.cargador());
  EXPECT_EQ(cartera::texto_fecha(s2.dias[2]), "1969-12-31");
  EXPECT_NEAR(s2.valores[2], 0.01, 1e-15);
}

// One entry per id; "G10000|" is not a prefix of "G100000|"; a new genome key
// or new cut times replace the id's entry; a hit neither backtests nor writes.
TEST_F(Series, UnaEntradaPorIdYAciertosSinEscribir) {
  cartera::serie("G10000", g.cargador());
  cartera::serie("G100000", g.cargador());
  EXPECT_EQ(cache().size(), 2u);
  EXPECT_EQ(g.backtests, 2);

  struct stat antes {};
  ASSERT_EQ(stat(cartera::CACHE().c_str(), &antes), 0);
  const std::string bytes = pruebas::leer(cartera::CACHE());
  cartera::serie("G10000", g.cargador());
  cartera::serie("G100000", g.cargador());
  EXPECT_EQ(g.backtests, 2);
  struct stat despues {};
  ASSERT_EQ(stat(cartera::CACHE().c_str(), &despues), 0);
  EXPECT_EQ(despues.st_ino, antes.st_ino) << "the file was not replaced";
  EXPECT_EQ(pruebas::leer(cartera::CACHE()), bytes);

  g.clave = "genoma editado";
  cartera::serie("G10000", g.cargador());
  g.clave = "{\"fam\": \"ema\"}";
  g.reserva += pruebas::DIA;
  cartera::serie("G100000", g.cargador());
  EXPECT_EQ(g.backtests, 4);
  const auto ks = claves(cache());
  ASSERT_EQ(ks.size(), 2u);
  EXPECT_TRUE(ks[0].starts_with("G10000|genoma editado|")) << ks[0];
  EXPECT_TRUE(ks[1].starts_with("G100000|{")) << ks[1];
  EXPECT_TRUE(ks[1].ends_with(std::to_string(g.reserva))) << ks[1];
}

// A cache that cannot be read, or an entry that is not whole, is computed
// again; the file then holds the new entry.
TEST_F(Series, CacheIlegibleOEntradaRotaSeRehacen) {
  fs::create_directories(cartera::CARPETA());
  pruebas::escribir(cartera::CACHE(), "{\"G00002|x|1|2\": {\"desde\": ");
  g.ops = {{utc(2024, 1, 2, 12), 0.05}};
  cartera::serie("G00001", g.cargador());
  EXPECT_EQ(g.backtests, 1);
  Json c = cache();
  ASSERT_EQ(c.size(), 1u);
  const std::string clave = c.begin().key();

  c[clave]["dias"] = "roto";
  generador::escribir(cartera::CACHE(), c);
  const auto [s, corte] = cartera::serie("G00001", g.cargador());
  EXPECT_EQ(g.backtests, 2);
  EXPECT_NEAR(s.valores[1], 0.05, 1e-15);
  EXPECT_EQ(cache()[clave]["dias"].size(), 1u);
}

// The loader's error and a backtest's error reach the caller, and the cache
// keeps what it held.
TEST_F(Series, ErroresDelCargadorYDelBacktest) {
  try {
    cartera::serie("G00042");
    FAIL() << "no error";
  } catch (const robustez::EstrategiaNoEncontrada& e) {
    EXPECT_STREQ(e.what(), "No encuentro G00042");
  }
  cartera::serie("G00001", g.cargador());
  const std::string bytes = pruebas::leer(cartera::CACHE());
  g.clave = "otra";
  auto falla = [this](const std::string& id) {
    auto f = g.cargador()(id);
    f.correr = []() -> std::vector<Cierre> { throw comun::ValueError("sin datos"); };
    return f;
  };
  EXPECT_THROW(cartera::serie("G00001", falla), comun::ErrorPy);
  EXPECT_EQ(pruebas::leer(cartera::CACHE()), bytes);
}

}  // namespace
