// The body of the Expert Advisor's signal function Senal(i, lado) for every
// signal family of a genome. The texts repeat the backtest's rules on the
// library's indicator arrays; $I0..$I2 stand for a parameter as an integer
// literal, $D0 and $D1 for one as a double literal, $R for the Fibonacci level.
#include <algorithm>
#include <sstream>

#include "generador/generador.hpp"
#include "llevar_metatrader/interno.hpp"
#include "llevar_metatrader/llevar_metatrader.hpp"

namespace llevar_metatrader {

namespace {

struct Familia {
  std::string_view clave, texto;
};

// Families whose text depends only on the parameter literals.
constexpr std::array<Familia, 39> FAMILIAS{{
    {"keltner", "   double e[], a[]; EMA(C, $I0, e); ATR(14, a); double k = $D1;\n   if(i < 1 || !ok(e[i]) || !ok(a[i]) || !ok(e[i-1]) || !ok(a[i-1])) return false;\n   return A ? (C[i] > e[i] + k*a[i] && C[i-1] <= e[i-1] + k*a[i-1]) : (C[i] < e[i] - k*a[i] && C[i-1] >= e[i-1] - k*a[i-1]);"},
    {"kama", "   double m[]; KAMA(C, $I0, m);\n   return A ? Cruza(C, m, i) : Cruza(m, C, i);"},
    {"precio_media", "   double m[]; SMA(C, $I0, m);\n   return A ? Cruza(C, m, i) : Cruza(m, C, i);"},
    {"di", "   double pd[], md[]; DMI($I0, pd, md);\n   return A ? Cruza(pd, md, i) : Cruza(md, pd, i);"},
    {"stochrsi", "   double r[], k[]; RSI(C, $I0, r); STOCHK(r, r, r, 5, k);\n   return A ? SubeSobre(k, $D1, i) : BajaBajo(k, 100 - $D1, i);"},
    {"estocastico", "   double fk[], k[]; STOCHK(H, L, C, $I0, fk); SMA(fk, 3, k);\n   return A ? SubeSobre(k, $D1, i) : BajaBajo(k, 100 - $D1, i);"},
    {"ruptura_volumen", "   double mv[]; SMA(V, 20, mv); if(!Mayor(V[i], ($D1 / 10.0) * mv[i])) return false;\n   return A ? Mayor(C[i], MaxPrevio(H, i, $I0)) : Menor(C[i], MinPrevio(L, i, $I0));"},
    {"vela_volumen", "   double mv[]; SMA(V, 20, mv); if(!Mayor(V[i], ($D0 / 10.0) * mv[i])) return false;\n   return A ? C[i] > O[i] : C[i] < O[i];"},
    {"hull", "   int n = $I0; double w1[], w2[], w12[], d2[], hm[]; WMA(C, MathMax(2, n / 2), w1); WMA(C, n, w2); PorK(w1, 2.0, w12); Restar(w12, w2, d2); WMA(d2, MathMax(2, (int)MathSqrt(n)), hm);\n   if(i < 2 || !ok(hm[i]) || !ok(hm[i-1]) || !ok(hm[i-2])) return false;\n   double d = hm[i] - hm[i-1], da = hm[i-1] - hm[i-2];\n   return A ? (d > 0 && da <= 0) : (d < 0 && da >= 0);"},
    {"macd", "   double a[], b[], m[], s[]; EMA(C, $I0, a); EMA(C, $I1, b); Restar(a, b, m); EMA(m, 9, s);\n   return A ? Cruza(m, s, i) : Cruza(s, m, i);"},
    {"williams", "   double w[]; WILLR($I0, w); double lo = -100 + $D1, hi = -$D1;\n   return A ? SubeSobre(w, lo, i) : BajaBajo(w, hi, i);"},
    {"sar", "   double x[]; SAR($D0 / 100.0, $D1 / 100.0, x);\n   return A ? Cruza(C, x, i) : Cruza(x, C, i);"},
    {"obv", "   double ob[], e[]; OBV(ob); EMA(ob, $I0, e);\n   return A ? Cruza(ob, e, i) : Cruza(e, ob, i);"},
    {"cci", "   double x[]; CCI($I0, x);\n   return A ? SubeSobre(x, -$D1, i) : BajaBajo(x, $D1, i);"},
    {"cmo", "   double r[], x[]; RSI(C, $I0, r); Dim(x); for(int j = 0; j < N; j++) if(ok(r[j])) x[j] = 2 * r[j] - 100;\n   return A ? SubeSobre(x, -$D1, i) : BajaBajo(x, $D1, i);"},
    {"rsi", "   double r[]; RSI(C, $I0, r);\n   return A ? SubeSobre(r, $D1, i) : BajaBajo(r, 100 - $D1, i);"},
    {"mfi", "   double x[]; MFI($I0, x);\n   return A ? SubeSobre(x, $D1, i) : BajaBajo(x, 100 - $D1, i);"},
    {"ultosc", "   double u[]; ULTOSC(u);\n   return A ? SubeSobre(u, $D0, i) : BajaBajo(u, 100 - $D0, i);"},
    {"momento", "   double m[]; ROC(C, $I0, m); if(i < 1) return false;\n   bool x = Mayor(m[i], 0), xa = Mayor(m[i-1], 0);\n   return A ? (x && !xa) : (!x && xa);"},
    {"ema", "   double e[], g[]; EMA(C, $I0, e); EMA(C, $I1, g); if(i < 1) return false;\n   bool x = Mayor(e[i], g[i]), xa = Mayor(e[i-1], g[i-1]);\n   return A ? (x && !xa) : (!x && xa);"},
    {"supertrend", "   double d[]; SUPERTREND($I0, $D1 / 10.0, d); if(i < 1) return false;\n   return A ? (d[i] > 0 && d[i-1] <= 0) : (d[i] < 0 && d[i-1] >= 0);"},
    {"medias_triple", "   double a[], b[], d[]; EMA(C, $I0, a); EMA(C, $I1, b); EMA(C, $I2, d); if(i < 1) return false;\n   bool al = A ? (Mayor(a[i], b[i]) && Mayor(b[i], d[i])) : (Menor(a[i], b[i]) && Menor(b[i], d[i]));\n   bool ala = A ? (Mayor(a[i-1], b[i-1]) && Mayor(b[i-1], d[i-1])) : (Menor(a[i-1], b[i-1]) && Menor(b[i-1], d[i-1]));\n   return al && !ala;"},
    {"donchian", "   return A ? Mayor(C[i], MaxPrevio(H, i, $I0)) : Menor(C[i], MinPrevio(L, i, $I0));"},
    {"aroon", "   double ab[], ar[]; AROON($I0, ab, ar);\n   return A ? Cruza(ar, ab, i) : Cruza(ab, ar, i);"},
    {"hueco", "   if(i < 1) return false; return A ? O[i] > H[i-1] : O[i] < L[i-1];"},
    {"boll", "   double u[], m[], d[]; BBANDS(C, $I0, $D1, u, m, d); if(i < 1 || !ok(u[i]) || !ok(d[i]) || !ok(u[i-1]) || !ok(d[i-1])) return false;\n   return A ? (C[i-1] < d[i-1] && C[i] >= d[i]) : (C[i-1] > u[i-1] && C[i] <= u[i]);"},
    {"interior", "   int n = $I0; if(i < n + 3) return false;\n   double ma = MaxV(H, i - 3, n), mi = MinV(L, i - 3, n);                // máximo y mínimo de n velas, dos velas antes de la vela i-1\n   bool dentro = H[i-1] < ma && L[i-1] > mi;\n   return dentro && (A ? C[i] > H[i-1] : C[i] < L[i-1]);"},
    {"trix", "   double e1[], e2[], e3[], t[]; int n = $I0; EMA(C, n, e1); EMA(e1, n, e2); EMA(e2, n, e3); Dim(t);\n   for(int j = 1; j < N; j++) if(ok(e3[j]) && ok(e3[j-1]) && e3[j-1] != 0) t[j] = (e3[j] - e3[j-1]) / e3[j-1] * 100;\n   return CruzaNivel(t, 0, i, A);"},
    {"pendiente", "   double t[]; PENDIENTE(C, $I0, t);\n   return CruzaNivel(t, 0, i, A);"},
    {"chaikin", "   double x[]; ADOSC(x);\n   return CruzaNivel(x, 0, i, A);"},
    {"adx_sube", "   double x[], pd[], md[]; ADX(14, x); DMI(14, pd, md);\n   bool sube = i >= 1 && ok(x[i]) && ok(x[i-1]) && x[i] > $D0 && x[i-1] <= $D0;\n   return sube && (A ? Mayor(pd[i], md[i]) : Mayor(md[i], pd[i]));"},
    {"dia_anterior", "   double dh[], dl[], dc[]; DIARIO(dh, dl, dc);\n   return A ? Cruza(C, dh, i) : Cruza(dl, C, i);"},
    {"pivote", "   double dh[], dl[], dc[], nv[]; DIARIO(dh, dl, dc); Dim(nv);\n   for(int j = 0; j < N; j++) if(ok(dh[j]) && ok(dl[j]) && ok(dc[j])) { double pv = (dh[j] + dl[j] + dc[j]) / 3; nv[j] = $I0 == 0 ? pv : (A ? 2 * pv - dl[j] : 2 * pv - dh[j]); }\n   return A ? Cruza(C, nv, i) : Cruza(nv, C, i);"},
    {"vwap", "   double w[]; VWAP(w);\n   return A ? Cruza(C, w, i) : Cruza(w, C, i);"},
    {"ichimoku", "   double te[], ki[], sa[], sb[]; ICHIMOKU(te, ki, sa, sb);\n   return A ? Cruza(te, ki, i) : Cruza(ki, te, i);"},
    {"nr7", "   if(i < 8) return false; double m = H[i-1] - L[i-1]; for(int j = i - 7; j < i; j++) m = MathMin(m, H[j] - L[j]);\n   if(!(H[i-1] - L[i-1] <= m)) return false;\n   return A ? C[i] > H[i-1] : C[i] < L[i-1];"},
    {"squeeze", "   double u[], m[], d[], e[], a[]; BBANDS(C, 20, 2.0, u, m, d); EMA(C, 20, e); ATR(20, a); if(i < 6) return false;\n   bool reciente = false;\n   for(int j = i - 5; j < i; j++) if(ok(u[j]) && ok(e[j]) && ok(a[j]) && u[j] < e[j] + 1.5 * a[j] && d[j] > e[j] - 1.5 * a[j]) reciente = true;\n   return reciente && (A ? Cruza(C, u, i) : Cruza(d, C, i));"},
    {"rango_apertura", "   int n = $I0, pos = PosEnDia(i); if(pos < n || i < 1) return false;\n   int s = i - pos; double hh = MaxV(H, s + n - 1, n), ll = MinV(L, s + n - 1, n);\n   return A ? (C[i] > hh && C[i-1] <= hh) : (C[i] < ll && C[i-1] >= ll);"},
    {"doble_suelo", "   int n = $I0, m2 = MathMax(3, n / 2); double tol = $D1 / 1000.0; if(i < n + 2) return false;\n   double nv[2]; bool par = false;\n   for(int q = 0; q < 2; q++)\n     {\n      int j = i - q;\n      double x1 = A ? MinV(L, j - m2 - 1, n - m2) : MaxV(H, j - m2 - 1, n - m2), x2 = A ? MinV(L, j - 1, m2) : MaxV(H, j - 1, m2);\n      nv[q] = A ? MaxV(H, j - 1, n) : MinV(L, j - 1, n); if(q == 0) par = MathAbs(x1 - x2) <= tol * x1;\n     }\n   return par && (A ? (C[i] > nv[0] && C[i-1] <= nv[1]) : (nv[0] > C[i] && nv[1] <= C[i-1]));"},
}};

// The two Fibonacci families share their opening; each has its own return line.
constexpr std::string_view FIB_COMUN =
    "   int n = $I0, m2 = MathMax(2, n / 2); double r = $R; if(i < n + 3) return false;\n   double nv[2]; bool imp = false;\n   for(int q = 0; q < 2; q++)\n     {\n      int j = i - q;\n      double hi1 = MaxV(H, j - m2 - 1, n - m2), lo1 = MinV(L, j - m2 - 1, n - m2), hi2 = MaxV(H, j - 1, m2), lo2 = MinV(L, j - 1, m2);\n      if(A) { if(q == 0) imp = lo1 < lo2 && hi2 > hi1; nv[q] = hi2 - r * (hi2 - lo1); }\n      else  { if(q == 0) imp = hi1 > hi2 && lo2 < lo1; nv[q] = lo2 + r * (hi1 - lo2); }\n     }\n";
constexpr std::string_view FIB_REBOTE =
    "   return imp && (A ? (L[i] <= nv[0] && C[i] > nv[0] && C[i] > O[i]) : (H[i] >= nv[0] && C[i] < nv[0] && C[i] < O[i]));";
constexpr std::string_view FIB_RUPTURA =
    "   return imp && (A ? (C[i] > nv[0] && C[i-1] <= nv[1]) : (nv[0] > C[i] && nv[1] <= C[i-1]));";

// The families named by one text, split and sorted when first asked for.
constexpr std::string_view NOMBRES_SOPORTADAS =
    "keltner kama precio_media di stochrsi estocastico ruptura_volumen vela_volumen hull vela_cinturon "
    "envolvente macd williams sar obv cci cmo rsi mfi ultosc momento ema supertrend medias_triple donchian "
    "aroon hueco boll interior trix pendiente chaikin adx_sube dia_anterior pivote vwap ichimoku nr7 squeeze "
    "rango_apertura doble_suelo fib_rebote fib_ruptura vela_martillo vela_estrella vela_doji_estrella "
    "vela_soldados vela_harami vela_penetrante vela_3dentro vela_3fuera vela_marubozu vela_kicking patron";

// The literals of the parameters in positions 0 to 2 (0 when absent).
struct Literales {
  std::string i[3], d[3];
  Json crudo[3] = {0, 0, 0};
};

Literales literales(const Json& p) {
  if (!p.is_null() && !p.is_array()) throw comun::TypeError("los parámetros de la señal deben ser una lista");
  Literales l;
  for (size_t k = 0; k < 3; ++k) {
    if (p.is_array() && p.size() > k) l.crudo[k] = p[k];
    l.i[k] = _i(l.crudo[k]);
    l.d[k] = f(l.crudo[k]);
  }
  return l;
}

std::string sustituir(std::string_view plantilla, const Literales& l, std::string_view r = {}) {
  std::string out;
  out.reserve(plantilla.size() + 32);
  for (size_t k = 0; k < plantilla.size(); ++k) {
    if (plantilla[k] != '$') {
      out += plantilla[k];
      continue;
    }
    const char tipo = plantilla[k + 1];
    if (tipo == 'R') {
      out += r;
      k += 1;
      continue;
    }
    const size_t pos = static_cast<size_t>(plantilla[k + 2] - '0');
    out += tipo == 'I' ? l.i[pos] : l.d[pos];
    k += 2;
  }
  return out;
}

// An index into a table of `n` rows: the parameter truncated toward zero.
size_t indice(const Json& x, size_t n, const char* que) {
  const int64_t k = interno::truncado(x);
  if (k < 0 || static_cast<size_t>(k) >= n)
    throw comun::IndexError("índice de " + std::string(que) + " fuera de la tabla: " + std::to_string(k));
  return static_cast<size_t>(k);
}

std::string linea_patron(std::string_view largo, std::string_view corto) {
  auto sin_cdl = [](std::string_view s) { return s.substr(s.rfind("CDL", 0) == 0 ? 3 : 0); };
  return "   return A ? PATRON(\"" + std::string(sin_cdl(largo)) + "\", i) > 0 : PATRON(\"" +
         std::string(sin_cdl(corto)) + "\", i) < 0;";
}

// The family's text after the first line; none for an unknown family.
std::optional<std::string> cuerpo(std::string_view fam, const Literales& l) {
  for (const auto& fa : FAMILIAS)
    if (fa.clave == fam) return sustituir(fa.texto, l);
  if (fam == "fib_rebote" || fam == "fib_ruptura") {
    const std::string r = comun::py_repr(generador::FIB[indice(l.crudo[1], generador::FIB.size(), "nivel de Fibonacci")]);
    return sustituir(FIB_COMUN, l, r) + std::string(fam == "fib_rebote" ? FIB_REBOTE : FIB_RUPTURA);
  }
  if (const auto* v = generador::vela(fam)) return linea_patron(v->largo, v->corto);
  if (fam == "patron") {
    const auto& par = generador::PATRONES[indice(l.crudo[0], generador::PATRONES.size(), "patrón")];
    return linea_patron(par.largo, par.corto);
  }
  return std::nullopt;
}

}  // namespace

const std::vector<std::string>& SOPORTADAS() {
  static const std::vector<std::string> nombres = [] {
    std::vector<std::string> v;
    std::istringstream in{std::string(NOMBRES_SOPORTADAS)};
    for (std::string s; in >> s;) v.push_back(s);
    std::sort(v.begin(), v.end());
    return v;
  }();
  return nombres;
}

std::optional<std::string> senal(std::string_view fam, const Json& p) {
  const Literales l = literales(p);
  auto texto = cuerpo(fam, l);
  if (!texto) return std::nullopt;
  return "   bool A = (lado > 0);\n" + *texto;
}

}  // namespace llevar_metatrader
