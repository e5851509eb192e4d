// The robot's calculation core (robots/nucleo.py) against the engine: the
// masks of every signal family, long and short, and of every filter kind, on
// synthetic hourly candles, bar by bar. One /usr/bin/python3 process loads the core with
// the test's stand-ins for TA-Lib (over the project's own TA-Lib build) and the
// Interactive Brokers client, and writes one mask per line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <set>
#include <sstream>

#include "generador/generador.hpp"
#include "llevar_ib/llevar_ib.hpp"
#include "llevar_ib/tests/proceso.hpp"
#include "llevar_ib/tests/velas_csv.hpp"
#include "pruebas/mercados.hpp"
#include "pruebas/pruebas.hpp"

namespace {

using comun::Json;
namespace fs = std::filesystem;

// Loads the core and answers every request of peticiones.json with a line of
// "0" and "1", one per candle.
const char* PARIDAD = R"(import importlib.util, json, sys
import numpy as np
cargador = importlib.util.spec_from_file_location("nucleo", sys.argv[1])
nucleo = importlib.util.module_from_spec(cargador)
nucleo.ESTRATEGIA = {}
cargador.loader.exec_module(nucleo)
t, o, h, l, c, v = np.loadtxt(sys.argv[2], delimiter=",", unpack=True)
if len(sys.argv) > 5:
    V = nucleo.velas_robot(t.astype(np.int64), o, h, l, c, v, sys.argv[5], sys.argv[6])
else:
    V = nucleo.velas_de(t.astype(np.int64), o, h, l, c, v)
robots = {}
with open(sys.argv[3], encoding="utf-8") as f, open(sys.argv[4], "w") as out:
    out.write(",".join(str(x) for x in V["t"]) + "\n")
    for q in json.load(f):
        if "filtro" in q:
            m = nucleo.filtro_sup(V, q["filtro"]) if q["filtro"].get("tf") else nucleo.filtro(V, q["filtro"])
        elif "archivo" in q:
            if q["archivo"] not in robots:
                spec_r = importlib.util.spec_from_file_location("robot%d" % len(robots), q["archivo"])
                robots[q["archivo"]] = importlib.util.module_from_spec(spec_r)
                spec_r.loader.exec_module(robots[q["archivo"]])
            r = robots[q["archivo"]]
            m = r.mascara_entrada(r.velas_de(t.astype(np.int64), o, h, l, c, v), r.ESTRATEGIA["gen"], q["lado"])
        elif "gen" in q:
            m = nucleo.mascara_entrada(V, q["gen"], q["lado"])
        else:
            m = nucleo.senal(V, q["fam"], q["p"], q["lado"])
        out.write("".join("1" if x else "0" for x in m) + "\n")
)";

using velas_csv::csv;

struct Caso {
  const char* fam;
  Json p;
};

// The tables the tests compare on: 3000 synthetic hourly bars with volume.
motor::TablaPtr velas() {
  static const auto tabla = pruebas::paseo(3000, 11, pruebas::utc(2024, 1, 2), pruebas::HORA, 1000, true);
  return tabla;
}

// The masks the core gives for `peticiones` ({"fam", "p", "lado"},
// {"filtro"}, {"gen", "lado"}, or {"archivo", "lado"}: the entry mask of the
// genome of a generated robot file, loaded as a module) on the candles of `tabla`, one text of
// "0"/"1" per request; with a candle kind and a timeframe, on the candles the
// robot rebuilds from `tabla`, whose times then come first, joined by ",".
std::vector<std::string> mascaras_python(const motor::Tabla& tabla, const Json& peticiones,
                                         const std::vector<std::string>& plan = {}) {
  pruebas::CarpetaTemporal tmp;
  pruebas::escribir(tmp.ruta() / "velas.csv", csv(tabla));
  pruebas::escribir(tmp.ruta() / "peticiones.json", comun::dumps(peticiones));
  pruebas::escribir(tmp.ruta() / "paridad.py", PARIDAD);
  setenv("TRIVELA_TALIB", TALIB_COMPARTIDA, 1);
  setenv("PYTHONPATH", PYTHON_PRUEBAS, 1);
  setenv("PYTHONDONTWRITEBYTECODE", "1", 1);  // nothing written into the source tree
  std::vector<std::string> args{PYTHON3, (tmp.ruta() / "paridad.py").string(), NUCLEO_PY,
                                (tmp.ruta() / "velas.csv").string(), (tmp.ruta() / "peticiones.json").string(),
                                (tmp.ruta() / "mascaras.txt").string()};
  args.insert(args.end(), plan.begin(), plan.end());
  const int rc = proceso::ejecutar(args, tmp.ruta() / "salida.txt");
  EXPECT_EQ(rc, 0) << pruebas::leer(tmp.ruta() / "salida.txt");
  std::vector<std::string> r;
  std::istringstream lineas(pruebas::leer(tmp.ruta() / "mascaras.txt"));
  std::string tiempos;
  std::getline(lineas, tiempos);
  for (std::string linea; std::getline(lineas, linea);) r.push_back(linea);
  EXPECT_EQ(r.size(), peticiones.size());
  r.resize(peticiones.size());
  if (!plan.empty()) r.insert(r.begin(), tiempos);
  return r;
}

