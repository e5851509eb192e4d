// Number literals, parameter rules and the edge cases of the signal and filter
// texts, as tables.
#include <gtest/gtest.h>

#include <cmath>

#include "generador/generador.hpp"
#include "llevar_metatrader/llevar_metatrader.hpp"

namespace {

using comun::Json;
namespace lm = llevar_metatrader;

TEST(MetatraderLiterales, DobleYEntero) {
  struct Caso {
    Json x;
    const char* doble;
    const char* entero;
  };
  const Caso casos[] = {
      {14, "14.0", "14"},
      {-2, "-2.0", "-2"},
      {1e20, "100000000000000000000.0", "100000000000000000000"},
      {2.5, "2.5", "2"},
      {3.5, "3.5", "4"},
      {-2.5, "-2.5", "-2"},
      {7.49, "7.49", "7"},
      {-0.5, "-0.5", "0"},
      {0.1, "0.1", "0"},
      {0.00005, "5e-05", "0"},
      {0.0001, "0.0001", "0"},
      {1.0 / 3.0, "0.3333333333333333", "0"},
      {-0.0, "0.0", "0"},
      {"12", "12.0", "12"},
      {" 2.5 ", "2.5", "2"},
      {true, "1.0", "1"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(comun::dumps(c.x));
    EXPECT_EQ(lm::f(c.x), c.doble);
    EXPECT_EQ(lm::_i(c.x), c.entero);
  }
  for (const Json& malo : {Json("abc"), Json(""), Json(nullptr), Json::array({1}), Json(NAN), Json("inf")}) {
    SCOPED_TRACE(comun::dumps(malo));
    EXPECT_THROW(lm::f(malo), comun::ErrorPy);
    EXPECT_THROW(lm::_i(malo), comun::ErrorPy);
  }
}

TEST(MetatraderSenal, ParametrosEIndices) {
  struct Caso {
    const char* fam;
    Json p;
    const char* contiene;  // nullptr: the call throws
  };
  const Caso casos[] = {
      {"fib_rebote", {20, 2.9}, "double r = 0.618;"},
      {"fib_ruptura", {20, 3}, "double r = 0.786;"},
      {"fib_ruptura", {20, "1"}, "double r = 0.5;"},
      {"fib_ruptura", {20, 4}, nullptr},
      {"fib_ruptura", {20, -1}, nullptr},
      {"patron", {1}, "PATRON(\"MORNINGSTAR\", i) > 0 : PATRON(\"EVENINGSTAR\", i) < 0;"},
      {"patron", {4.9}, "PATRON(\"PIERCING\", i) > 0 : PATRON(\"DARKCLOUDCOVER\", i) < 0;"},
      {"patron", Json::array(), "PATRON(\"HAMMER\", i) > 0 : PATRON(\"SHOOTINGSTAR\", i) < 0;"},
      {"patron", {5}, nullptr},
      {"pivote", {0.4}, "nv[j] = 0 == 0 ? pv"},
      {"pivote", {1}, "nv[j] = 1 == 0 ? pv"},
      {"kama", {11.5}, "KAMA(C, 12, m);"},
      {"kama", nullptr, "KAMA(C, 0, m);"},
      {"rsi", {14, 30, 99, "basura"}, "SubeSobre(r, 30.0, i) : BajaBajo(r, 100 - 30.0, i);"},
      {"hueco", {1, 2, "x"}, nullptr},
      {"envolvente", {"x"}, nullptr},
      {"rsi", 14, nullptr},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.fam) + " " + comun::dumps(c.p));
    if (!c.contiene) {
      EXPECT_THROW(lm::senal(c.fam, c.p), comun::ErrorPy);
      continue;
    }
    const auto t = lm::senal(c.fam, c.p);
    ASSERT_TRUE(t.has_value());
    EXPECT_NE(t->find(c.contiene), std::string::npos) << *t;
    EXPECT_EQ(t->rfind("   bool A = (lado > 0);\n", 0), 0u);
  }
}

TEST(MetatraderSenal, FamiliaDesconocida) {
  for (const char* fam : {"RSI", "Envolvente", "", "rsi ", "vela"}) EXPECT_FALSE(lm::senal(fam, {14, 30}).has_value()) << fam;
}

TEST(MetatraderSenal, Soportadas) {
  std::vector<std::string> esperadas{"patron"};
  for (const auto& s : generador::SENALES) esperadas.emplace_back(s.clave);
  std::sort(esperadas.begin(), esperadas.end());
  EXPECT_EQ(lm::SOPORTADAS(), esperadas);
  EXPECT_EQ(lm::SOPORTADAS().size(), 54u);
}

