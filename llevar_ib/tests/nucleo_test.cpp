// The robot's calculation core (robots/nucleo.py) against the engine: the
// entry masks of every signal family it computes, long and short, on synthetic
// hourly candles, bar by bar. One /usr/bin/python3 process loads the core with
// the test's stand-ins for TA-Lib (over the project's own TA-Lib build) and the
// Interactive Brokers client, and writes one mask per line.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>

#include "generador/generador.hpp"
#include "llevar_ib/tests/proceso.hpp"
#include "pruebas/mercados.hpp"
#include "pruebas/pruebas.hpp"

namespace {

using comun::Json;
namespace fs = std::filesystem;

// Loads the core and answers every request of peticiones.json with a line of
// "0" and "1", one per candle.
const char* PARIDAD = R"(import importlib.util, json, sys
import numpy as np
spec = importlib.util.spec_from_file_location("nucleo", sys.argv[1])
nucleo = importlib.util.module_from_spec(spec)
nucleo.ESTRATEGIA = {}
spec.loader.exec_module(nucleo)
t, o, h, l, c, v = np.loadtxt(sys.argv[2], delimiter=",", unpack=True)
V = nucleo.velas_de(t, o, h, l, c, v)
with open(sys.argv[3], encoding="utf-8") as f, open(sys.argv[4], "w") as out:
    for q in json.load(f):
        m = nucleo.senal(V, q["fam"], q["p"], q["lado"])
        out.write("".join("1" if x else "0" for x in m) + "\n")
)";

std::string csv(const motor::Tabla& d) {
  std::string s;
  char linea[256];
  for (size_t i = 0; i < d.filas(); ++i) {
    std::snprintf(linea, sizeof linea, "%lld,%.17g,%.17g,%.17g,%.17g,%.17g\n",
                  static_cast<long long>(d.t[i] / pruebas::SEG), d.open[i], d.high[i], d.low[i], d.close[i],
                  d.volume[i]);
    s += linea;
  }
  return s;
}

struct Caso {
  const char* fam;
  Json p;
};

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
  pruebas::CarpetaTemporal tmp;
  const auto tabla = pruebas::paseo(3000, 11, pruebas::utc(2024, 1, 2), pruebas::HORA, 1000, true);
  const motor::Datos D(tabla);
  Json peticiones = Json::array();
  for (const auto& c : casos)
    for (int lado : {1, -1}) peticiones.push_back({{"fam", c.fam}, {"p", c.p}, {"lado", lado}});
  pruebas::escribir(tmp.ruta() / "velas.csv", csv(*tabla));
  pruebas::escribir(tmp.ruta() / "peticiones.json", comun::dumps(peticiones));
  pruebas::escribir(tmp.ruta() / "paridad.py", PARIDAD);
  setenv("TRIVELA_TALIB", TALIB_COMPARTIDA, 1);
  setenv("PYTHONPATH", PYTHON_PRUEBAS, 1);
  const int rc = proceso::ejecutar({PYTHON3, (tmp.ruta() / "paridad.py").string(), NUCLEO_PY, (tmp.ruta() / "velas.csv").string(),
                           (tmp.ruta() / "peticiones.json").string(), (tmp.ruta() / "mascaras.txt").string()},
                          tmp.ruta() / "salida.txt");
  ASSERT_EQ(rc, 0) << pruebas::leer(tmp.ruta() / "salida.txt");

  std::istringstream lineas(pruebas::leer(tmp.ruta() / "mascaras.txt"));
  generador::LabGen lab(motor::Mercados{}, std::make_shared<const motor::Minutos>());
  for (const auto& q : peticiones) {
    std::string linea;
    ASSERT_TRUE(std::getline(lineas, linea)) << q["fam"];
    const motor::Mascara m = lab.senal(D, q["fam"], q["p"], q["lado"].get<int>());
    ASSERT_EQ(linea.size(), m.size()) << q["fam"];
    size_t disparos = 0;
    for (size_t i = 0; i < m.size(); ++i) {
      disparos += m[i];
      if ((linea[i] == '1') != static_cast<bool>(m[i])) {
        ADD_FAILURE() << q["fam"].get<std::string>() << " lado " << q["lado"] << ": la vela " << i
                      << " difiere (motor " << int(m[i]) << ")";
        break;
      }
    }
    if (!raras.count(q["fam"])) {
      EXPECT_GT(disparos, 0u) << q["fam"] << " " << q["lado"];
    }
  }
}

}  // namespace