// The number of bars set, after failing the test at the first bar where the
// core's mask differs from the engine's.
size_t comparar(const std::string& python, const motor::Mascara& m, const std::string& que) {
  EXPECT_EQ(python.size(), m.size()) << que;
  size_t disparos = 0;
  for (size_t i = 0; i < m.size() && i < python.size(); ++i) {
    disparos += m[i];
    if ((python[i] == '1') != static_cast<bool>(m[i])) {
      ADD_FAILURE() << que << ": la vela " << i << " difiere (motor " << int(m[i]) << ")";
      break;
    }
  }
  return disparos;
}

TEST(IbNucleo, SenalesIgualesQueElMotor) {
  const Caso casos[] = {
      {"rsi", {14, 30}},          {"boll", {20, 2}},           {"donchian", {20}},       {"ema", {9, 40}},
      {"momento", {12}},          {"keltner", {20, 1.5}},      {"interior", {5}},        {"medias_triple", {8, 30, 90}},
      {"precio_media", {50}},     {"macd", {12, 26}},          {"di", {14}},             {"adx_sube", {22}},
      {"sar", {2, 20}},           {"aroon", {25}},             {"kama", {30}},           {"hull", {21}},
      {"trix", {15}},             {"pendiente", {30}},         {"stochrsi", {14, 20}},   {"estocastico", {14, 20}},
      {"cci", {20, 100}},         {"williams", {14, 20}},      {"ultosc", {30}},         {"cmo", {14, 30}},
      {"supertrend", {10, 30}},   {"ichimoku", Json::array()}, {"squeeze", Json::array()}, {"nr7", Json::array()},
      {"hueco", Json::array()},   {"dia_anterior", Json::array()}, {"rango_apertura", {3}}, {"fib_rebote", {40, 1}},
      {"fib_ruptura", {60, 2}},   {"fib_ruptura", {25, 3}},    {"pivote", {0}},          {"pivote", {1}},
      {"doble_suelo", {40, 5}},   {"obv", {20}},               {"mfi", {14, 20}},        {"ruptura_volumen", {20, 15}},
      {"vela_volumen", {15}},     {"chaikin", Json::array()},  {"vwap", Json::array()},  {"envolvente", Json::array()},
      {"vela_martillo", Json::array()}, {"vela_estrella", Json::array()}, {"vela_doji_estrella", Json::array()},
      {"vela_soldados", Json::array()}, {"vela_harami", Json::array()}, {"vela_penetrante", Json::array()},
      {"vela_3dentro", Json::array()}, {"vela_3fuera", Json::array()}, {"vela_marubozu", Json::array()},
      {"vela_cinturon", Json::array()}, {"vela_kicking", Json::array()}, {"patron", {0}}, {"patron", {4}},
  };
  // Candle patterns this random walk seldom or never draws: equal masks only.
  const std::set<std::string> raras{"vela_estrella", "vela_doji_estrella", "vela_soldados", "vela_penetrante",
                                    "vela_3dentro", "vela_3fuera", "vela_marubozu", "vela_kicking", "patron",
                                    "vela_martillo", "vela_cinturon", "hueco"};
  std::set<std::string> cubiertas;
  for (const auto& c : casos) cubiertas.insert(c.fam);
  for (const auto& s : generador::SENALES) EXPECT_TRUE(cubiertas.count(std::string(s.clave))) << s.clave;
  const motor::Datos D(velas());
  Json peticiones = Json::array();
  for (const auto& c : casos)
    for (int lado : {1, -1}) peticiones.push_back({{"fam", c.fam}, {"p", c.p}, {"lado", lado}});
  const auto python = mascaras_python(*velas(), peticiones);
  generador::LabGen lab(motor::Mercados{}, std::make_shared<const motor::Minutos>());
  for (size_t k = 0; k < peticiones.size(); ++k) {
    const Json& q = peticiones[k];
    const motor::Mascara m = lab.senal(D, q["fam"], q["p"], q["lado"].get<int>());
    const size_t disparos = comparar(python[k], m, q["fam"].get<std::string>() + " lado " + comun::py_str(q["lado"]));
    if (!raras.count(q["fam"])) {
      EXPECT_GT(disparos, 0u) << q["fam"] << " " << q["lado"];
    }
  }
}

