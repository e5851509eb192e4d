// The MQL5 text of a genome's filters: the statements a filter needs and its
// condition on candle i, and the wrapping the Expert Advisor receives, on the
// strategy's own timeframe or in a FiltroSup function on a higher one. In the
// texts $N stands for `n` as an integer literal, $L, $P and $K for `lim`, `pct`
// and `k` as double literals.
#include <algorithm>

#include "llevar_metatrader/interno.hpp"
#include "llevar_metatrader/llevar_metatrader.hpp"

namespace llevar_metatrader {

namespace {

// How `sobre` chooses the condition: negada uses `si` or "!(si)", doble `si` or
// `no`, fija always `si`.
enum class Modo { negada, doble, fija };

struct Tipo {
  std::string_view clave, preparacion, si, no;
  Modo modo;
};

constexpr std::string_view RSI_ZONA_SI = "Mayor(x[i], $L)", RSI_ZONA_NO = "Menor(x[i], $L)";

// The types whose texts are fixed apart from the literals; racha, dia, mes and
// hora build their conditions from lists and counts.
constexpr std::array<Tipo, 25> TIPOS{{
    {"tendencia", "double e[]; EMA(C, $N, e);", "Mayor(C[i], e[i])", "", Modo::negada},
    {"media_sube", "double e[]; EMA(C, $N, e);", "i >= 5 && Mayor(e[i], e[i-5])", "", Modo::negada},
    {"medias_alineadas", "double a[], b[], d[]; EMA(C, 20, a); EMA(C, 50, b); EMA(C, 200, d);",
     "Mayor(a[i], b[i]) && Mayor(b[i], d[i])", "Menor(a[i], b[i]) && Menor(b[i], d[i])", Modo::doble},
    {"di_dir", "double pd[], md[]; DMI(14, pd, md);", "Mayor(pd[i], md[i])", "", Modo::negada},
    {"macd_signo", "double a[], b[], m[], s[]; EMA(C, 12, a); EMA(C, 26, b); Restar(a, b, m); EMA(m, 9, s);",
     "ok(m[i]) && ok(s[i]) && m[i] - s[i] > 0", "", Modo::negada},
    {"supertrend_dir", "double d[]; SUPERTREND(10, 3.0, d);", "d[i] > 0", "d[i] < 0", Modo::doble},
    {"nube",
     "double te[], ki[], sa[], sb[]; ICHIMOKU(te, ki, sa, sb); double alto = ok(sa[i]) ? (ok(sb[i]) ? MathMax(sa[i], sb[i]) : sa[i]) : sb[i], bajo = ok(sa[i]) ? (ok(sb[i]) ? MathMin(sa[i], sb[i]) : sa[i]) : sb[i];",
     "Mayor(C[i], alto)", "Menor(C[i], bajo)", Modo::doble},
    {"pendiente_f", "double x[]; PENDIENTE(C, $N, x);", "Mayor(x[i], 0)", "", Modo::negada},
    {"roc", "double x[]; ROC(C, $N, x);", "Mayor(x[i], 0)", "", Modo::negada},
    {"rsi_zona", "double x[]; RSI(C, $N, x);", RSI_ZONA_SI, RSI_ZONA_NO, Modo::doble},
    {"estoc_zona", "double fk[], x[]; STOCHK(H, L, C, $N, fk); SMA(fk, 3, x);", RSI_ZONA_SI, RSI_ZONA_NO, Modo::doble},
    {"cci_zona", "double x[]; CCI($N, x);", RSI_ZONA_SI, RSI_ZONA_NO, Modo::doble},
    {"adx", "double x[]; ADX(14, x);", RSI_ZONA_SI, RSI_ZONA_NO, Modo::doble},
    {"mfi_zona", "double x[]; MFI(14, x);", RSI_ZONA_SI, RSI_ZONA_NO, Modo::doble},
    {"volatilidad",
     "double at[], x[]; ATR(14, at); Dim(x); for(int j = 0; j < N; j++) if(ok(at[j])) x[j] = at[j] / C[j]; double med = Mediana(x, i, 100);",
     "Mayor(x[i], med)", "", Modo::negada},
    {"atr_sube", "double at[]; ATR(14, at);", "i >= 10 && Mayor(at[i], at[i-10])", "", Modo::negada},
    {"bb_ancho",
     "double u[], m[], d[], w[]; BBANDS(C, 20, 2.0, u, m, d); Dim(w); for(int j = 0; j < N; j++) if(ok(u[j]) && m[j] != 0) w[j] = (u[j] - d[j]) / m[j]; double med = Mediana(w, i, 100);",
     "Mayor(w[i], med)", "", Modo::negada},
    {"vela_grande", "double at[]; ATR(14, at);", "Mayor(H[i] - L[i], at[i])", "", Modo::negada},
    {"zona_fib", "double hi = MaxV(H, i, $N), lo = MinV(L, i, $N), rg = hi - lo;",
     "C[i] <= hi - 0.382 * rg && C[i] >= hi - 0.618 * rg", "", Modo::fija},
    {"cerca_maximo", "", "C[i] >= MaxV(H, i, $N) * (1 - $P / 100.0)", "C[i] <= MinV(L, i, $N) * (1 + $P / 100.0)",
     Modo::doble},
    {"vela_previa", "", "i >= 1 && C[i-1] > O[i-1]", "", Modo::negada},
    {"volumen_alto", "double mv[]; SMA(V, 20, mv);", "Mayor(V[i], $K * mv[i])", "Menor(V[i], mv[i])", Modo::doble},
    {"obv_tendencia", "double ob[], e[]; OBV(ob); EMA(ob, 20, e);", "Mayor(ob[i], e[i])", "", Modo::negada},
    {"sobre_pivote",
     "double dh[], dl[], dc[]; DIARIO(dh, dl, dc); double pv = (ok(dh[i]) && ok(dl[i]) && ok(dc[i])) ? (dh[i] + dl[i] + dc[i]) / 3 : NV;",
     "Mayor(C[i], pv)", "Menor(C[i], pv)", Modo::doble},
    {"sobre_vwap", "double w[]; VWAP(w);", "Mayor(C[i], w[i])", "Menor(C[i], w[i])", Modo::doble},
}};

const Json* campo(const Json& z, const char* clave) {
  auto it = z.find(clave);
  return it == z.end() ? nullptr : &*it;
}

// A field as a double literal, with its default when absent.
std::string literal(const Json& z, const char* clave, double defecto) {
  const Json* v = campo(z, clave);
  return f(v ? *v : Json(defecto));
}

// Replaces $N, $L, $P and $K; `pct` and `k` are read only when the text uses them.
std::string sustituir(std::string_view t, const Json& z, const std::string& n, const std::string& lim) {
  std::string out;
  for (size_t k = 0; k < t.size(); ++k) {
    if (t[k] != '$') {
      out += t[k];
      continue;
    }
    const char c = t[++k];
    out += c == 'N' ? n : c == 'L' ? lim : c == 'P' ? literal(z, "pct", 1) : literal(z, "k", 1);
  }
  return out;
}

// Terms joined by `union_`; "false" when there are none.
std::string unir(const std::vector<std::string>& terminos, std::string_view union_) {
  if (terminos.empty()) return "false";
  std::string out = terminos[0];
  for (size_t k = 1; k < terminos.size(); ++k) out += std::string(union_) + terminos[k];
  return out;
}

// The last `n` candles all close above (below) their open. A count below 1
// becomes 1, as in the backtest's own filter, so the condition is never empty.
std::string racha(const Json& z, bool s) {
  const Json* n = campo(z, "n");
  const int64_t m = std::max<int64_t>(n ? interno::truncado(*n) : 2, 1);
  std::vector<std::string> t;
  const std::string op = s ? ">" : "<";
  for (int64_t q = 0; q < m; ++q) {
    const std::string sq = std::to_string(q);
    t.push_back("(i >= " + sq + " && C[i-" + sq + "] " + op + " O[i-" + sq + "])");
  }
  return unir(t, " && ");
}

// One term per entry of the list `clave` (dia, mes): serie[i] == value.
std::string lista(const Json& z, const char* clave, std::string_view serie) {
  std::vector<std::string> t;
  if (const Json* v = campo(z, clave); v && !v->is_null()) {
    if (!v->is_array()) throw comun::TypeError("«" + std::string(clave) + "» debe ser una lista");
    for (const auto& x : *v) t.push_back(std::string(serie) + "[i] == " + std::to_string(interno::truncado(x)));
  }
  return unir(t, " || ");
}

CodigoFiltro hora(const Json& z) {
  const Json* desde = campo(z, "desde");
  const Json* hasta = campo(z, "hasta");
  if (!desde || !hasta) throw comun::ValueError("el filtro «hora» necesita «desde» y «hasta»");
  return {"int hs = (int)MathFloor((NYMIN[i] - 570) / 60.0);",
          "hs >= " + std::to_string(interno::truncado(*desde)) + " && hs < " + std::to_string(interno::truncado(*hasta))};
}

}  // namespace

std::optional<CodigoFiltro> filtro(const Json& z) {
  if (!z.is_object()) throw comun::TypeError("un filtro debe ser un objeto");
  const Json* t = campo(z, "t");
  if (!t) throw comun::KeyError("t");
  const Json* sobre = campo(z, "sobre");
  const bool s = sobre ? comun::py_truthy(*sobre) : true;
  const Json* n = campo(z, "n");
  const std::string in = _i(n ? *n : Json(t->is_string() && *t == "racha" ? 2 : 0));
  const std::string lim = literal(z, "lim", 0);
  if (!t->is_string()) return std::nullopt;
  const std::string& tipo = t->get_ref<const std::string&>();
  for (const auto& ti : TIPOS) {
    if (ti.clave != tipo) continue;
    std::string cond = sustituir(ti.modo == Modo::doble && !s ? ti.no : ti.si, z, in, lim);
    if (ti.modo == Modo::negada && !s) cond = "!(" + cond + ")";
    return CodigoFiltro{sustituir(ti.preparacion, z, in, lim), cond};
  }
  if (tipo == "racha") return CodigoFiltro{"", racha(z, s)};
  if (tipo == "dia") return CodigoFiltro{"", lista(z, "dias", "NYDOW")};
  if (tipo == "mes") return CodigoFiltro{"", lista(z, "meses", "NYMES")};
  if (tipo == "hora") return hora(z);
  return std::nullopt;
}

FiltroCompleto filtro_completo(const Json& z, int j) {
  Json sin_tf = z;
  if (sin_tf.is_object()) sin_tf.erase("tf");
  const auto c = filtro(sin_tf);
  if (!c) return {};
  const Json* tf = z.is_object() ? campo(z, "tf") : nullptr;
  if (!tf || !comun::py_truthy(*tf)) {
    if (c->preparacion.empty()) return {"   if(!(" + c->condicion + ")) return false;", std::nullopt};
    return {"   { " + c->preparacion + " if(!(" + c->condicion + ")) return false; }", std::nullopt};
  }
  const std::string clave = tf->is_string() ? tf->get<std::string>() : comun::py_str(*tf);
  const auto segundos = segundos_tf(clave);
  if (!segundos) throw comun::ValueError("temporalidad superior «" + clave + "» no admitida");
  const std::string sj = std::to_string(j);
  const std::string tipo = z["t"].get<std::string>();
  return {"   if(!FiltroSup" + sj + "(i)) return false;",
          "bool FiltroSup" + sj + "(int ib)                   // " + tipo + " en velas de " + clave +
              " (solo velas superiores ya cerradas)\n  {\n   int i = PrepararSup(" + std::to_string(*segundos) +
              ", ib); bool r = false;\n   if(i >= 0) { " + c->preparacion + " r = (" + c->condicion +
              "); }\n   RestaurarBase(); return r;\n  }"};
}

}  // namespace llevar_metatrader
