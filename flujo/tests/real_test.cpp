// The shipped launcher and the real generator on a fixture market, with the
// real flow clock: a one-round flow ends after the generator's first poll, and
// the same flow killed during generation leaves whole files behind.
#include <csignal>

#include "flujo/tests/ayuda.hpp"
#include "pruebas/esperar.hpp"
#include "pruebas/mercados.hpp"
#include "tareas/tareas.hpp"

namespace {

using namespace flujo_prueba;

struct FlujoReal : ConDatos {
  FlujoReal() {
    flujo::instalar_reloj(nullptr);
    tareas::EJECUTABLE = pruebas::exe_trivela().parent_path() / "trivela";
    pruebas::mercado_en_datos("accion", "TST", 12000);
    // One generation of a small population; a filter that nothing passes.
    definicion({{"minutos", 0},
                {"generaciones", 1},
                {"config", {{"clase", "accion"}, {"sim", "TST"}, {"tf", "4h"}, {"poblacion", 20}, {"semilla", 7}}},
                {"filtro", {{"min_ops", 1000000}}}});
  }
  ~FlujoReal() override {
    tareas::parar_todas();
    tareas::EJECUTABLE.clear();
  }
  static tareas::Proceso lanzar() { return tareas::lanzar("flujo", "flujo", {"demo"}, flujo::ruta("demo", "log")); }
  static std::string log() { return pruebas::leer(flujo::ruta("demo", "log")); }
};

TEST_F(FlujoReal, AOneRoundFlowEndsAfterTheFirstPollAndAKillLeavesWholeFiles) {
  tareas::Proceso p = lanzar();
  const double t0 = comun::ahora();
  const auto rc = p.esperar(600);
  if (!rc) p.matar();
  ASSERT_EQ(rc.value_or(-1000), 0) << log();
  EXPECT_GE(comun::ahora() - t0, 20.0) << "the first poll comes 20 s after the launch";
  Json e = flujo::estado("demo");
  EXPECT_EQ(e["paso"], "terminado");
  EXPECT_TRUE(e["error"].is_null()) << e["error"];
  const auto l = lineas(e);
  ASSERT_GE(l.size(), 6u) << log();
  EXPECT_EQ(l[2], "Generando TST 4h 1 generaciones · ranking nota");
  EXPECT_TRUE(l[3].starts_with("Generación terminada: ")) << l[3];
  EXPECT_TRUE(l[4].starts_with("Filtro a ciegas: pasan 0 de ")) << l[4];
  EXPECT_EQ(l.back(), "Flujo terminado · 0 finalistas");
  EXPECT_EQ(generador::leer(generador::ESTADO(), nullptr).value("generacion", -1), 1);

  // Again, killed while the generator runs.
  p = lanzar();
  const bool generando = pruebas::hasta([&] {
    e = flujo::estado("demo");
    return e.value("en_marcha", false) && !lineas(e).empty() && lineas(e).back().starts_with("Generando ");
  });
  ASSERT_TRUE(generando) << log();
  p.matar();
  ASSERT_EQ(p.esperar(), -SIGKILL);
  EXPECT_EQ(flujo::estado("demo")["en_marcha"], true);
  EXPECT_FALSE(tareas::pid_vivo(flujo::estado("demo")["pid"]));
  EXPECT_TRUE(log().ends_with("\n"));
  // The orphaned generator ends its generation; the bank files stay whole.
  EXPECT_TRUE(pruebas::hasta([] { return !tareas::viva("generar"); }, 600));
  EXPECT_NO_THROW(generador::leer_banco(generador::Lectura::estricta));
  EXPECT_NO_THROW(flujo::todas());
}

}  // namespace