TEST(IbNucleo, FiltrosIgualesQueElMotor) {
  const Json filtros = Json::parse(R"([
    {"t": "tendencia", "n": 50}, {"t": "tendencia", "n": 100, "sobre": false}, {"t": "media_sube", "n": 20},
    {"t": "media_sube", "n": 20, "sobre": false}, {"t": "medias_alineadas"}, {"t": "medias_alineadas", "sobre": false},
    {"t": "di_dir"}, {"t": "di_dir", "sobre": false}, {"t": "macd_signo"}, {"t": "macd_signo", "sobre": false},
    {"t": "supertrend_dir"}, {"t": "supertrend_dir", "sobre": false}, {"t": "nube"}, {"t": "nube", "sobre": false},
    {"t": "pendiente_f", "n": 20}, {"t": "pendiente_f", "n": 50, "sobre": false}, {"t": "roc", "n": 10},
    {"t": "roc", "n": 20, "sobre": false}, {"t": "rsi_zona", "n": 14, "lim": 50}, {"t": "rsi_zona", "n": 7, "lim": 40, "sobre": false},
    {"t": "estoc_zona", "n": 14, "lim": 50}, {"t": "estoc_zona", "n": 9, "lim": 30, "sobre": false},
    {"t": "cci_zona", "n": 20, "lim": 0}, {"t": "cci_zona", "n": 14, "lim": -50, "sobre": false},
    {"t": "adx", "lim": 25}, {"t": "adx", "lim": 20, "sobre": false}, {"t": "mfi_zona", "lim": 50},
    {"t": "mfi_zona", "lim": 40, "sobre": false}, {"t": "volatilidad"}, {"t": "volatilidad", "sobre": false},
    {"t": "bb_ancho"}, {"t": "bb_ancho", "sobre": false}, {"t": "atr_sube"}, {"t": "atr_sube", "sobre": false},
    {"t": "vela_grande"}, {"t": "vela_grande", "sobre": false}, {"t": "zona_fib", "n": 50}, {"t": "zona_fib", "n": 7.9},
    {"t": "cerca_maximo", "n": 50, "pct": 2}, {"t": "cerca_maximo", "n": 30, "pct": 1.5, "sobre": false},
    {"t": "sobre_pivote"}, {"t": "sobre_pivote", "sobre": false}, {"t": "vela_previa"}, {"t": "vela_previa", "sobre": false},
    {"t": "racha", "n": 2}, {"t": "racha", "n": 3, "sobre": false}, {"t": "dia", "dias": [0, 2, 4]},
    {"t": "dia", "dias": [1, 3.0, 9, "x", true]}, {"t": "mes", "meses": [1, 2, 3]}, {"t": "mes", "meses": [4, 12]},
    {"t": "hora", "desde": 0, "hasta": 3}, {"t": "hora", "desde": -3, "hasta": 7.5}, {"t": "volumen_alto", "k": 1.2},
    {"t": "volumen_alto", "sobre": false}, {"t": "obv_tendencia"}, {"t": "obv_tendencia", "sobre": false},
    {"t": "sobre_vwap"}, {"t": "sobre_vwap", "sobre": false}, {"t": "otro", "desde": 1, "hasta": 4}
  ])");
  std::set<std::string> cubiertos;
  for (const auto& f : filtros) cubiertos.insert(f["t"].get<std::string>());
  for (const auto& f : generador::FILTROS) EXPECT_TRUE(cubiertos.count(std::string(f.clave))) << f.clave;
  const motor::Datos D(velas());
  Json peticiones = Json::array();
  for (const auto& f : filtros) peticiones.push_back({{"filtro", f}});
  const auto python = mascaras_python(*velas(), peticiones);
  generador::LabGen lab(motor::Mercados{}, std::make_shared<const motor::Minutos>());
  for (size_t k = 0; k < filtros.size(); ++k) {
    const size_t pasan = comparar(python[k], lab.filtro(D, filtros[k]), comun::dumps(filtros[k]));
    EXPECT_GT(pasan, 0u) << comun::dumps(filtros[k]);
  }
}

