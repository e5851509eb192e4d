#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "generador/tests/apoyo.hpp"
#include "generador/generador.hpp"

namespace {

using comun::Json;
using pruebas_generador::AzarGuion;
using pruebas_generador::cfg_con;
using namespace generador;
using V = std::vector<std::string>;

Json genoma(const char* fam, Json p) {
  return Json{{"fam", fam}, {"p", std::move(p)}, {"filtros", Json::array()}, {"stop", 2}, {"barras", 24},
              {"salida", "fija"}, {"tp", 2}, {"be", 0}, {"sesion", false}};
}

// The part index of the list "p", "p", "filtro", "salida", "stop", "señal"[, "entrada"].
enum Parte : size_t { P = 0, FILTRO = 2, SALIDA = 3, STOP = 4, SENAL = 5, ENTRADA = 6 };

TEST(Mutar, EmpujeDeUnParametro) {
  struct Caso {
    const char* fam;
    Json p;
    size_t i;         // the parameter drawn
    double uniforme;  // the scripted uniform draw
    std::string llamada_uniforme;
    std::string resultado;
  } casos[] = {
      // A real range: scaled, capped at 1.5 × 3.5 = 5.25, rounded to one decimal (ties to even).
      {"boll", {20, 3.5}, 1, 1.25, "uniform(0.8,1.25)", "[20, 4.4]"},
      {"boll", {20, 5.2}, 1, 1.25, "uniform(0.8,1.25)", "[20, 5.2]"},
      {"boll", {20, 1.5}, 1, 0.8, "uniform(0.8,1.25)", "[20, 1.5]"},  // never below the range
      {"boll", {20, 2.0}, 1, 1.05, "uniform(0.8,1.25)", "[20, 2.1]"},
      // An integer range whose top is above 3: scaled, at most 1.5 × 80, rounded to an integer.
      {"boll", {80, 2.0}, 0, 1.25, "uniform(0.8,1.25)", "[100, 2.0]"},
      {"boll", {110, 2.0}, 0, 1.25, "uniform(0.8,1.25)", "[120, 2.0]"},
      {"donchian", {10}, 0, 0.85, "uniform(0.8,1.25)", "[10]"},  // 8.5 is raised to 10
      {"donchian", {50}, 0, 0.85, "uniform(0.8,1.25)", "[42]"},  // 42.5: a half goes to the even integer
      // A range whose top is not above 3 is drawn afresh within it.
      {"fib_rebote", {50, 1}, 1, 2.5, "uniform(0,3)", "[50, 2]"},
      {"pivote", {0}, 0, 0.7, "uniform(0,1)", "[1]"},
      // ema and macd: a slow period reached by the fast one moves 5 above it.
      {"ema", {50, 52}, 0, 1.25, "uniform(0.8,1.25)", "[62, 67]"},
      {"macd", {10, 30}, 1, 0.8, "uniform(0.8,1.25)", "[10, 24]"},
      {"macd", {20, 21}, 1, 0.8, "uniform(0.8,1.25)", "[20, 25]"},
      // medias_triple: sorted, then gaps of at least 3 and 5.
      {"medias_triple", {18, 21, 61}, 0, 1.1, "uniform(0.8,1.25)", "[20, 23, 61]"},
      {"medias_triple", {20, 60, 62}, 1, 1.05, "uniform(0.8,1.25)", "[20, 62, 67]"},
      {"medias_triple", {20, 40, 100}, 2, 0.8, "uniform(0.8,1.25)", "[20, 40, 80]"},
  };
  for (const Caso& c : casos) {
    AzarGuion g;
    g.indices = {P, c.i};
    g.uniformes = {c.uniforme};
    Json x = genoma(c.fam, c.p);
    Json antes = x;
    Json y = mutar(x, CONFIG_INICIAL(), g);
    EXPECT_EQ(comun::dumps(y["p"]), c.resultado) << c.fam << " " << comun::dumps(c.p);
    EXPECT_EQ(g.llamadas, (V{"indice(6)", "indice(" + std::to_string(c.p.size()) + ")", c.llamada_uniforme}));
    EXPECT_EQ(x, antes);  // the argument is never changed
    y["p"] = antes["p"];
    EXPECT_EQ(y, antes);  // nothing else changed
  }
}

TEST(Mutar, SenalSinParametrosOSenalNueva) {
  Json cfg = cfg_con({{"piezas", {"ichimoku", "rsi"}}});
  for (size_t parte : {size_t{P}, size_t{SENAL}}) {
    AzarGuion g;
    g.indices = {parte, 1};
    g.enteros = {14, 30};
    Json y = mutar(genoma("ichimoku", {0}), cfg, g);
    EXPECT_EQ(y["fam"], "rsi");
    EXPECT_EQ(comun::dumps(y["p"]), "[14, 30]");
    EXPECT_EQ(g.llamadas, (V{"indice(6)", "indice(2)", "randint(2,30)", "randint(5,35)"}));
  }
}

TEST(Mutar, SalidaStopYEntrada) {
  Json cfg = cfg_con({{"entradas", {"mercado", "limite"}}, {"tf", "1h"}});
  Json x = genoma("rsi", {14, 30});
  x["entrada"] = {{"tipo", "stop"}, {"k", 0.5}, {"vence", 3}};
  {
    AzarGuion g;
    g.indices = {SALIDA, 1};
    Json y = mutar(x, cfg, g);
    EXPECT_EQ(g.llamadas, (V{"indice(7)", "indice(3)"}));  // no breakeven, no session close on "1h"
    EXPECT_EQ(comun::dumps(y),
              R"({"fam": "rsi", "p": [14, 30], "filtros": [], "stop": 2, "barras": 24, "salida": "arrastre", "tp": 0, )"
              R"("be": 0, "sesion": false, "entrada": {"tipo": "stop", "k": 0.5, "vence": 3}})");
  }
  {
    AzarGuion g;
    g.indices = {STOP, 0, 5};
    Json y = mutar(x, cfg, g);
    EXPECT_EQ(g.llamadas, (V{"indice(7)", "indice(7)", "indice(6)"}));
    EXPECT_EQ(comun::dumps(y["stop"]), "0.75");
    EXPECT_EQ(comun::dumps(y["barras"]), "200");
  }
  {
    AzarGuion g;
    g.indices = {ENTRADA, 0};  // "mercado": the entry goes
    Json y = mutar(x, cfg, g);
    EXPECT_FALSE(y.contains("entrada"));
    g.indices = {ENTRADA, 1, 2, 1};
    Json sin = y;
    Json z = mutar(sin, cfg, g);
    EXPECT_EQ(comun::dumps(z["entrada"]), R"({"tipo": "limite", "k": 0.5, "vence": 2})");
    EXPECT_EQ(std::prev(z.end()).key(), "entrada");
  }
}

// A mutated genome keeps its own key order: an entry drawn anew goes after
// every other key, and the breakeven and session close an older genome lacked
// go after its entry.
TEST(Mutar, OrdenDeLasClaves) {
  Json cfg = cfg_con({{"entradas", {"mercado", "limite"}}, {"tf", "1h"}});
  Json con_nota = genoma("rsi", {14, 30});
  con_nota["entrada"] = {{"tipo", "stop"}, {"k", 0.5}, {"vence", 3}};
  con_nota["nota"] = 1;
  Json antiguo = genoma("rsi", {14, 30});
  antiguo.erase("be");
  antiguo.erase("sesion");
  antiguo["entrada"] = {{"tipo", "stop"}, {"k", 0.5}, {"vence", 3}};
  struct Caso {
    const Json* x;
    std::deque<size_t> indices;
    V claves;
  } casos[] = {
      {&con_nota, {ENTRADA, 1, 2, 1},
       {"fam", "p", "filtros", "stop", "barras", "salida", "tp", "be", "sesion", "nota", "entrada"}},
      {&con_nota, {SALIDA, 1},
       {"fam", "p", "filtros", "stop", "barras", "salida", "tp", "be", "sesion", "entrada", "nota"}},
      {&antiguo, {SALIDA, 1}, {"fam", "p", "filtros", "stop", "barras", "salida", "tp", "entrada", "be", "sesion"}},
  };
  for (const Caso& c : casos) {
    AzarGuion g;
    g.indices = c.indices;
    const Json y = mutar(*c.x, cfg, g);
    V claves;
    for (auto it = y.begin(); it != y.end(); ++it) claves.push_back(it.key());
    EXPECT_EQ(claves, c.claves) << comun::dumps(y);
  }
}

TEST(Mutar, CuantasPartesSegunEntradasYFija) {
  struct Caso {
    Json cfg;
    size_t primera;
    V llamadas_iniciales;
  } casos[] = {
      {cfg_con({{"entradas", {"mercado"}}}), STOP, {"indice(6)"}},
      {cfg_con({{"entradas", nullptr}}), STOP, {"indice(6)"}},
      {cfg_con({{"entradas", {"mercado", "limite"}}}), STOP, {"indice(7)"}},
      // With fixed keys a drawn "p", "filtro" or "señal" becomes "salida" or "stop".
      {cfg_con({{"fija", {{"fam", "rsi"}}}}), P, {"indice(6)", "indice(2)"}},
      {cfg_con({{"fija", {{"fam", "rsi"}}}}), SENAL, {"indice(6)", "indice(2)"}},
      {cfg_con({{"fija", {{"fam", "rsi"}}}, {"entradas", {"stop"}}}), FILTRO, {"indice(7)", "indice(2)"}},
  };
  for (const Caso& c : casos) {
    AzarGuion g;
    g.indices = {c.primera, 1};  // the second choice, when made, picks "stop"
    Json y = mutar(genoma("rsi", {14, 30}), c.cfg, g);
    ASSERT_GE(g.llamadas.size(), c.llamadas_iniciales.size());
    EXPECT_EQ(V(g.llamadas.begin(), g.llamadas.begin() + c.llamadas_iniciales.size()), c.llamadas_iniciales);
  }
  // With fixed keys the signal, its parameters and the filters never change.
  Json cfg = cfg_con({{"fija", {{"fam", "rsi"}}}, {"entradas", {"mercado", "stop"}}});
  comun::Azar g(5);
  Json x = genoma("rsi", {14, 30});
  x["filtros"] = Json::array({Json{{"t", "adx"}, {"lim", 20}, {"sobre", true}}});
  for (int i = 0; i < 100; ++i) {
    Json y = mutar(x, cfg, g);
    EXPECT_EQ(y["fam"], x["fam"]);
    EXPECT_EQ(y["p"], x["p"]);
    EXPECT_EQ(y["filtros"], x["filtros"]);
    x = y;
  }
}

TEST(Mutar, FiltrosNuevos) {
  Json cfg = cfg_con({{"filtros", {"nube"}}, {"max_filtros", 2}});
  Json x = genoma("rsi", {14, 30});
  x["filtros"] = Json::array({Json{{"t", "adx"}, {"lim", 20}, {"sobre", true}}, Json{{"t", "dia"}, {"dias", {0, 1}}}});
  // The new genome of al_azar draws one filter "nube" (sobre true); then the random draw decides.
  auto mutar_con = [&](double decide) {
    AzarGuion g;
    g.indices = {FILTRO};
    g.enteros = {1};             // one filter in the new genome
    g.reales = {0.1, decide};    // its "sobre", then replace (< 0.5) or append
    return mutar(x, cfg, g);
  };
  EXPECT_EQ(comun::dumps(mutar_con(0.3)["filtros"]), R"([{"t": "nube", "sobre": true}])");
  // Appended and cut to max_filtros: a genome already full keeps its filters.
  EXPECT_EQ(mutar_con(0.5)["filtros"], x["filtros"]);
  cfg["max_filtros"] = 3;
  EXPECT_EQ(mutar_con(0.5)["filtros"].size(), 3u);
}

TEST(Mutar, Errores) {
  AzarGuion g;
  Json sin_fam = genoma("rsi", {14, 30});
  sin_fam.erase("fam");
  EXPECT_THROW(mutar(sin_fam, CONFIG_INICIAL(), g), comun::ErrorPy);
  g.indices = {P};
  EXPECT_THROW(mutar(genoma("rsi", {14, 30, 5}), CONFIG_INICIAL(), g), comun::ErrorPy);  // more parameters than ranges
  g.indices = {P};
  EXPECT_THROW(mutar(genoma("rsi", Json::array()), CONFIG_INICIAL(), g), comun::ErrorPy);
}

TEST(Cruzar, HijoDeDosPadres) {
  Json a = genoma("ema", {12, 50});
  a["barras"] = 6;
  a["be"] = 1.5;
  a["filtros"] = Json::array({Json{{"t", "nube"}, {"sobre", true}}});
  a["entrada"] = {{"tipo", "stop"}, {"k", 0.5}, {"vence", 3}};
  a["extra"] = "no pasa";
  Json b = genoma("rsi", {14, 30});
  b["salida"] = "contraria";
  b["stop"] = 1.5;
  b["tp"] = 0;
  b["barras"] = 200;
  b.erase("be");
  b.erase("sesion");

  AzarGuion g;
  g.reales = {0.3, 0.2};  // filters of b; entry of a
  g.indices = {1};        // bars of b
  Json c = cruzar(a, b, g);
  EXPECT_EQ(g.llamadas, (V{"random", "indice(2)", "random"}));
  EXPECT_EQ(comun::dumps(c),
            R"({"fam": "ema", "p": [12, 50], "filtros": [], "salida": "contraria", "stop": 1.5, "tp": 0, "barras": 200, )"
            R"("be": 0, "sesion": false, "entrada": {"tipo": "stop", "k": 0.5, "vence": 3}})");

  g.reales = {0.5, 0.5};  // filters of a; entry of b (none)
  g.indices = {0};
  Json d = cruzar(a, b, g);
  EXPECT_EQ(d["filtros"], a["filtros"]);
  EXPECT_EQ(d["barras"], 6);
  EXPECT_FALSE(d.contains("entrada"));

  d["filtros"][0]["sobre"] = false;  // the child shares nothing with its parents
  EXPECT_EQ(a["filtros"][0]["sobre"], true);

  b.erase("tp");
  EXPECT_THROW(cruzar(a, b, g), comun::ErrorPy);
}

TEST(Clave, EjemploByteAByte) {
  Json x = genoma("ema", {12, 50});
  x["filtros"] = Json::array({Json{{"t", "adx"}, {"lim", 25}, {"sobre", true}},
                              Json{{"t", "hora"}, {"desde", 1}, {"hasta", 4}, {"sobre", false}}});
  x["stop"] = 1.5;
  x["tp"] = 2;
  x["entrada"] = {{"tipo", "stop"}, {"k", 0.5}, {"vence", 3}};
  EXPECT_EQ(clave(x),
            R"(["ema", [12, 50], ["{\"desde\": 1, \"hasta\": 4, \"sobre\": false, \"t\": \"hora\"}", )"
            R"("{\"lim\": 25, \"sobre\": true, \"t\": \"adx\"}"], "fija", 1.5, 2, 24, 0, false, )"
            R"("{\"k\": 0.5, \"tipo\": \"stop\", \"vence\": 3}"])");