TEST(MetatraderFiltro, Condiciones) {
  struct Caso {
    Json z;
    const char* condicion;  // nullptr: the call throws
  };
  const Caso casos[] = {
      {{{"t", "racha"}, {"n", 3}},
       "(i >= 0 && C[i-0] > O[i-0]) && (i >= 1 && C[i-1] > O[i-1]) && (i >= 2 && C[i-2] > O[i-2])"},
      {{{"t", "racha"}, {"n", 2.9}}, "(i >= 0 && C[i-0] > O[i-0]) && (i >= 1 && C[i-1] > O[i-1])"},
      {{{"t", "racha"}, {"n", 0}}, "(i >= 0 && C[i-0] > O[i-0])"},
      {{{"t", "racha"}, {"n", -4}, {"sobre", false}}, "(i >= 0 && C[i-0] < O[i-0])"},
      {{{"t", "tendencia"}, {"n", 50}, {"sobre", false}}, "!(Mayor(C[i], e[i]))"},
      {{{"t", "vela_previa"}, {"sobre", 0}}, "!(i >= 1 && C[i-1] > O[i-1])"},
      {{{"t", "rsi_zona"}, {"n", 14}, {"lim", 60}, {"sobre", false}}, "Menor(x[i], 60.0)"},
      {{{"t", "supertrend_dir"}, {"sobre", false}}, "d[i] < 0"},
      {{{"t", "zona_fib"}, {"n", 5}, {"sobre", false}}, "C[i] <= hi - 0.382 * rg && C[i] >= hi - 0.618 * rg"},
      {{{"t", "dia"}, {"dias", {0, 4}}, {"sobre", false}}, "NYDOW[i] == 0 || NYDOW[i] == 4"},
      {{{"t", "dia"}, {"dias", Json::array()}}, "false"},
      {{{"t", "mes"}}, "false"},
      {{{"t", "hora"}, {"desde", 0}, {"hasta", 2}, {"sobre", false}}, "hs >= 0 && hs < 2"},
      {{{"t", "hora"}, {"desde", 0}}, nullptr},
      {{{"t", "hora"}, {"hasta", 2}}, nullptr},
      {{{"t", "di_dir"}, {"n", "x"}}, nullptr},
      {{{"t", "di_dir"}, {"lim", Json::array()}}, nullptr},
      {{{"t", "cerca_maximo"}, {"pct", "y"}}, nullptr},
      {{{"t", "dia"}, {"dias", {"lunes"}}}, nullptr},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(comun::dumps(c.z));
    if (!c.condicion) {
      EXPECT_THROW(lm::filtro(c.z), comun::ErrorPy);
      continue;
    }
    const auto r = lm::filtro(c.z);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->condicion, c.condicion);
  }
}

TEST(MetatraderFiltro, TipoDesconocidoYTemporalidad) {
  EXPECT_FALSE(lm::filtro({{"t", "Tendencia"}}).has_value());
  EXPECT_FALSE(lm::filtro({{"t", ""}}).has_value());
  const auto nada = lm::filtro_completo({{"t", "otro"}, {"tf", "5m"}}, 0);
  EXPECT_FALSE(nada.sentencia.has_value());
  EXPECT_FALSE(nada.funcion.has_value());
  // An unknown type is not saved by its name: n is read first.
  EXPECT_THROW(lm::filtro({{"t", "otro"}, {"n", "x"}}), comun::ErrorPy);

  EXPECT_THROW(lm::filtro_completo({{"t", "tendencia"}, {"n", 50}, {"tf", "5m"}}, 1), comun::ErrorPy);
  for (const Json& propio : {Json(""), Json(nullptr)}) {
    const auto c = lm::filtro_completo({{"t", "vela_previa"}, {"tf", propio}}, 3);
    EXPECT_EQ(c.sentencia, "   if(!(i >= 1 && C[i-1] > O[i-1])) return false;");
    EXPECT_FALSE(c.funcion.has_value());
  }
  const auto d = lm::filtro_completo({{"t", "vela_previa"}, {"tf", "1d"}}, 0);
  EXPECT_EQ(d.sentencia, "   if(!FiltroSup0(i)) return false;");
  ASSERT_TRUE(d.funcion.has_value());
  EXPECT_NE(d.funcion->find("bool FiltroSup0(int ib)                   // vela_previa en velas de 1d "), std::string::npos);
  EXPECT_NE(d.funcion->find("PrepararSup(86400, ib)"), std::string::npos);

  EXPECT_EQ(lm::segundos_tf("1h"), 3600);
  EXPECT_EQ(lm::segundos_tf("3h"), 10800);
  EXPECT_EQ(lm::segundos_tf("4h"), 14400);
  EXPECT_EQ(lm::segundos_tf("1d"), 86400);
  EXPECT_FALSE(lm::segundos_tf("5m").has_value());
}

}  // namespace