// A genome with the exit the engine's mask cache needs to name it.
Json con_salida(Json g) {
  g.update(Json{{"stop", 2}, {"barras", 24}, {"salida", "fija"}, {"tp", 0}, {"be", 0}, {"sesion", false}});
  return g;
}

// Genomes whose filters move to a higher timeframe, on hourly candles.
Json genomas_superiores() {
  Json filtros = Json::array();
  const char* tfs[] = {"3h", "4h", "1d"};
  size_t k = 0;
  for (const auto& f : Json::parse(R"([
      {"t": "tendencia", "n": 20}, {"t": "media_sube", "n": 10}, {"t": "medias_alineadas", "sobre": false, "tf": "3h"},
      {"t": "di_dir"}, {"t": "macd_signo", "sobre": false}, {"t": "supertrend_dir"}, {"t": "nube"},
      {"t": "pendiente_f", "n": 10}, {"t": "roc", "n": 5, "sobre": false}, {"t": "rsi_zona", "n": 14, "lim": 50},
      {"t": "estoc_zona", "n": 14, "lim": 40}, {"t": "cci_zona", "n": 14, "lim": 0}, {"t": "adx", "lim": 20},
      {"t": "mfi_zona", "lim": 50}, {"t": "volatilidad"}, {"t": "atr_sube"}, {"t": "bb_ancho", "sobre": false},
      {"t": "vela_grande", "sobre": false}, {"t": "zona_fib", "n": 20}, {"t": "cerca_maximo", "n": 20, "pct": 3},
      {"t": "sobre_pivote"}, {"t": "vela_previa"}, {"t": "racha", "n": 2}, {"t": "volumen_alto", "sobre": false},
      {"t": "obv_tendencia"}, {"t": "sobre_vwap"}])")) {
    Json g = f;
    if (!generador::sin_tf(f["t"].get<std::string>()) && !g.contains("tf")) g["tf"] = tfs[k++ % 3];
    filtros.push_back(g);
  }
  Json genomas = Json::array();
  for (const auto& f : filtros)
    genomas.push_back(
        con_salida({{"fam", "ema"}, {"p", {5, 20}}, {"filtros", {f, {{"t", "hora"}, {"desde", -20}, {"hasta", 20}}}}}));
  return genomas;
}

TEST(IbNucleo, FiltrosEnTemporalidadSuperiorIgualesQueElMotor) {
  const motor::Datos D(velas());
  Json peticiones = Json::array();
  for (const auto& g : genomas_superiores())
    for (int lado : {1, -1}) peticiones.push_back({{"gen", g}, {"lado", lado}});
  const auto python = mascaras_python(*velas(), peticiones);
  generador::LabGen lab(motor::Mercados{}, std::make_shared<const motor::Minutos>());
  const motor::Clave k{"forex", "EURUSD"};
  size_t movidos = 0;
  for (size_t i = 0; i < peticiones.size(); ++i) {
    const Json& q = peticiones[i];
    movidos += q["gen"]["filtros"][0].contains("tf");
    const auto m = lab.mascaras(k, D, q["gen"], q["lado"].get<int>());
    const size_t entradas = comparar(python[i], *m, comun::dumps(q));
    EXPECT_GT(entradas, 0u) << comun::dumps(q);
  }
  EXPECT_GE(movidos, 40u);
}

