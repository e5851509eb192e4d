#include <gtest/gtest.h>

#include <algorithm>
#include <set>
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

TEST(ParametrosAlAzar, SinRangosNoSortea) {
  for (const char* fam : {"ichimoku", "vela_martillo", "patron", "nada"}) {
    AzarGuion g;
    EXPECT_EQ(comun::dumps(p_al_azar(fam, g)), "[0]") << fam;
    EXPECT_TRUE(g.llamadas.empty()) << fam;
  }
}

TEST(ParametrosAlAzar, OrdenYTipoDeCadaSorteo) {
  struct Caso {
    const char* fam;
    std::vector<int64_t> enteros;
    std::vector<double> uniformes;
    V llamadas;
    std::string p;
  } casos[] = {
      // The slow mean is the fast one plus 10..250, so it may reach 310.
      {"ema", {60, 250}, {}, {"randint(5,60)", "randint(10,250)"}, "[60, 310]"},
      // The slow MACD period stays 5 above the fast one even when drawn lower.
      {"macd", {20, 21}, {}, {"randint(5,20)", "randint(20,60)"}, "[20, 25]"},
      {"macd", {6, 40}, {}, {"randint(5,20)", "randint(20,60)"}, "[6, 40]"},
      // boll: an integer period and a real width with one decimal (a tie goes to even).
      {"boll", {10}, {2.25}, {"randint(10,80)", "uniform(1.5,3.5)"}, "[10, 2.2]"},
      {"boll", {80}, {3.0}, {"randint(10,80)", "uniform(1.5,3.5)"}, "[80, 3.0]"},
      {"medias_triple", {5, 21, 200}, {}, {"randint(5,20)", "randint(21,60)", "randint(61,200)"}, "[5, 21, 200]"},
  };
  for (const Caso& c : casos) {
    AzarGuion g;
    g.enteros.assign(c.enteros.begin(), c.enteros.end());
    g.uniformes.assign(c.uniformes.begin(), c.uniformes.end());
    EXPECT_EQ(comun::dumps(p_al_azar(c.fam, g)), c.p) << c.fam;
    EXPECT_EQ(g.llamadas, c.llamadas) << c.fam;
  }
}

