// The robustness core on a real lab over a small generated market.
#include <gtest/gtest.h>

#include "motor/robusto.hpp"
#include "robustez/robustez.hpp"
#include "robustez/tests/apoyo.hpp"

namespace {

using comun::Json;

struct LabReal : ::testing::Test {
  apoyo::Datos datos;
  robustez::Carga c;
  void SetUp() override {
    pruebas::escribir(generador::BANCO(), comun::dumps(Json::array({apoyo::registro("G00001")})));
    c = robustez::cargar("G00001");
  }
};

TEST_F(LabReal, EvaluarMideYUnaSenalDesconocidaNoDaMedidas) {
  robustez::Evaluacion e = robustez::evaluar(*c.lab, c.cfg, c.x, c.mb, c.ta, c.tr);
  ASSERT_TRUE(e.m.is_object());
  EXPECT_EQ(e.m["ops"].get<std::size_t>(), e.ops.size());
  EXPECT_GT(e.ops.size(), 0u);

  Json raro = c.x;
  raro["fam"] = "no_existe";
  robustez::Evaluacion f = robustez::evaluar(*c.lab, c.cfg, raro, c.mb, c.ta, c.tr);
  EXPECT_TRUE(f.m.is_null());
  EXPECT_TRUE(f.ops.empty());
  EXPECT_EQ(robustez::nota(f.m, 30), -99.0);
}

TEST_F(LabReal, DosCorridasConLaMismaSemillaDanLoMismo) {
  auto correr = [&] {
    robustez::rng() = robustez::Rng(2026);
    return robustez::optimizar(*c.lab, c.cfg, c.x, c.mb, c.ta, c.tr, 8);
  };
  const robustez::Optimizado a = correr(), b = correr();
  EXPECT_EQ(a.evaluadas, 8);
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.m, b.m);
  EXPECT_EQ(a.nota, b.nota);
  EXPECT_GE(a.nota, robustez::nota(robustez::evaluar(*c.lab, c.cfg, c.x, c.mb, c.ta, c.tr).m, 30));
}

TEST_F(LabReal, WalkForwardYSppSobreElLab) {
  robustez::rng() = robustez::Rng(2026);
  const Json wf = robustez::walk_forward(*c.lab, c.cfg, c.x, c.mb, c.ta, c.tr, 3, 0.25, 3);
  ASSERT_EQ(wf["tramos"].size(), 3u);
  for (const Json& fila : wf["tramos"]) EXPECT_TRUE(fila["dentro"].is_object());
  EXPECT_EQ(wf["tramos"][2]["hasta"], motor::fecha_utc(c.tr));
  const Json s = robustez::spp(*c.lab, c.cfg, c.x, c.mb, c.ta, c.tr, 8);
  EXPECT_LE(s["variantes"].get<int>(), 8);
  EXPECT_EQ(s["original"], robustez::evaluar(*c.lab, c.cfg, c.x, c.mb, c.ta, c.tr).m["anual"]);
}

}  // namespace