// One exported robot per signal family, whose filters go through the 29 kinds
// (on a higher timeframe where the kind may move), loaded as modules: their
// entry masks on both sides equal the engine's.
TEST(IbNucleo, RobotsExportadosIgualesQueElMotor) {
  pruebas::DatosTemporales datos;
  llevar_ib::apuntar_aqui(datos.ruta() / "robots");
  pruebas::escribir(llevar_ib::AQUI() / "nucleo.py", pruebas::leer(NUCLEO_PY));
  pruebas::escribir(llevar_ib::AQUI() / "robot_ib.py", "# el robot se prueba aparte\n");
  std::vector<Json> filtros;
  const char* tfs[] = {"4h", "1d", "3h"};
  size_t j = 0;
  for (const auto& f : generador::FILTROS) {
    Json z = Json::parse(R"({"n": 14, "lim": 50, "pct": 2, "k": 1.1, "dias": [0, 1, 2, 3, 4], "meses": [1, 2, 3, 4, 5, 6],
                             "desde": -10, "hasta": 20})");
    z["t"] = f.clave;
    if (!f.sin_tf && j % 2 == 0) z["tf"] = tfs[(j / 2) % 3];
    filtros.push_back(z);
    ++j;
  }
  std::vector<std::pair<std::string, Json>> familias;
  for (const auto& s : generador::SENALES) {
    Json p = Json::array();
    for (const auto& r : s.rangos()) {
      const double medio = (r.lo.v + r.hi.v) / 2;
      p.push_back(r.lo.real ? Json(medio) : Json(static_cast<std::int64_t>(std::floor(medio))));
    }
    familias.emplace_back(std::string(s.clave), p);
  }
  familias.emplace_back("patron", Json{1});
  const motor::Datos D(velas());
  generador::LabGen lab(motor::Mercados{}, std::make_shared<const motor::Minutos>());
  Json peticiones = Json::array();
  std::vector<Json> genomas;
  for (size_t k = 0; k < familias.size(); ++k) {
    const Json gen = con_salida({{"fam", familias[k].first},
                                 {"p", familias[k].second},
                                 {"filtros", {filtros[k % filtros.size()]}}});
    char id[32];
    std::snprintf(id, sizeof id, "G%05zu", k + 1);
    const Json r = llevar_ib::exportar(
        {{"id", id}, {"gen", gen}, {"lado", 1}, {"mercado", "EURUSD"}, {"tf", "1h"}, {"clase", "forex"}});
    ASSERT_TRUE(r["ok"]) << r["texto"];
    for (int lado : {1, -1}) {
      peticiones.push_back({{"archivo", r["ruta"]}, {"lado", lado}});
      genomas.push_back(gen);
    }
  }
  const auto python = mascaras_python(*velas(), peticiones);
  for (size_t i = 0; i < peticiones.size(); ++i) {
    const auto m = lab.mascaras({"forex", "EURUSD"}, D, genomas[i], peticiones[i]["lado"].get<int>());
    comparar(python[i], *m, comun::dumps(genomas[i]) + " lado " + comun::py_str(peticiones[i]["lado"]));
  }
}

// Bars of `minutos` minutes of the regular session, 9:30 to 16:00 New York,
// on weekdays.
motor::TablaPtr barras_de_sesion(int dias, int minutos) {
  const int por_dia = 390 / minutos;
  const std::int64_t paso = minutos * 60 * pruebas::SEG;
  auto t = std::make_shared<motor::Tabla>();
  const auto base = pruebas::paseo(dias * por_dia, 5, pruebas::utc(2024, 1, 2), paso, 500, true);
  size_t j = 0;
  for (int d = 0; j < base->filas(); ++d) {
    const std::int64_t dia = pruebas::utc(2024, 1, 2) + d * pruebas::DIA;
    const int semana = static_cast<int>((dia / pruebas::DIA + 3) % 7);  // 0 Monday
    if (semana >= 5) continue;
    // 9:30 New York is 14:30 UTC in winter and 13:30 UTC in summer (11 March - 3 November 2024).
    const bool verano = dia >= pruebas::utc(2024, 3, 11) && dia < pruebas::utc(2024, 11, 4);
    const std::int64_t apertura = dia + (verano ? 13 : 14) * pruebas::HORA + 30 * 60 * pruebas::SEG;
    for (int k = 0; k < por_dia && j < base->filas(); ++k, ++j) velas_csv::copiar_barra(*base, j, *t, apertura + k * paso);
  }
  return t;
}