TEST(FiltroAlAzar, OrdenDeSorteosYCampos) {
  Json cfg5m = cfg_con({{"tf", "5m"}});
  Json cfg4h = cfg_con({{"tf", "4h"}});
  struct Caso {
    const char* t;
    const Json* cfg;
    std::deque<double> reales;
    std::deque<size_t> indices;
    std::deque<int64_t> enteros;
    std::deque<std::vector<size_t>> muestras;
    V llamadas;
    std::string filtro;
  } casos[] = {
      // The "sobre" draw comes first, also when the kind is then refused.
      {"hora", &cfg4h, {}, {}, {}, {}, {"random"}, "null"},
      {"sobre_vwap", &cfg4h, {}, {}, {}, {}, {"random"}, "null"},
      {"hora", &cfg5m, {}, {}, {5, 6}, {}, {"random", "randint(0,5)", "randint(1,6)"},
       R"({"t": "hora", "desde": 5, "hasta": 11})"},
      {"zona_fib", &cfg4h, {0.1}, {3}, {}, {}, {"random", "indice(4)"}, R"({"t": "zona_fib", "n": 150})"},
      {"rsi_zona", &cfg4h, {0.4999}, {1}, {75}, {}, {"random", "indice(3)", "randint(25,75)"},
       R"({"t": "rsi_zona", "n": 14, "lim": 75, "sobre": true})"},
      {"cci_zona", &cfg4h, {0.5}, {2, 0}, {}, {}, {"random", "indice(3)", "indice(5)"},
       R"({"t": "cci_zona", "n": 30, "lim": -100, "sobre": false})"},
      {"cerca_maximo", &cfg4h, {0.9}, {3, 3}, {}, {}, {"random", "indice(4)", "indice(4)"},
       R"({"t": "cerca_maximo", "n": 200, "pct": 5, "sobre": false})"},
      {"volumen_alto", &cfg4h, {0.2}, {1}, {}, {}, {"random", "indice(3)"},
       R"({"t": "volumen_alto", "k": 1.5, "sobre": true})"},
      {"racha", &cfg4h, {}, {}, {4}, {}, {"random", "randint(2,4)"}, R"({"t": "racha", "n": 4, "sobre": true})"},
      {"adx", &cfg4h, {}, {}, {35}, {}, {"random", "randint(15,35)"}, R"({"t": "adx", "lim": 35, "sobre": true})"},
      {"mfi_zona", &cfg4h, {}, {}, {30}, {}, {"random", "randint(30,70)"}, R"({"t": "mfi_zona", "lim": 30, "sobre": true})"},
      {"estoc_zona", &cfg4h, {}, {2}, {20}, {}, {"random", "indice(3)", "randint(20,80)"},
       R"({"t": "estoc_zona", "n": 21, "lim": 20, "sobre": true})"},
      {"media_sube", &cfg4h, {}, {2}, {}, {}, {"random", "indice(3)"}, R"({"t": "media_sube", "n": 100, "sobre": true})"},
      {"roc", &cfg4h, {}, {0}, {}, {}, {"random", "indice(4)"}, R"({"t": "roc", "n": 10, "sobre": true})"},
      {"nube", &cfg4h, {0.7}, {}, {}, {}, {"random"}, R"({"t": "nube", "sobre": false})"},
      // Weekdays and months: distinct, sorted increasing, whatever the draw order.
      {"dia", &cfg4h, {}, {}, {3}, {{4, 0, 2}}, {"random", "randint(2,4)", "sample(5,3)"},
       R"({"t": "dia", "dias": [0, 2, 4]})"},
      {"mes", &cfg4h, {}, {}, {3}, {{11, 0, 5}}, {"random", "randint(3,9)", "sample(12,3)"},
       R"({"t": "mes", "meses": [1, 6, 12]})"},
  };
  for (const Caso& c : casos) {
    AzarGuion g;
    g.reales = c.reales;
    g.indices = c.indices;
    g.enteros = c.enteros;
    g.muestras = c.muestras;
    EXPECT_EQ(comun::dumps(filtro_al_azar(c.t, g, *c.cfg)), c.filtro) << c.t;
    EXPECT_EQ(g.llamadas, c.llamadas) << c.t;
  }
}

TEST(FiltroAlAzar, Errores) {
  AzarGuion g;
  EXPECT_THROW(filtro_al_azar("nada", g, CONFIG_INICIAL()), comun::ErrorPy);
  EXPECT_EQ(g.llamadas, V{"random"});  // the draw is made before the kind is checked
  // tf is read only for the intraday-only kinds.
  Json sin_tf = CONFIG_INICIAL();
  sin_tf.erase("tf");
  EXPECT_NO_THROW(filtro_al_azar("tendencia", g, sin_tf));
  EXPECT_THROW(filtro_al_azar("hora", g, sin_tf), comun::ErrorPy);
}

TEST(Historia, CalentamientoDeCadaFiltro) {
  struct Caso {
    Json f;
    double barras;
  } casos[] = {
      {{{"t", "tendencia"}, {"n", 50}}, 150},   {{{"t", "media_sube"}, {"n", 20}}, 65},
      {{{"t", "rsi_zona"}}, 70},                {{{"t", "rsi_zona"}, {"n", 0}}, 70},
      {{{"t", "estoc_zona"}, {"n", 9}}, 27},    {{{"t", "hora"}}, 34},
      {{{"t", "medias_alineadas"}, {"n", 5}}, 600}, {{{"t", "macd_signo"}}, 120},
      {{{"t", "adx"}, {"lim", 20}}, 80},        {{{"t", "di_dir"}}, 60},
      {{{"t", "supertrend_dir"}}, 60},          {{{"t", "nube"}}, 90},
      {{{"t", "volatilidad"}}, 120},            {{{"t", "bb_ancho"}}, 120},
      {{{"t", "atr_sube"}}, 50},                {{{"t", "cerca_maximo"}, {"n", 200}}, 220},
  };
  for (const Caso& c : casos) EXPECT_EQ(_calienta(c.f), c.barras) << comun::dumps(c.f);
  EXPECT_THROW(_calienta(Json{{"n", 5}}), comun::ErrorPy);
}