  Json y = genoma("ema", {12, 50});
  y["stop"] = 1.5;
  y.erase("be");
  y.erase("sesion");
  EXPECT_EQ(clave(y), R"(["ema", [12, 50], [], "fija", 1.5, 2, 24, 0, false])");

  // ASCII only (surrogate pairs above U+FFFF), reals in shortest form, keys sorted inside.
  Json z = genoma("boll", {20, 2.0});
  z["filtros"] = Json::array({Json{{"t", "tendencia"}, {"n", 50}, {"sobre", true}, {"tf", "1d"}},
                              Json{{"t", "mes"}, {"meses", {1, 12}}, {"nota", "año 𝄞"}}});
  z["salida"] = "arrastre";
  z["stop"] = 0.75;
  z["tp"] = 0;
  z["barras"] = 200;
  z["be"] = 1e-05;
  z["sesion"] = true;
  z["entrada"] = {{"vence", 1}, {"tipo", "limite"}, {"k", 0.1}};
  EXPECT_EQ(clave(z),
            R"(["boll", [20, 2.0], ["{\"meses\": [1, 12], \"nota\": \"a\\u00f1o \\ud834\\udd1e\", \"t\": \"mes\"}", )"
            R"("{\"n\": 50, \"sobre\": true, \"t\": \"tendencia\", \"tf\": \"1d\"}"], "arrastre", 0.75, 0, 200, 1e-05, )"
            R"(true, "{\"k\": 0.1, \"tipo\": \"limite\", \"vence\": 1}"])");
}