// Every `k` bars of a session of `por_dia` bars made one, from the session's
// first bar (the last of the day shorter when k does not divide por_dia):
// half-hour bars into the hourly file of a free source (9:30, 10:30 … 15:30),
// five-minute bars into the quarter-hour bars Interactive Brokers gives.
motor::TablaPtr agrupar(const motor::Tabla& m, size_t por_dia, size_t k) {
  auto t = std::make_shared<motor::Tabla>();
  for (size_t i = 0; i < m.filas();) {
    const size_t fin = std::min({m.filas(), i + k, (i / por_dia + 1) * por_dia});
    t->t.push_back(m.t[i]);
    t->open.push_back(m.open[i]);
    t->high.push_back(*std::max_element(m.high.begin() + i, m.high.begin() + fin));
    t->low.push_back(*std::min_element(m.low.begin() + i, m.low.begin() + fin));
    t->close.push_back(m.close[fin - 1]);
    t->volume.push_back(std::accumulate(m.volume.begin() + i, m.volume.begin() + fin, 0.0));
    i = fin;
  }
  return t;
}

// The core's candles and masks on `velas_ib` with the plan (`tipo`, `tf`)
// against the engine's on market `k` of `lab`.
void comparar_plan(generador::LabGen& lab, const motor::Clave& k, const motor::Tabla& velas_ib, const char* tipo,
                   const char* tf, const Json& genomas, bool con_entradas) {
  Json peticiones = Json::array();
  for (const auto& g : genomas)
    for (int lado : {1, -1}) peticiones.push_back({{"gen", con_salida(g)}, {"lado", lado}});
  const auto python = mascaras_python(velas_ib, peticiones, {tipo, tf});
  const motor::DatosPtr D = lab.datos(k, tf);
  std::string tiempos;
  for (std::int64_t t : D->ts) tiempos += (tiempos.empty() ? "" : ",") + std::to_string(t / pruebas::SEG);
  ASSERT_EQ(python[0].size(), tiempos.size()) << tf;
  ASSERT_TRUE(python[0] == tiempos) << tf << ": velas rehechas en otras horas desde el carácter "
                                    << std::mismatch(tiempos.begin(), tiempos.end(), python[0].begin()).first -
                                           tiempos.begin();
  for (size_t i = 0; i < peticiones.size(); ++i) {
    const Json& q = peticiones[i];
    const auto m = lab.mascaras(k, *D, q["gen"], q["lado"].get<int>());
    const size_t entradas = comparar(python[i + 1], *m, std::string(tf) + " " + comun::dumps(q));
    if (con_entradas) {
      EXPECT_GT(entradas, 0u) << tf << " " << comun::dumps(q);
    }
  }
}

const char* GENOMAS_DE_BOLSA = R"([
    {"fam": "ema", "p": [5, 20], "filtros": [{"t": "hora", "desde": 0, "hasta": 5}]},
    {"fam": "rsi", "p": [7, 40], "filtros": [{"t": "tendencia", "n": 20}]},
    {"fam": "vwap", "p": [], "filtros": [{"t": "rsi_zona", "n": 14, "lim": 50, "tf": "1d"}]},
    {"fam": "macd", "p": [12, 26], "filtros": [{"t": "sobre_pivote"}]}])";

TEST(IbNucleo, VelasDeBolsaRehechasComoElArchivoHorario) {
  const auto medias = barras_de_sesion(260, 30);
  const motor::Clave k{"accion", "AAPL"};
  generador::LabGen lab(motor::Mercados{{k, agrupar(*medias, 13, 2)}}, std::make_shared<const motor::Minutos>());
  for (const char* tf : {"1h", "4h", "1d"})
    comparar_plan(lab, k, *medias, "bolsa_1h", tf, Json::parse(GENOMAS_DE_BOLSA), std::string(tf) != "1d");
}

TEST(IbNucleo, VelasDeMinutosComoLasDelArchivoDeCincoMinutos) {
  const auto cinco = barras_de_sesion(60, 5);
  const motor::Clave k{"accion", "AAPL"};
  auto minutos = std::make_shared<motor::Minutos>();
  minutos->MIN[k] = motor::TablaMin{cinco, 5};
  generador::LabGen lab(motor::Mercados{}, minutos);
  comparar_plan(lab, k, *cinco, "minutos", "5m", Json::parse(GENOMAS_DE_BOLSA), true);
  comparar_plan(lab, k, *agrupar(*cinco, 78, 3), "minutos", "15m", Json::parse(GENOMAS_DE_BOLSA), true);
}

}  // namespace