TEST(Historia, BarrasNecesarias) {
  auto con = [](Json f) { return Json{{"filtros", Json::array({std::move(f)})}}; };
  // 600 × 24 ÷ 1 × 1.2 = 17280, plus 300.
  EXPECT_EQ(historia_necesaria(con({{"t", "medias_alineadas"}, {"tf", "1d"}}), "1h", "forex"), 17580);
  // In an exchange session an hour bar is one of 7 a day: 600 × 7 × 1.2 + 300.
  EXPECT_EQ(historia_necesaria(con({{"t", "medias_alineadas"}, {"tf", "1d"}}), "1h"), 5340);
  // 150 × 24 ÷ 6 × 1.2 + 300 = 1020: the floor of 1500 holds.
  EXPECT_EQ(historia_necesaria(con({{"t", "tendencia"}, {"n", 50}, {"tf", "4h"}}), "1h", "forex"), 1500);
  EXPECT_EQ(historia_necesaria(con({{"t", "medias_alineadas"}}), "1h", "forex"), 1500);
  EXPECT_EQ(historia_necesaria(con({{"t", "medias_alineadas"}, {"tf", ""}}), "1h", "forex"), 1500);
  EXPECT_EQ(historia_necesaria(Json{{"fam", "rsi"}}, "1h"), 1500);
  EXPECT_EQ(historia_necesaria(Json{{"filtros", nullptr}}, "1h"), 1500);
  EXPECT_EQ(historia_necesaria(con({{"t", "tendencia"}, {"n", 200}, {"tf", "1h"}}), "5m", nullptr), 8940);
  EXPECT_THROW(historia_necesaria(con({{"t", "tendencia"}, {"tf", "2h"}}), "1h"), comun::ErrorPy);
  EXPECT_THROW(historia_necesaria(con({{"t", "tendencia"}, {"tf", "1d"}}), "2h"), comun::ErrorPy);
}

TEST(ConTf, CuandoSeSorteaYQueElige) {
  Json multi1h = cfg_con({{"tf", "1h"}, {"multi_tf", true}, {"clase", "forex"}});
  Json multi1m = cfg_con({{"tf", "1m"}, {"multi_tf", true}});
  multi1m.erase("clase");  // a missing class counts as a 24-hour one
  struct Caso {
    Json cfg;
    Json f;
    std::deque<double> reales;
    std::deque<size_t> indices;
    V llamadas;
    Json tf;  // null: stays on the base timeframe
  } casos[] = {
      {cfg_con({{"tf", "1h"}}), {{"t", "tendencia"}, {"n", 50}}, {}, {}, {}, nullptr},
      {cfg_con({{"tf", "1d"}, {"multi_tf", true}}), {{"t", "tendencia"}, {"n", 50}}, {}, {}, {}, nullptr},
      {multi1h, {{"t", "hora"}, {"desde", 0}, {"hasta", 2}}, {}, {}, {}, nullptr},
      {multi1h, Json::object(), {}, {}, {}, nullptr},
      {multi1h, {{"t", "tendencia"}, {"n", 50}}, {0.5}, {}, {"random"}, nullptr},
      {multi1h, {{"t", "tendencia"}, {"n", 50}}, {0.49}, {2}, {"random", "indice(3)"}, "1d"},
      {multi1h, {{"t", "medias_alineadas"}}, {0.0}, {2}, {"random", "indice(3)"}, "1d"},  // needs 17580 bars
      // On "1m" a 600-bar warm-up fits only on "5m"; the choice is still drawn.
      {multi1m, {{"t", "tendencia"}, {"n", 200}}, {0.0}, {0}, {"random", "indice(1)"}, "5m"},
      // No higher timeframe within 20000 bars: the filter stays as it was.
      {multi1m, {{"t", "tendencia"}, {"n", 2000}}, {0.0}, {}, {"random"}, nullptr},
  };
  for (Caso& c : casos) {
    AzarGuion g;
    g.reales = c.reales;
    g.indices = c.indices;
    Json antes = c.f;
    Json& r = con_tf(c.f, g, c.cfg);
    EXPECT_EQ(&r, &c.f);
    EXPECT_EQ(g.llamadas, c.llamadas) << comun::dumps(antes);
    if (c.tf.is_null()) {
      EXPECT_EQ(c.f, antes) << comun::dumps(antes);
    } else {
      EXPECT_EQ(c.f.value("tf", Json()), c.tf) << comun::dumps(antes);
    }
  }
}