TEST(Clave, IgualesYDistintas) {
  Json base = genoma("rsi", {14, 30});
  base["filtros"] = Json::array({Json{{"t", "adx"}, {"lim", 25}, {"sobre", true}}, Json{{"t", "nube"}, {"sobre", false}}});
  const std::string k = clave(base);
  auto con = [&](const char* clave_, Json v) {
    Json x = base;
    x[clave_] = std::move(v);
    return x;
  };
  auto sin = [&](const char* clave_) {
    Json x = base;
    x.erase(clave_);
    return x;
  };
  // The same strategy.
  EXPECT_EQ(clave(con("filtros", {base["filtros"][1], base["filtros"][0]})), k);
  EXPECT_EQ(clave(con("filtros", {Json{{"sobre", true}, {"lim", 25}, {"t", "adx"}}, base["filtros"][1]})), k);
  EXPECT_EQ(clave(sin("be")), k);
  EXPECT_EQ(clave(sin("sesion")), k);
  EXPECT_EQ(clave(con("entrada", Json::object())), k);
  EXPECT_EQ(clave(con("entrada", nullptr)), k);
  EXPECT_EQ(clave(con("notas", "fijado")), k);
  Json reordenada = Json::object();
  for (const char* c : {"barras", "sesion", "tp", "fam", "stop", "filtros", "be", "salida", "p"}) reordenada[c] = base[c];
  EXPECT_EQ(clave(reordenada), k);
  Json e1 = con("entrada", {{"tipo", "stop"}, {"k", 0.5}, {"vence", 3}});
  Json e2 = con("entrada", {{"vence", 3}, {"k", 0.5}, {"tipo", "stop"}});
  EXPECT_EQ(clave(e1), clave(e2));
  // A different one.
  EXPECT_NE(clave(con("stop", 2.0)), k);  // 2 and 2.0 differ
  EXPECT_NE(clave(con("be", nullptr)), k);
  EXPECT_NE(clave(con("sesion", 0)), k);
  EXPECT_NE(clave(e1), k);
  for (const char* falta : {"fam", "p", "filtros", "salida", "stop", "tp", "barras"})
    EXPECT_THROW(clave(sin(falta)), comun::ErrorPy) << falta;
}

