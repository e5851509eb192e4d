// The task "robustez" end to end: the real launcher on a generated market and
// a hand-made bank entry in a temporary data folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include "robustez/informe.hpp"
#include "robustez/tests/apoyo.hpp"
#include "tareas/tareas.hpp"

namespace {

using comun::Json;
namespace fs = std::filesystem;

struct TareaRobustez : ::testing::Test {
  apoyo::Datos datos;
  pruebas::CarpetaTemporal tmp;

  void SetUp() override {
    tareas::EJECUTABLE = pruebas::exe_trivela();
    Json r = apoyo::registro("G00001");
    r["reglas"] = {{"entrada", "Compra cuando la media de 9 cruza sobre la de 30"}};
    pruebas::escribir(generador::BANCO(), comun::dumps(Json::array({r})));
  }

  struct Salida {
    int codigo;
    std::string texto;
  };
  // Runs the task with `args` to its end, its output and errors in one file.
  Salida correr(const tareas::Args& args) {
    const fs::path informe = tmp.ruta() / "informe.txt";
    const int fd = ::open(informe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    tareas::Proceso p = tareas::lanzar("robustez", "robustez", args, {}, false, fd);
    const std::optional<int> rc = p.esperar(600);
    if (!rc) p.matar();
    ::close(fd);
    return {rc.value_or(-1000), pruebas::leer(informe)};
  }
  static Json resultados() { return comun::loads(pruebas::leer(generador::RESULTADOS())); }
};

std::vector<std::string> lineas(const std::string& t) {
  std::vector<std::string> v;
  std::size_t i = 0;
  for (std::size_t j; (j = t.find('\n', i)) != std::string::npos; i = j + 1) v.push_back(t.substr(i, j - i));
  EXPECT_EQ(i, t.size()) << "the report ends with a line break";
  return v;
}

// The report's lines against one pattern each, in order.
void coincide(const std::vector<std::string>& l, const std::vector<std::string>& patrones) {
  ASSERT_EQ(l.size(), patrones.size()) << testing::PrintToString(l);
  for (std::size_t i = 0; i < l.size(); ++i) EXPECT_TRUE(std::regex_match(l[i], std::regex(patrones[i]))) << l[i];
}

std::vector<std::string> patrones(bool rapido) {
  const std::string M = "(✔|✘)", N = "-?[0-9.e+-]+|None";
  std::vector<std::string> p = {
      "Robustez profesional de G00001 · EURUSD 1h · Compra cuando la media de 9 cruza sobre la de 30",
      "  Datos usados: \\d{4}-\\d\\d-\\d\\d → \\d{4}-\\d\\d-\\d\\d \\(la reserva queda fuera\\)",
      "  Original: (" + N + ") %/año · PF (" + N + ") · caída (" + N + ") % · \\d+ ops",
      "",
      "1 · OPTIMIZADOR \\(genético, todo el periodo\\)",
      "  \\d+ variantes · mejor (" + N + ") %/año \\(original (" + N +
          ")\\)\\. Ojo: optimizar en todo el periodo es SOBREAJUSTE; solo orienta\\.",
      "",
      "2 · WALK-FORWARD \\(5 tramos, 25 % fuera\\)"};
  for (int t = 1; t <= 5; ++t) p.push_back("    tramo " + std::to_string(t) + ": dentro .* ops");
  p.push_back("  " + M + " fuera .* %/año · eficiencia WFE .* \\(≥ 0,5\\) · tramos ganadores \\d+ % \\(≥ 60 %\\)");
  if (!rapido) {
    p.insert(p.end(), {"", "   MATRIZ WALK-FORWARD \\(4 × 4\\)"});
    for (int i = 0; i < 16; ++i) p.push_back("    matriz WF \\d+ tramos × \\d+ % fuera: " + M + " · WFE .*");
    p.push_back("  " + M + " \\d+ de 16 combinaciones aprobadas · bloque 3×3 aprobado: (sí|no)");
  }
  p.insert(p.end(), {"", "3 · SPP \\(permutación de parámetros\\)", "  " + M + " \\d+ variantes · ganan \\d+ % .*", "",
                     "   MONTECARLO de operaciones \\(8\\.000 repeticiones\\)",
                     "  (✘ pocas operaciones|" + M + " caída real .* %)", "",
                     "   MONTECARLO de precios históricos \\(backtest sobre datos alterados\\)",
                     "  " + M + " " + (rapido ? "10" : "30") + " repeticiones · ganan \\d+ % \\(≥ 80 %\\) .*", "",
                     std::string("VEREDICTO: (ROBUSTA|ORIENTATIVA|DUDOSA|FRÁGIL) \\(\\d de ") + (rapido ? "4" : "5") +
                         " pruebas\\) · \\d+ s"});
  return p;
}

// The verdict the stored marks give.
std::string veredicto_de(const Json& b, bool rapido) {
  std::vector<Json> marcas{b["wf"], b["spp"], b["mc_ops"], b["mc_precios"]};
  if (!rapido) marcas.push_back(b["matriz"]);
  return robustez::veredicto(marcas, rapido).texto;
}

TEST_F(TareaRobustez, RapidaYLuegoCompletaGuardanSusBloques) {
  const Salida r = correr({"G00001", "rapido"});
  ASSERT_EQ(r.codigo, 0) << r.texto;
  coincide(lineas(r.texto), patrones(true));
  Json b = resultados()["G00001"]["pro_rapida"];
  std::vector<std::string> claves;
  for (const auto& [k, v] : b.items()) claves.push_back(k);
  EXPECT_EQ(claves,
            (std::vector<std::string>{"veredicto", "hora", "wf", "wfe", "matriz", "spp", "mc_ops", "mc_precios"}));
  EXPECT_TRUE(b["matriz"].is_null());
  EXPECT_NE(b["veredicto"], "ROBUSTA");
  EXPECT_EQ(b["veredicto"], veredicto_de(b, true));
  EXPECT_NE(r.texto.find("VEREDICTO: " + b["veredicto"].get<std::string>()), std::string::npos);
  EXPECT_TRUE(std::regex_match(b["hora"].get<std::string>(), std::regex("\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d")));

  // Any other argument after the id runs the full test.
  const Salida c = correr({"G00001", "otro"});
  ASSERT_EQ(c.codigo, 0) << c.texto;
  coincide(lineas(c.texto), patrones(false));
  const Json todo = resultados()["G00001"];
  ASSERT_TRUE(todo.contains("pro_rapida"));
  ASSERT_TRUE(todo.contains("pro"));
  EXPECT_TRUE(todo["pro"]["matriz"].is_boolean());
  EXPECT_EQ(todo["pro"]["veredicto"], veredicto_de(todo["pro"], false));
}

TEST_F(TareaRobustez, IdDesconocidoOSoloRapido) {
  const std::string antes = R"({"G00001": {"examen": {"ok": true}}})";
  pruebas::escribir(generador::RESULTADOS(), antes);
  Salida r = correr({"G09999"});
  EXPECT_EQ(r.codigo, 1);
  EXPECT_NE(r.texto.find("No encuentro G09999"), std::string::npos) << r.texto;
  r = correr({"rapido"});
  EXPECT_EQ(r.codigo, 1);
  EXPECT_NE(r.texto.find("No encuentro rapido"), std::string::npos) << r.texto;
  EXPECT_EQ(pruebas::leer(generador::RESULTADOS()), antes);
  r = correr({});
  EXPECT_EQ(r.codigo, 2);
  EXPECT_NE(r.texto.find("Falta el identificador"), std::string::npos) << r.texto;
}

TEST_F(TareaRobustez, ResultadosIlegiblesSeQuedanComoEstan) {
  pruebas::escribir(generador::RESULTADOS(), "{esto no es JSON");
  const Salida r = correr({"G00001", "rapido"});
  EXPECT_EQ(r.codigo, 0) << r.texto;
  // The last line; only the generator's own warnings on the error output may
  // come between it and the verdict.
  const std::vector<std::string> l = lineas(r.texto);
  const auto veredicto =
      std::find_if(l.begin(), l.end(), [](const std::string& x) { return x.rfind("VEREDICTO: ", 0) == 0; });
  ASSERT_NE(veredicto, l.end()) << r.texto;
  EXPECT_EQ(l.back().rfind("(no guardé el resultado: ", 0), 0u) << r.texto;
  for (auto i = veredicto + 1; i + 1 < l.end(); ++i) EXPECT_EQ(i->rfind("(no se pudo leer ", 0), 0u) << *i;
  EXPECT_EQ(pruebas::leer(generador::RESULTADOS()), "{esto no es JSON");
}

// The warning about the unreadable results file goes once to the error
// stream; the report itself ends with the one line that the result was not kept.
TEST_F(TareaRobustez, AvisoDeResultadosIlegiblesUnaVezFueraDelInforme) {
  pruebas::escribir(generador::RESULTADOS(), "{esto no es JSON");
  std::ostringstream o;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(robustez::main("G00001", generador::rutas_banco(), true, o));
  const std::string errores = ::testing::internal::GetCapturedStderr();
  const std::string aviso = "(no se pudo leer " + generador::RESULTADOS().string();
  EXPECT_EQ(errores.find(aviso), 0u) << errores;
  EXPECT_EQ(errores.find(aviso, 1), std::string::npos) << errores;
  EXPECT_EQ(o.str().find("(no se pudo leer"), std::string::npos) << o.str();
  const std::vector<std::string> l = lineas(o.str());
  EXPECT_EQ(l.back().rfind("(no guardé el resultado: ", 0), 0u) << o.str();
}

TEST_F(TareaRobustez, UnaFamiliaQueElLabNoTieneNoSeEvalua) {
  Json r = apoyo::registro("G00002");
  r["gen"]["fam"] = "no_existe";
  pruebas::escribir(generador::BANCO(), comun::dumps(Json::array({r})));
  const Salida s = correr({"G00002"});
  EXPECT_EQ(s.codigo, 1) << s.texto;
  const std::vector<std::string> l = lineas(s.texto);
  ASSERT_EQ(l.size(), 3u) << s.texto;
  EXPECT_EQ(l[0].rfind("Robustez profesional de G00002 · EURUSD 1h · None", 0), 0u);
  EXPECT_EQ(l[2], "  No se pudo evaluar la estrategia original");
  EXPECT_FALSE(fs::exists(generador::RESULTADOS()));
}

}  // namespace