TEST(PiezasValidas, IntradiaYVolumen) {
  auto piezas = [](Json cfg) {
    auto p = piezas_validas(cfg);
    return V(p.begin(), p.end());
  };
  EXPECT_EQ(piezas(cfg_con({{"piezas", {"vwap"}}, {"tf", "4h"}, {"_vol", true}})), V{"donchian"});
  EXPECT_EQ(piezas(cfg_con({{"piezas", {"vwap"}}, {"tf", "5m"}, {"_vol", true}})), V{"vwap"});
  EXPECT_EQ(piezas(cfg_con({{"piezas", {"vwap"}}, {"tf", "5m"}})), V{"donchian"});
  EXPECT_EQ(piezas(cfg_con({{"piezas", {"rsi", "patron", "obv", "rango_apertura", 7, "ema"}}, {"tf", "4h"}})),
            (V{"rsi", "ema"}));
  EXPECT_EQ(piezas(cfg_con({{"piezas", Json::array()}})), V{"donchian"});
  EXPECT_EQ(piezas_validas(CONFIG_INICIAL()).size(), 46u);  // 53 less 2 intraday-only, less 5 more that need volume
}

TEST(EntradaAlAzar, TiposPermitidos) {
  struct Caso {
    Json entradas;
    std::deque<size_t> indices;
    V llamadas;
    std::string entrada;
  } casos[] = {
      {{"mercado", "stop"}, {0}, {"indice(2)"}, "null"},
      {{"mercado", "stop"}, {1, 3, 3}, {"indice(2)", "indice(4)", "indice(4)"},
       R"({"tipo": "stop", "k": 1.0, "vence": 5})"},
      {{"limite"}, {0, 1, 0}, {"indice(1)", "indice(4)", "indice(4)"}, R"({"tipo": "limite", "k": 0.25, "vence": 1})"},
      {{"market", "orden"}, {}, {"indice(1)"}, "null"},
      {Json::array(), {}, {"indice(1)"}, "null"},
      {nullptr, {}, {"indice(1)"}, "null"},
  };
  for (const Caso& c : casos) {
    AzarGuion g;
    g.indices = c.indices;
    EXPECT_EQ(comun::dumps(entrada_al_azar(cfg_con({{"entradas", c.entradas}}), g)), c.entrada)
        << comun::dumps(c.entradas);
    EXPECT_EQ(g.llamadas, c.llamadas) << comun::dumps(c.entradas);
  }
}

TEST(SalidaAlAzar, DependenciasDelTipoDeSalida) {
  struct Caso {
    Json cfg;
    std::deque<size_t> indices;
    V llamadas;
    std::string salida;
  } casos[] = {
      // A trailing stop never gets a target nor a breakeven; no session close draw on "1h".
      {cfg_con({{"salidas", {"arrastre"}}, {"tf", "1h"}}), {}, {"indice(1)"},
       R"({"salida": "arrastre", "tp": 0, "be": 0, "sesion": false})"},
      {cfg_con({{"salidas", {"fija"}}, {"breakeven", false}}), {0, 1}, {"indice(1)", "indice(6)"},
       R"({"salida": "fija", "tp": 1.5, "be": 0, "sesion": false})"},
      {cfg_con({{"tf", "5m"}}), {0, 5, 3}, {"indice(3)", "indice(6)", "indice(5)", "random"},
       R"({"salida": "fija", "tp": 6, "be": 1.5, "sesion": true})"},
      {cfg_con({{"tf", "5m"}, {"cierre_sesion", false}}), {2, 1}, {"indice(3)", "indice(5)"},
       R"({"salida": "contraria", "tp": 0, "be": 0, "sesion": false})"},
      {cfg_con({{"salidas", Json::array()}, {"breakeven", false}}), {}, {"indice(1)", "indice(6)"},
       R"({"salida": "fija", "tp": 1, "be": 0, "sesion": false})"},
  };
  for (const Caso& c : casos) {
    AzarGuion g;
    g.indices = c.indices;
    EXPECT_EQ(comun::dumps(salida_al_azar(c.cfg, g)), c.salida);
    EXPECT_EQ(g.llamadas, c.llamadas) << c.salida;
  }
}

