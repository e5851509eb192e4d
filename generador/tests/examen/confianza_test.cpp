// The confidence mark of a bank strategy from its record and its results.
#include <gtest/gtest.h>

#include "generador/examen/examinador.hpp"
#include "generador/examen/limitador.hpp"
#include "generador/examen/confianza.hpp"
#include "generador/examen/reserva.hpp"
#include "generador/examen/tarea.hpp"
#include "generador/banco/escribir.hpp"
#include "generador/banco/rutas_banco.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

using generador::Json;

namespace {

Json ciegas(int ops, double anual, double pf) { return {{"ops", ops}, {"anual", anual}, {"pf", pf}}; }

// The reason follows the worst finding rather than the mark. A strategy that loses blind is red at
// 50, the same mark that stays grey for a low blind pf. A failed reserve gives 35 and red although
// blind part, exam, stress and robustness all passed. With 29 blind trades and no exam there is no
// mark at all, however good the 50 % a year looks.
TEST(Confianza, MarksByTable) {
  const Json aprobado = {{"aprobado", true}, {"p", 0.01}};
  struct Caso {
    const char* que;
    Json x, res;
    Json nota;
    const char* color;
    const char* motivo;
    Json faltan;
  };
  // The list expected when nothing has been judged. Its first entry drops out at exactly 30 blind
  // trades, which is why the base record below has 30.
  const Json todo_falta = {"30 operaciones a ciegas", "examen", "robustez profesional", "reserva"};
  const Json base = {{"id", "G00001"}, {"eleccion", {{"anual", 20.0}}}, {"ciegas", ciegas(30, 10.0, 1.5)},
                     {"examen", aprobado}};
  // Takes the record by value, so base stays as it is and nested calls stack changes on a copy. A
  // key that is already there, such as "ciegas", is replaced.
  auto con = [&](Json x, const char* k, Json v) {
    x[k] = std::move(v);
    return x;
  };
  // The expected marks fit a share of the points at stake: 30 for the blind part, 20 for the exam,
  // 10 for stress and 25 for robustness, counting just the tests that have a result. Half as good
  // blind gives 15 + 20 of 50, so 70. Quick robustness at 0.6 gives 30 + 20 + 15 of 75, so 87, and
  // a doubtful full one at half gives 62.5 of 75, so 83.
  const Caso casos[] = {
      {"fresh", {{"id", "G00001"}}, Json::object(), nullptr, "gris",
       "solo 0 operaciones a ciegas: aún no se puede juzgar", todo_falta},
      {"29 blind trades", {{"id", "G1"}, {"ciegas", ciegas(29, 50.0, 2.0)}}, Json::object(), nullptr, "gris",
       "solo 29 operaciones a ciegas: aún no se puede juzgar", todo_falta},
      {"half as good blind", base, Json::object(), 70, "gris", "a ciegas gana menos que en elección",
       {"robustez profesional", "reserva"}},
      {"low blind pf", con(base, "ciegas", ciegas(30, 10.0, 1.1)), Json::object(), 50, "gris",
       "a ciegas gana menos que en elección", {"robustez profesional", "reserva"}},
      {"election not positive: r is the blind return capped at 1",
       con(con(base, "eleccion", {{"anual", -3.0}}), "ciegas", ciegas(30, 0.3, 1.5)), Json::object(), 58, "gris",
       "a ciegas gana mucho menos que en el tramo de elección", {"robustez profesional", "reserva"}},
      {"loses blind", con(con(base, "ciegas", ciegas(40, -2.0, 1.5)), "estres", {{"veredicto", "Pasar a demo"}}),
       Json::object(), 50, "rojo", "pierde dinero a ciegas", {"robustez profesional", "reserva"}},
      {"blind, exam, stress all good",
       con(con(base, "ciegas", ciegas(30, 40.0, 1.5)), "estres", {{"veredicto", "Pasar a demo"}}), Json::object(),
       100, "verde", "faltan pruebas: robustez profesional, reserva", {"robustez profesional", "reserva"}},
      {"failed reserve from the results",
       con(con(con(base, "ciegas", ciegas(30, 40.0, 1.5)), "estres", {{"veredicto", "Pasar a demo"}}), "pro",
           {{"veredicto", "ROBUSTA"}}),
       {{"reserva", {{"aprobada", false}}}}, 35, "rojo", "falla en la reserva (datos que nadie había mirado)",
       Json::array()},
      {"passes everything",
       con(con(con(con(base, "ciegas", ciegas(30, 40.0, 1.5)), "estres", {{"veredicto", "Pasar a demo"}}), "pro",
               {{"veredicto", "ROBUSTA"}}),
           "reserva", {{"aprobada", true}}),
       Json::object(), 100, "verde", "supera todas las pruebas hechas", Json::array()},
      {"quick robustness only: 0.6 is not weak, nothing missing for it",
       con(base, "ciegas", ciegas(30, 40.0, 1.5)), {{"pro_rapida", {{"veredicto", "ORIENTATIVA"}}}}, 87, "verde",
       "faltan pruebas: reserva", {"reserva"}},
      {"full robustness beats the quick one", con(con(base, "ciegas", ciegas(30, 40.0, 1.5)), "pro", {{"veredicto", "DUDOSA"}}),
       {{"pro_rapida", {{"veredicto", "ORIENTATIVA"}}}}, 83, "verde", "la robustez profesional no la da por robusta",
       {"reserva"}},
      {"stress error form 4 of 10; null verdict adds nothing",
       con(con(base, "ciegas", ciegas(30, 40.0, 1.5)), "estres", {{"veredicto", "error"}}),
       {{"pro", {{"veredicto", nullptr}}}}, 90, "verde", "la prueba de estrés no la deja pasar a demo",
       {"robustez profesional", "reserva"}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    const Json m = generador::confianza(c.x, c.res);
    // Comparing the dumped text also pins the key order and the number type: 70 and 70.0 would be
    // equal as Json values but differ here.
    EXPECT_EQ(comun::dumps(m), comun::dumps(Json{{"nota", c.nota},
                                                 {"color", c.color},
                                                 {"motivo", c.motivo},
                                                 {"provisional", !c.faltan.empty()},
                                                 {"faltan", c.faltan}}));
  }
}

TEST(Confianza, HalvesGoToTheEvenScore) {
  // Blind part and stress verdict only, so the score is points / 40.
  const Json e = {{"anual", 20.0}};
  // An annual return of 10 against 20 earns 15 of the 30 blind points, or 5 when pf is 1.1, and
  // passing stress adds 10. The three calls land on 62.5, 37.5 and 2.5, where rounding halves up
  // would give 63, 38 and 3.
  auto mark = [&](double anual_c, double pf, const char* estres) {
    const Json x = {{"id", "G1"}, {"eleccion", e}, {"ciegas", ciegas(30, anual_c, pf)},
                    {"estres", {{"veredicto", estres}}}};
    return generador::confianza(x, Json::object()).at("nota");
  };
  EXPECT_EQ(mark(10.0, 1.5, "Pasar a demo"), 62);  // 25 / 40
  EXPECT_EQ(mark(10.0, 1.1, "Pasar a demo"), 38);  // 15 / 40
  EXPECT_EQ(mark(2.0, 1.1, "Descartar"), 2);       // 1 / 40 = 2.5
}

TEST(Confianza, ReadsTheResultsFileWhenNotGiven) {
  pruebas::DatosTemporales datos;
  generador::escribir(generador::RESULTADOS(), {{"G00003", {{"examen", {{"aprobado", false}, {"p", 0.4}}}}}});
  const Json m = generador::confianza({{"id", "G00003"}});
  // This record has no blind trades, yet it gets a mark of 0 instead of null: a failed exam is
  // enough to judge it.
  EXPECT_EQ(m.at("nota"), 0);
  EXPECT_EQ(m.at("motivo"), "suspende el examen (azar, costes o tramos)");
  EXPECT_THROW(generador::confianza(Json::object()), std::exception);  // a record without id
}

}  // namespace
