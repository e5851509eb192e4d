#include <gtest/gtest.h>

#include <cmath>

#include "motor/motor.hpp"
#include "motor/tests/velas_prueba.hpp"
#include "pruebas/pruebas.hpp"

namespace {

using velas_prueba::ENERO_2024;
using velas_prueba::filas;
constexpr int64_t NS = 1000000000;

class Leer : public testing::Test {
 protected:
  pruebas::CarpetaTemporal carpeta;
  motor::TablaPtr leer(const std::string& contenido) {
    auto ruta = carpeta.ruta() / "x.csv";
    pruebas::escribir(ruta, contenido);
    return motor::_leer(ruta);
  }
};

TEST_F(Leer, OrdenaQuitaRepetidosYRellenaHuecos) {
  auto d = leer(
      "\xEF\xBB\xBF"
      "1704070800,2,3,1,2.5,10\r\n"
      "\r\n"
      "1704067200, 1.5 ,2,1,1.8\n"
      "1704070800,9,9,9,9,9\n"
      "1704074400.5,+3,4,2,3.5e0,NA\n"
      "   \n"
      "1704067200,7,7,7,7,7");
  ASSERT_EQ(d->filas(), 3u);
  EXPECT_EQ(d->t, (std::vector<int64_t>{ENERO_2024 * NS, (ENERO_2024 + 3600) * NS, (ENERO_2024 + 7200) * NS + NS / 2}));
  EXPECT_EQ(d->open, (std::vector<double>{1.5, 2, 3}));
  EXPECT_EQ(d->high, (std::vector<double>{2, 3, 4}));
  EXPECT_EQ(d->close, (std::vector<double>{1.8, 2.5, 3.5}));
  EXPECT_TRUE(std::isnan(d->volume[0]));  // short line
  EXPECT_EQ(d->volume[1], 10);            // the first of the repeated time
  EXPECT_TRUE(std::isnan(d->volume[2]));  // "NA"
  EXPECT_TRUE(d->con_volumen);
}

TEST_F(Leer, ArchivosIlegibles) {
  const char* casos[] = {
      "t,open,high,low,close,volume\n1704067200,1,2,1,1,1\n",  // header line
      "1704067200,1,2,1,1,1,7\n",                              // seven fields
      "1704067200,1,2,1,1,1,\n",                               // trailing comma: seven fields
      "1704067200,1,inf,1,1,1\n",                              // not finite
      "1704067200,1,2,1,1e999,1\n",                            // overflows to infinity
      "1704067200,1,2,1,1,Infinity\n",
      ",1,2,1,1,1\n",                                          // missing time
      "NaN,1,2,1,1,1\n",
      "1704067200,1,2,uno,1,1\n",
      "1704067200,1 2,2,1,1,1\n",
      "99999999999,1,2,1,1,1\n",                               // past the last representable time
      // Times more than 292 years apart would overflow the resampling: the
      // years 1900 to 2149 are the ones read.
      "-2208988801,1,2,1,1,1\n",
      "5680281600,1,2,1,1,1\n",
      "-5000000000.5,1,2,1,1,1\n1704067200,1,2,1,1,1\n",
      "",
      "\n\n  \n",
  };
  for (const char* c : casos) EXPECT_THROW(leer(c), comun::ErrorPy) << '"' << c << '"';
  EXPECT_THROW(motor::_leer(carpeta.ruta() / "falta.csv"), comun::ErrorPy);
}

TEST_F(Leer, LosExtremosDelRangoSeRemuestreanBien) {
  auto d = leer("-2208988800,1,2,1,1,1\n5680281599,1,2,1,1,1\n");
  ASSERT_EQ(d->filas(), 2u);
  const motor::Tabla r = motor::remuestrear(*d, motor::largo_regla("1h"));
  EXPECT_EQ(r.t, (std::vector<std::int64_t>{-2208988800LL * 1000000000, 5680278000LL * 1000000000}));
}

TEST_F(Leer, DescendenteYRepetidos) {
  std::string s;
  for (int i = 499; i >= 0; --i) s += velas_prueba::fila(ENERO_2024 + (i % 350) * 60, static_cast<size_t>(i));
  auto d = leer(s);
  ASSERT_EQ(d->filas(), 350u);
  for (size_t i = 1; i < d->filas(); ++i) ASSERT_LT(d->t[i - 1], d->t[i]);
  // Time 0 appears for rows 0 and 350; sorting is stable, so the file's first (row 350) stays.
  EXPECT_EQ(d->open[0], leer(velas_prueba::fila(ENERO_2024, 350))->open[0]);
}

}  // namespace