TEST(AlAzar, SorteosEntrelazadosEnOrden) {
  Json cfg = cfg_con({{"tf", "5m"}, {"multi_tf", true}, {"filtros", {"hora", "tendencia"}}, {"piezas", {"rsi"}},
                      {"salidas", {"fija"}}, {"breakeven", false}, {"cierre_sesion", false}});
  cfg.erase("clase");
  AzarGuion g;
  g.indices = {0, 1, 1, 2, 3, 0, 1, 0};
  g.enteros = {2, 1, 3, 14, 30};
  g.muestras = {{1, 0}};
  g.reales = {0.7, 0.1, 0.2};
  Json x = al_azar(cfg, g);
  EXPECT_EQ(g.llamadas, (V{"indice(1)",                                         // signal
                           "randint(0,2)", "sample(2,2)",                       // how many filters, which
                           "random", "indice(4)", "random", "indice(2)",        // tendencia, then its timeframe
                           "random", "randint(0,5)", "randint(1,6)",            // hora (never moved)
                           "randint(2,30)", "randint(5,35)",                    // parameters
                           "indice(7)", "indice(6)",                            // stop, bars
                           "indice(1)", "indice(6)",                            // exit, target
                           "indice(1)"}));                                      // entry
  EXPECT_EQ(comun::dumps(x),
            R"({"fam": "rsi", "p": [14, 30], "filtros": [{"t": "tendencia", "n": 50, "sobre": false, "tf": "4h"}, )"
            R"({"t": "hora", "desde": 1, "hasta": 4}], "stop": 1.5, "barras": 48, "salida": "fija", "tp": 1.5, )"
            R"("be": 0, "sesion": false})");
}

TEST(AlAzar, PocosONingunFiltro) {
  for (Json cfg : {cfg_con({{"max_filtros", 0}}), cfg_con({{"filtros", Json::array()}})}) {
    AzarGuion g;
    Json x = al_azar(cfg, g);
    EXPECT_EQ(x["filtros"], Json::array());
    ASSERT_GE(g.llamadas.size(), 3u);
    EXPECT_EQ(g.llamadas[1].substr(0, 8), "randint(");
    EXPECT_EQ(g.llamadas[2].substr(0, 7), "sample(");
    EXPECT_EQ(g.llamadas[2].substr(g.llamadas[2].size() - 3), ",0)");
  }
  AzarGuion g;
  EXPECT_THROW(al_azar(cfg_con({{"max_filtros", -1}}), g), comun::ErrorPy);
  for (const char* clave : {"piezas", "filtros", "max_filtros", "tf"}) {
    Json cfg = CONFIG_INICIAL();
    cfg.erase(clave);
    EXPECT_THROW(al_azar(cfg, g), comun::ErrorPy) << clave;
  }
}

// A run reads its configuration once and draws every genome from that reading:
// the same genomes as reading the configuration for each one.
TEST(AlAzar, UnaLecturaDeLaConfiguracionParaTodaLaCorrida) {
  Json cfg = cfg_con({{"tf", "1h"}, {"multi_tf", true}, {"max_filtros", 3}, {"entradas", {"stop", "limite"}},
                      {"salidas", {"fija", "arrastre", "contraria"}}});
  for (const Json& fija : {Json(nullptr), Json{{"salida", "arrastre"}, {"stop", 2}}}) {
    cfg["fija"] = fija;
    const generador::Sorteo s = generador::Sorteo::leer(cfg);
    comun::Azar a(3), b(3);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(comun::dumps(al_azar(s, a)), comun::dumps(al_azar(cfg, b)));
  }
}

