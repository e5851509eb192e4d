#include <gtest/gtest.h>

#include <vector>

#include "generador/generador.hpp"

namespace {

using comun::Json;
using generador::lectura;
using V = std::vector<double>;

TEST(LecturaR, EjemplosDeResultados) {
  struct Caso {
    V r, Rs;
    const char* esperado;
  } casos[] = {
      // A trade at exactly 0 R counts with the losses.
      {{0.04, -0.01, -0.01, 0.0}, {2.0, -1.0, -1.0, 0.0},
       R"({"operaciones": 4, "r_medio": 0.0, "aciertos": 25.0, "ganancia_media_R": 2.0, "perdida_media_R": 0.67, )"
       R"("ratio": 3.0, "acierto_necesario": 25.0, "mayor_entre_media": 1.0, "peso_3_mejores": 150.0, "muestra": "insuficiente"})"},
      // Only winners: no mean loss, so no ratio and no break-even rate.
      {{0.01, 0.03}, {1.0, 3.0},
       R"({"operaciones": 2, "r_medio": 2.0, "aciertos": 100.0, "ganancia_media_R": 2.0, "perdida_media_R": 0.0, )"
       R"("ratio": 0.0, "acierto_necesario": null, "mayor_entre_media": 1.5, "peso_3_mejores": 100.0, "muestra": "insuficiente"})"},
      // Only losers: nothing depends on a mean win, and the total is not positive.
      {{-0.01, -0.02}, {-1.0, -2.0},
       R"({"operaciones": 2, "r_medio": -1.5, "aciertos": 0.0, "ganancia_media_R": 0.0, "perdida_media_R": 1.5, )"
       R"("ratio": 0.0, "acierto_necesario": null, "mayor_entre_media": null, "peso_3_mejores": null, "muestra": "insuficiente"})"},
      // The three best make six times the whole net result.
      {{0.05, 0.04, 0.03, -0.10}, {2.5, 2.0, 1.5, -5.0},
       R"({"operaciones": 4, "r_medio": 0.25, "aciertos": 75.0, "ganancia_media_R": 2.0, "perdida_media_R": 5.0, )"
       R"("ratio": 0.4, "acierto_necesario": 71.4, "mayor_entre_media": 1.2, "peso_3_mejores": 600.0, "muestra": "insuficiente"})"},
      // A total of exactly 0 gives no share.
      {{0.05, -0.05}, {1.0, -1.0},
       R"({"operaciones": 2, "r_medio": 0.0, "aciertos": 50.0, "ganancia_media_R": 1.0, "perdida_media_R": 1.0, )"
       R"("ratio": 1.0, "acierto_necesario": 50.0, "mayor_entre_media": 1.0, "peso_3_mejores": null, "muestra": "insuficiente"})"},
  };
  for (const auto& k : casos) EXPECT_EQ(comun::dumps(lectura(k.r, k.Rs)), k.esperado);
}

TEST(LecturaR, MuestraPorNumeroDeOperaciones) {
  const std::pair<size_t, const char*> casos[] = {
      {1, "insuficiente"}, {29, "insuficiente"}, {30, "aceptable"}, {99, "aceptable"}, {100, "seria"}};
  for (const auto& [n, muestra] : casos) {
    const V r(n, 0.01), Rs(n, 1.0);
    const Json m = lectura(r, Rs);
    EXPECT_EQ(m["muestra"], muestra) << n;
    EXPECT_EQ(m["operaciones"], n);
  }
}

TEST(LecturaR, SinOperacionesEsUnError) { EXPECT_THROW(lectura(V{}, V{}), comun::ErrorPy); }

}  // namespace
