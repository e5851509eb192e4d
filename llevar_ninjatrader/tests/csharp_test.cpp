// The rewrite of MQL5 fragments to C#, and the signal and filter code built on it.
#include <gtest/gtest.h>

#include "llevar_ninjatrader/llevar_ninjatrader.hpp"

namespace {

using comun::Json;
namespace ln = llevar_ninjatrader;

TEST(NinjaCsharp, Reescritura) {
  const std::pair<const char*, const char*> casos[] = {
      {"", ""},
      {"   double e[], a[]; EMA(C, 20, e); ATR(14, a); double k = 2.5;",
       "   double[] e = Arr(), a = Arr(); EMA(C, 20, e); ATR(14, a); double k = 2.5;"},
      {"double\n   a[],\n   b[];", "double[] a = Arr(), b = Arr();"},
      {"double a [ ] , b[] ;", "double[] a = Arr(), b = Arr();"},
      {"   double nv[2]; bool par = false;", "   double[] nv = new double[2]; bool par = false;"},
      {"double nv[ 2 ];", "double[] nv = new double[2];"},
      {"WMA(d2, MathMax(2, (int)MathSqrt(n)), hm);", "WMA(d2, Math.Max(2, (int)Math.Sqrt(n)), hm);"},
      {"int hs = (int)MathFloor((NYMIN[i] - 570) / 60.0);", "int hs = (int)Math.Floor((NYMIN[i] - 570) / 60.0);"},
      {"MathCeil (x) + MathRound(y) + MathPow(a, b) + MathMin(MathAbs(c), 1)",
       "Math.Ceiling(x) + Math.Round(y) + Math.Pow(a, b) + Math.Min(Math.Abs(c), 1)"},
      {"MathMaxV(x) + MathLog(y) + xMathMax(z)", "MathMaxV(x) + MathLog(y) + xMathMax(z)"},
      {"xdouble a[]; double k = 2.5; double a[], x; int b[]; double c[]",
       "xdouble a[]; double k = 2.5; double a[], x; int b[]; double c[]"},
  };
  for (const auto& [mql5, cs] : casos) EXPECT_EQ(ln::a_csharp(std::string(mql5)), cs) << mql5;
  EXPECT_FALSE(ln::a_csharp(std::nullopt).has_value());
}

TEST(NinjaCsharp, SenalYFiltros) {
  const auto hull = ln::senal("hull", {16});
  ASSERT_TRUE(hull.has_value());
  EXPECT_NE(hull->find("   int n = 16; double[] w1 = Arr(), w2 = Arr(), w12 = Arr(), d2 = Arr(), hm = Arr(); "
                       "WMA(C, Math.Max(2, n / 2), w1);"),
            std::string::npos)
      << *hull;
  const auto suelo = ln::senal("doble_suelo", {40, 5});
  EXPECT_NE(suelo->find("\n   double[] nv = new double[2]; bool par = false;\n"), std::string::npos) << *suelo;
  EXPECT_FALSE(ln::senal("nueva", {}).has_value());

  const auto [propia, ninguna] = ln::filtro_completo({{"t", "tendencia"}, {"n", 50}}, 0);
  EXPECT_EQ(propia, "   { double[] e = Arr(); EMA(C, 50, e); if(!(Mayor(C[i], e[i]))) return false; }");
  EXPECT_FALSE(ninguna.has_value());
  const auto [llamada, metodo] = ln::filtro_completo({{"t", "hora"}, {"desde", 0}, {"hasta", 2}, {"tf", "4h"}}, 1);
  EXPECT_EQ(llamada, "   if(!FiltroSup1(i)) return false;");
  ASSERT_TRUE(metodo.has_value());
  EXPECT_EQ(metodo->rfind("public bool FiltroSup1(int ib)                   // hora en velas de 4h", 0), 0u);
  EXPECT_NE(metodo->find("int hs = (int)Math.Floor((NYMIN[i] - 570) / 60.0);"), std::string::npos);
  const auto [nada, nada2] = ln::filtro_completo({{"t", "otro"}, {"tf", "4h"}}, 0);
  EXPECT_FALSE(nada.has_value());
  EXPECT_FALSE(nada2.has_value());
}

}  // namespace