// A seeded stream of drawn, mutated and crossed genomes, as a search makes
// them, keeps every byte: the draws in their order on the random source, the
// number kinds, the key order of genomes read back from a bank (an older one
// without breakeven or session close, one with a key of its own, one the
// editor checked). The figure is an FNV-1a digest of the stream's JSON lines;
// the run's draw settings read once mutate as the configuration does.
TEST(Corriente, UnaSemillaDaSiempreLosMismosGenomas) {
  const Json intradia = cfg_con({{"clase", "forex"}, {"tf", "5m"}, {"multi_tf", true}, {"max_filtros", 4},
                                 {"entradas", {"mercado", "stop", "limite"}}, {"_vol", true}});
  const Json objetivo_fijo = cfg_con({{"tf", "15m"}, {"fija", {{"salida", "fija"}, {"tp", 0}, {"be", 1}}},
                                      {"entradas", {"mercado", "stop"}}});
  const Json arrastre_fijo = cfg_con({{"tf", "1m"}, {"fija", {{"salida", "arrastre"}, {"be", 1.5}, {"nota", 1}}}});
  const Json diario = cfg_con({{"tf", "1d"}, {"multi_tf", true}, {"salidas", {"arrastre", "contraria"}},
                               {"breakeven", false}});
  Json antiguo = genoma("ema", {12, 40});
  antiguo.erase("be");
  antiguo.erase("sesion");
  antiguo["nota"] = 3;
  const Json editado = *validar_gen(
      comun::loads(R"({"fam": "rsi", "p": [14, 30], "stop": 2, "barras": 40, "tp": 1.5, "be": 1, "sesion": true,
          "filtros": [{"t": "tendencia", "sobre": false, "n": 50}],
          "entrada": {"tipo": "stop", "k": 0.5, "vence": 3}})"),
      cfg_con({{"tf", "5m"}})).gen;

  struct Caso {
    const Json& cfg;
    std::uint64_t huella;
  } casos[] = {{CONFIG_INICIAL(), 16561725782540669106ull},
               {intradia, 841232920549617965ull},
               {objetivo_fijo, 2626616046533325659ull},
               {arrastre_fijo, 2733465865738326975ull},
               {diario, 13201680005487300425ull}};
  for (const Caso& c : casos) {
    const Sorteo s = Sorteo::leer(c.cfg);
    comun::Azar g(20261217);
    std::vector<Json> pobl{antiguo, editado};
    for (int i = 0; i < 8; ++i) pobl.push_back(al_azar(c.cfg, g));
    std::uint64_t huella = 14695981039346656037ull;
    for (int i = 0; i < 400; ++i) {
      const double r = g.random();
      const size_t a = g.indice(pobl.size()), b = g.indice(pobl.size());
      Json y;
      if (r < 0.15) {
        y = al_azar(c.cfg, g);
      } else if (r < 0.6) {
        comun::Azar otra = g;
        y = mutar(pobl[a], c.cfg, g);
        ASSERT_EQ(comun::dumps_utf8(mutar(pobl[a], s, otra)), comun::dumps_utf8(y));
      } else {
        y = cruzar(pobl[a], pobl[b], g);
      }
      for (unsigned char ch : comun::dumps_utf8(y) + "\n") huella = (huella ^ ch) * 1099511628211ull;
      pobl[a] = std::move(y);
    }
    EXPECT_EQ(huella, c.huella) << comun::dumps_utf8(c.cfg) << "\n" << comun::dumps_utf8(pobl.back());
  }
}

}  // namespace
