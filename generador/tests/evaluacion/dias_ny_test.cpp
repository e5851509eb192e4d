// New York days, session ends and pending entry orders.
#include <gtest/gtest.h>

#include "generador/evaluacion/estrategia.hpp"
#include "generador/evaluacion/dias_ny.hpp"
#include "generador/evaluacion/ejecucion.hpp"
#include "generador/evaluacion/labgen.hpp"
#include "generador/tests/datos_prueba.hpp"

using generador::Json;
using pruebas::utc;

namespace {

struct CasoDia {
  const char* nombre;
  std::int64_t t, medianoche;
};

TEST(DiasNY, MedianocheDeNuevaYorkDeCadaVela) {
  const CasoDia casos[] = {
      {"enero 03:30 UTC es el día anterior", utc(2024, 1, 15, 3, 30), utc(2024, 1, 14, 5)},
      {"enero 05:30 UTC es el mismo día", utc(2024, 1, 15, 5, 30), utc(2024, 1, 15, 5)},
      {"julio 04:30 UTC es el mismo día", utc(2024, 7, 15, 4, 30), utc(2024, 7, 15, 4)},
      {"julio 03:30 UTC es el día anterior", utc(2024, 7, 15, 3, 30), utc(2024, 7, 14, 4)},
      {"10/03/2024 dura 23 h: 03:30 UTC del 11 aún es el 10", utc(2024, 3, 11, 3, 30), utc(2024, 3, 10, 5)},
      {"11/03/2024 empieza a las 04:00 UTC", utc(2024, 3, 11, 4), utc(2024, 3, 11, 4)},
      {"03/11/2024 dura 25 h: 04:30 UTC del 4 aún es el 3", utc(2024, 11, 4, 4, 30), utc(2024, 11, 3, 4)},
      {"04/11/2024 empieza a las 05:00 UTC", utc(2024, 11, 4, 5), utc(2024, 11, 4, 5)},
      {"marzo de 2006, aún sin horario de verano", utc(2006, 3, 20, 4, 30), utc(2006, 3, 19, 5)},
      {"30/10/2006 04:30 UTC, ya en horario de invierno", utc(2006, 10, 30, 4, 30), utc(2006, 10, 29, 4)},
      {"1965, antes de 1970", utc(1965, 6, 15, 3, 30), utc(1965, 6, 14, 4)},
      {"vela diaria a las 00:00 UTC", utc(2024, 3, 10), utc(2024, 3, 9, 5)},
      // Local mean time until 18/11/1883: 4:56:02 behind UTC.
      {"1880, hora solar de Nueva York", utc(1880, 6, 15, 3, 30), utc(1880, 6, 14, 4, 56) + 2 * 1000000000LL},
      {"18/11/1883, primer día de hora de zona", utc(1883, 11, 18, 18), utc(1883, 11, 18, 4, 56) + 2 * 1000000000LL},
  };
  for (const auto& k : casos) {
    auto D = prueba::en_horas({k.t});
    EXPECT_EQ((*generador::dias_ny(*D))[0], k.medianoche) << k.nombre;
  }
}

struct CasoSesion {
  const char* nombre;
  std::int64_t desde;          // first hourly bar
  int n, fin1, fin2;           // bar count, last bar of the first and second New York day
};

TEST(DiasNY, FinDeSesionAlrededorDelCambioDeHora) {
  // Hourly bars from 22:00 UTC: every bar's session ends at the last bar of
  // its New York day, and the data's last day at its last bar.
  const CasoSesion casos[] = {
      // The 9th ends with the 04:00 UTC bar; the 23-hour 10th with 03:00 UTC of the 11th.
      {"10/03/2024, día de 23 horas", utc(2024, 3, 9, 22), 32, 6, 29},
      // The 2nd ends with the 03:00 UTC bar; the 25-hour 3rd with 04:00 UTC of the 4th.
      {"03/11/2024, día de 25 horas", utc(2024, 11, 2, 22), 34, 5, 30},
      // Before 2007 summer time began on the first Sunday of April.
      {"02/04/2006, día de 23 horas", utc(2006, 4, 1, 22), 32, 6, 29},
  };
  for (const auto& k : casos) {
    std::vector<std::int64_t> ts;
    for (int i = 0; i < k.n; ++i) ts.push_back(k.desde + i * pruebas::HORA);
    auto D = prueba::en_horas(ts);
    auto fs = generador::fin_sesion(*D);
    ASSERT_EQ(fs->size(), static_cast<std::size_t>(k.n)) << k.nombre;
    for (int j = 0; j < k.n; ++j) {
      const std::int64_t esperado = j <= k.fin1 ? k.fin1 : j <= k.fin2 ? k.fin2 : k.n - 1;
      EXPECT_EQ((*fs)[j], esperado) << k.nombre << ", vela " << j;
    }
    // Asked again, the same arrays come back.
    EXPECT_EQ(generador::fin_sesion(*D).get(), fs.get());
    EXPECT_EQ(generador::dias_ny(*D).get(), generador::dias_ny(*D).get());
  }
}

TEST(DiasNY, VelasDiariasSonCadaUnaSuPropioDia) {
  std::vector<std::int64_t> ts;
  for (int d = 1; d <= 5; ++d) ts.push_back(utc(2024, 11, d));
  auto D = prueba::en_horas(ts);
  auto fs = generador::fin_sesion(*D);
  for (int j = 0; j < 5; ++j) EXPECT_EQ((*fs)[j], j);
}

TEST(EntradaDe, SoloOrdenesStopOLimite) {
  const Json stop = Json::parse(R"({"tipo": "stop", "k": 0.5, "vence": 2})");
  Json c = {{"lado", 1}, {"gen", {{"fam", "rsi"}, {"entrada", stop}}}};
  const Json* en = generador::entrada_de(c);
  ASSERT_NE(en, nullptr);
  EXPECT_EQ(en, &c["gen"]["entrada"]);  // the very map, not a copy
  EXPECT_NE(generador::entrada_de(c["gen"]), nullptr);  // a genome is searched itself

  Json mercado = c;
  mercado["gen"]["entrada"]["tipo"] = "mercado";
  EXPECT_EQ(generador::entrada_de(mercado), nullptr);
  // A map whose "gen" is empty or missing is searched itself.
  EXPECT_NE(generador::entrada_de(Json{{"gen", Json::object()}, {"entrada", stop}}), nullptr);
  EXPECT_NE(generador::entrada_de(Json{{"entrada", stop}}), nullptr);
  for (const Json& nada : {Json::array({stop}), Json(3), Json(nullptr), Json{{"gen", {{"entrada", nullptr}}}},
                           Json{{"entrada", {{"k", 1}}}}})
    EXPECT_EQ(generador::entrada_de(nada), nullptr) << nada;
}

struct CasoOrden {
  const char* nombre;
  const char* tipo;
  int lado;
  std::int64_t vence;
  std::vector<double> o, h, l;  // bars 1.. after the signal bar (close 100, ATR 2)
  std::optional<generador::Llenado> esperado;
};

TEST(EjecutarEntrada, NivelHuecosYCaducidad) {
  // k = 0.5: stop orders at 101 (buy) / 99 (sell), limit orders at 99 / 101.
  const CasoOrden casos[] = {
      {"compra stop toca el nivel justo", "stop", 1, 3, {100.5}, {101}, {100}, {{1, 101.0}}},
      {"compra stop abre por encima", "stop", 1, 3, {100, 102}, {100.9, 103}, {99, 101.5}, {{2, 102.0}}},
      {"venta stop abre por debajo", "stop", -1, 3, {98}, {98.5}, {97}, {{1, 98.0}}},
      {"compra límite abre por debajo", "limite", 1, 3, {98}, {99.5}, {97}, {{1, 98.0}}},
      {"compra límite toca el nivel", "limite", 1, 3, {100}, {100.5}, {99}, {{1, 99.0}}},
      {"venta límite abre por encima", "limite", -1, 3, {103}, {104}, {102}, {{1, 103.0}}},
      {"vence 2: la tercera vela no cuenta", "stop", 1, 2, {100, 100, 102}, {100, 100, 103}, {99, 99, 101}, {}},
      {"vence 0: no se mira ninguna vela", "stop", 1, 0, {102}, {103}, {101}, {}},
      {"el fin de los datos corta la validez", "limite", -1, 5, {100, 100}, {100.5, 100.9}, {99, 99}, {}},
  };
  for (const auto& k : casos) {
    prueba::Columnas col;
    col.o = {100};
    col.h = {100};
    col.l = {100};
    col.c = {100};
    col.atr = {2};
    for (std::size_t j = 0; j < k.o.size(); ++j) {
      col.o.push_back(k.o[j]);
      col.h.push_back(k.h[j]);
      col.l.push_back(k.l[j]);
      col.c.push_back(k.o[j]);
      col.atr.push_back(2);
    }
    auto D = prueba::datos(col);
    const Json en = {{"tipo", k.tipo}, {"k", 0.5}, {"vence", k.vence}};
    EXPECT_EQ(generador::ejecutar_entrada(*D, 0, k.lado, en), k.esperado) << k.nombre;
  }
}

TEST(EjecutarEntrada, SinAtrPositivoNoHayOrden) {
  for (double atr : {0.0, -1.0, prueba::NaN}) {
    auto D = prueba::datos({.o = {100, 110}, .h = {100, 120}, .l = {100, 90}, .c = {100, 110}, .atr = {atr, 2}, .e200 = {}, .ts = {}});
    EXPECT_EQ(generador::ejecutar_entrada(*D, 0, 1, Json{{"tipo", "stop"}, {"k", 0.1}, {"vence", 1}}), std::nullopt);
  }
  // On the second-to-last bar only the last bar is looked at.
  auto D = prueba::datos({.o = {100, 100, 100}, .h = {100, 100, 105}, .l = {100, 100, 100}, .c = {100, 100, 100},
                          .atr = {2, 2, 2}, .e200 = {}, .ts = {}});
  EXPECT_EQ(generador::ejecutar_entrada(*D, 1, 1, Json{{"tipo", "stop"}, {"k", 1}, {"vence", 5}}),
            (generador::Llenado{2, 102.0}));
  EXPECT_THROW(generador::ejecutar_entrada(*D, 1, 1, Json{{"tipo", "stop"}, {"k", 1}}), comun::ErrorPy);
}

}  // namespace