// Properties of many genomes of a real seeded source.
TEST(AlAzar, GenomasValidosYReproducibles) {
  Json cfg = cfg_con({{"tf", "15m"}, {"multi_tf", true}, {"max_filtros", 3}, {"entradas", {"mercado", "stop", "limite"}},
                      {"clase", "forex"}});
  comun::Azar g1(7), g2(7);
  std::set<std::string> distintos;
  std::set<std::string> validas;
  for (auto p : piezas_validas(cfg)) validas.insert(std::string(p));
  for (int i = 0; i < 400; ++i) {
    Json x = al_azar(cfg, g1);
    ASSERT_EQ(comun::dumps(x), comun::dumps(al_azar(cfg, g2)));  // same seed, same genomes
    distintos.insert(comun::dumps(x));

    const std::string fam = x["fam"];
    EXPECT_TRUE(validas.count(fam)) << fam;
    const Senal* s = senal(fam);
    EXPECT_EQ(x["p"].size(), std::max<size_t>(1, s->rangos().size()));
    EXPECT_LE(x["filtros"].size(), 3u);
    std::set<std::string> tipos;
    for (const Json& f : x["filtros"]) {
      tipos.insert(f["t"].get<std::string>());
      EXPECT_FALSE(vol_filtro(f["t"].get<std::string>()));  // no "_vol": no volume filters
      if (f.contains("tf")) {
        auto sup = TF_SUP("15m");
        EXPECT_NE(std::find(sup.begin(), sup.end(), f["tf"].get<std::string>()), sup.end());
        EXPECT_FALSE(sin_tf(f["t"].get<std::string>()));
        EXPECT_LE(historia_necesaria(Json{{"filtros", Json::array({f})}}, "15m", "forex"), TOPE_HISTORIA);
      }
    }
    EXPECT_EQ(tipos.size(), x["filtros"].size());  // no kind twice
    EXPECT_NE(std::find(STOPS().begin(), STOPS().end(), x["stop"]), STOPS().end());
    EXPECT_NE(std::find(BARRAS().begin(), BARRAS().end(), x["barras"]), BARRAS().end());
    if (x["salida"] == "fija") {
      EXPECT_NE(std::find(OBJETIVOS().begin(), OBJETIVOS().end(), x["tp"]), OBJETIVOS().end());
    } else {
      EXPECT_EQ(comun::dumps(x["tp"]), "0");
    }
    if (x["salida"] == "arrastre") {
      EXPECT_EQ(comun::dumps(x["be"]), "0");
    }
    if (x.contains("entrada")) {
      EXPECT_NE(x["entrada"]["tipo"], "mercado");
    }
  }
  EXPECT_GT(distintos.size(), 390u);
  comun::Azar otro(8), mismo(7);
  EXPECT_NE(comun::dumps(al_azar(cfg, otro)), comun::dumps(al_azar(cfg, mismo)));
}

TEST(AlAzar, ClavesFijadas) {
  // The fixed signal and parameters are taken over; the rest stays random.
  Json cfg = cfg_con({{"fija", {{"fam", "ema"}, {"p", {12, 50}}}}});
  comun::Azar g(3);
  std::set<std::string> stops;
  for (int i = 0; i < 50; ++i) {
    Json x = al_azar(cfg, g);
    EXPECT_EQ(comun::dumps(x["p"]), "[12, 50]");
    EXPECT_EQ(x["fam"], "ema");
    stops.insert(comun::dumps(x["stop"]));
  }
  EXPECT_GT(stops.size(), 3u);

  // A fixed exit kind keeps a consistent exit: "fija" always with a target from
  // its list, "arrastre" never with a breakeven, even against the allowed exits.
  struct Caso {
    Json salidas;
    Json fija;
  } casos[] = {
      {{"arrastre"}, {{"salida", "fija"}}},
      {{"fija"}, {{"salida", "fija"}, {"tp", 0}}},
      {{"fija"}, {{"salida", "arrastre"}}},
      {{"arrastre"}, {{"be", 2}}},
  };
  for (const Caso& c : casos) {
    Json cfg2 = cfg_con({{"salidas", c.salidas}, {"fija", c.fija}});
    comun::Azar g2(11);
    for (int i = 0; i < 30; ++i) {
      Json x = al_azar(cfg2, g2);
      if (x["salida"] == "fija") {
        EXPECT_NE(std::find(OBJETIVOS().begin(), OBJETIVOS().end(), x["tp"]), OBJETIVOS().end()) << comun::dumps(x);
      } else {
        EXPECT_EQ(x["salida"], "arrastre");
        EXPECT_EQ(comun::dumps(x["be"]), "0") << comun::dumps(x);
      }
    }
  }
}

}  // namespace
