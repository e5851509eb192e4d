// Strategies leaving the bank for the archives: failed exams, fully tested
// strategies, and emptying the bank.
#include "generador/tests/vida_ayuda.hpp"
#include "generador/banco/leer.hpp"
#include "generador/banco/escribir.hpp"
#include "generador/banco/rutas_banco.hpp"

namespace generador::prueba {
namespace {

using Archivar = Vida;

Json e(const std::string& id, const Json& bloques) { return estrategia(id, "rsi", 1.0, bloques); }

// The archive lines with `archivada` checked and replaced by "H", as text.
std::vector<std::string> textos(const fs::path& ruta) {
  std::vector<std::string> v;
  // Each line is taken by value because it is edited. The time changes from run to run, so its
  // form is checked first and then overwritten; assigning to an existing key keeps its position,
  // so the text comparison still covers the key order.
  for (Json l : lineas(ruta)) {
    EXPECT_TRUE(es_hora(l["archivada"])) << comun::dumps_utf8(l);
    l["archivada"] = "H";
    v.push_back(comun::dumps_utf8(l));
  }
  return v;
}

const Json FALLIDO = {{"aprobado", false}};
const Json APROBADO = {{"aprobado", true}};
const Json RESERVA = {{"aprobada", true}, {"hora", "05/12/2026 10:30"}};

TEST_F(Archivar, SuspendidasSaleSoloElExamenFallidoSinReserva) {
  // A strategy leaves here only when `aprobado` is really false and it has no reserve block.
  // G00003 has an exam without that key and G00004 has it as null: neither counts as failed, so
  // both stay, as does G00002 because of its reserve.
  escribir(BANCO(), {
                        e("G00001", {{"examen", FALLIDO}}),
                        e("G00002", {{"examen", FALLIDO}, {"reserva", RESERVA}}),
                        e("G00003", {{"examen", {{"p", 0.3}}}}),
                        e("G00004", {{"examen", {{"aprobado", nullptr}}}}),
                        e("G00005", {}),
                        e("G00006", {{"examen", APROBADO}}),
                        e("G00007", {}),  // its exam failed to run: only in resultados.json
                        e("G00008", {{"examen", APROBADO}}),  // listed as archived already
                    });
  Json no_hecho = {{"aprobado", false}, {"criterios", {"el examen no se pudo hacer"}}, {"p", nullptr}, {"error", "x"}};
  // The bank entry of G00007 has no exam, so its failure is only visible once the blocks of the
  // results file are merged in. That merge also brings `estres` along into the archive line.
  escribir(RESULTADOS(), {{"G00007", {{"examen", no_hecho}, {"estres", {{"veredicto", "ok"}}}}}});
  // The ids are stored out of order, and G00008 is still in the bank, as if a call had archived it
  // and stopped before removing it.
  escribir(_arch().second, {"G00100", "G00008"});

  // Only G00001 and G00007 are counted. G00008 also leaves the bank, since its id is already
  // listed, but it gets no second archive line and does not add to the result.
  EXPECT_EQ(archivar_suspendidas(), 2);

  // Lines come in bank order and without the curve. A missing reserve is shown as null, while
  // `estres`, which the bank entry lacked, is added after the existing keys and before
  // `archivada`.
  EXPECT_EQ(textos(_arch().first),
            (std::vector<std::string>{
                "{\"id\": \"G00001\", \"clave\": \"kG00001\", \"gen\": {\"fam\": \"rsi\", \"p\": [14]}, \"nota\": 1.0, "
                "\"examen\": {\"aprobado\": false}, \"reserva\": null, \"archivada\": \"H\"}",
                "{\"id\": \"G00007\", \"clave\": \"kG00007\", \"gen\": {\"fam\": \"rsi\", \"p\": [14]}, \"nota\": 1.0, "
                "\"examen\": " + comun::dumps_utf8(no_hecho) + ", \"reserva\": null, "
                "\"estres\": {\"veredicto\": \"ok\"}, \"archivada\": \"H\"}",
            }));
  // The new ids are joined to the old ones and written sorted, with G00008 present once: {G00100,
  // G00008} plus {G00001, G00007} gives four ids.
  EXPECT_EQ(pruebas::leer(_arch().second), "[\"G00001\", \"G00007\", \"G00008\", \"G00100\"]");
  Json banco = leer(BANCO(), nullptr);
  EXPECT_EQ(ids_de(banco), (std::vector<std::string>{"G00002", "G00003", "G00004", "G00005", "G00006"}));
  EXPECT_EQ(banco[0]["curva"], e("G00002", {})["curva"]);  // staying entries are written as read
}

TEST_F(Archivar, ProbadasConSuMotivo) {
  Json estres = {{"veredicto", "error"}, {"error", "x"}};  // the error form counts as done
  // To leave as fully tested, a strategy needs a passed exam, a stress test, and either a reserve
  // result or a professional robustness verdict. G00004 lacks the second, G00005 the third, and
  // G00006 fails the first even though its reserve was approved.
  escribir(BANCO(), {
                        e("G00001", {{"examen", APROBADO}, {"estres", estres}, {"reserva", {{"aprobada", false}}}}),
                        e("G00002", {{"examen", APROBADO}, {"reserva", RESERVA}, {"pro", {{"veredicto", "DUDOSA"}}}}),
                        e("G00003", {{"examen", APROBADO}, {"estres", estres}}),  // pro only in resultados.json
                        e("G00004", {{"examen", APROBADO}, {"reserva", RESERVA}}),  // no stress test
                        e("G00005", {{"examen", APROBADO}, {"estres", estres}}),  // quick robustness only
                        e("G00006", {{"examen", FALLIDO}, {"estres", estres}, {"reserva", RESERVA}}),
                    });
  // Each of these blocks is absent from the bank entry, so the decision must use merged data. For
  // G00005 the merge must not help: `pro_rapida` does not stand in for `pro`.
  escribir(RESULTADOS(), {{"G00002", {{"estres", {{"veredicto", "ok"}}}}},
                          {"G00003", {{"pro", {{"veredicto", "FRÁGIL"}}}}},
                          {"G00005", {{"pro_rapida", {{"veredicto", "ROBUSTA"}}}}}});

  EXPECT_EQ(archivar_probadas(), 3);

  const std::string comun_ = "\"gen\": {\"fam\": \"rsi\", \"p\": [14]}, \"nota\": 1.0, \"examen\": {\"aprobado\": true}, ";
  // The reserve decides the reason before robustness does: G00002 has both an approved reserve and
  // a DUDOSA verdict, and gets "reserva aprobada". Only G00003, with no reserve, gets its verdict
  // as the reason. Merged blocks go after the stored ones, so `pro` precedes `estres` in G00002
  // and follows it in G00003.
  EXPECT_EQ(textos(BASE() / ARCHIVO_PROBADAS),
            (std::vector<std::string>{
                "{\"id\": \"G00001\", \"clave\": \"kG00001\", " + comun_ +
                    "\"reserva\": {\"aprobada\": false}, \"estres\": " + comun::dumps_utf8(estres) +
                    ", \"motivo_archivo\": \"reserva fallida\", \"archivada\": \"H\"}",
                "{\"id\": \"G00002\", \"clave\": \"kG00002\", " + comun_ + "\"reserva\": " + comun::dumps_utf8(RESERVA) +
                    ", \"pro\": {\"veredicto\": \"DUDOSA\"}, \"estres\": {\"veredicto\": \"ok\"}, "
                    "\"motivo_archivo\": \"reserva aprobada\", \"archivada\": \"H\"}",
                "{\"id\": \"G00003\", \"clave\": \"kG00003\", " + comun_ + "\"reserva\": null, \"estres\": " +
                    comun::dumps_utf8(estres) +
                    ", \"pro\": {\"veredicto\": \"FRÁGIL\"}, \"motivo_archivo\": \"robustez profesional: FRÁGIL\", "
                    "\"archivada\": \"H\"}",
            }));
  // Tested strategies have an archive file of their own, so the one for failed exams is not
  // created, but the ids file is the same for both.
  EXPECT_FALSE(fs::exists(_arch().first));
  EXPECT_EQ(pruebas::leer(_arch().second), "[\"G00001\", \"G00002\", \"G00003\"]");
  EXPECT_EQ(ids_de(leer(BANCO(), nullptr)), (std::vector<std::string>{"G00004", "G00005", "G00006"}));
}

TEST_F(Archivar, VaciarDejaSoloAprobadasYConReserva) {
  // Emptying removes whatever has neither a passed exam nor a reserve, including strategies never
  // examined. G00004 shows that a reserve is enough to stay even with a failed exam.
  escribir(BANCO(), {
                        e("G00001", {}),
                        e("G00002", {{"examen", FALLIDO}}),
                        e("G00003", {{"examen", APROBADO}}),
                        e("G00004", {{"examen", FALLIDO}, {"reserva", RESERVA}}),
                        e("G00005", {{"vaciada", false}}),  // keeps its place in the line
                        e("G00006", {}),                    // approved in resultados.json only
                    });
  escribir(RESULTADOS(), {{"G00006", {{"examen", APROBADO}}}});

  EXPECT_EQ(vaciar_banco(), 3);

  const std::string resto = "\"gen\": {\"fam\": \"rsi\", \"p\": [14]}, \"nota\": 1.0, ";
  // Both marks are added at the end, `archivada` first. G00005 already had `vaciada`, so its value
  // turns from false to true in place and the order of the two keys is reversed.
  EXPECT_EQ(textos(_arch().first),
            (std::vector<std::string>{
                "{\"id\": \"G00001\", \"clave\": \"kG00001\", " + resto +
                    "\"examen\": null, \"reserva\": null, \"archivada\": \"H\", \"vaciada\": true}",
                "{\"id\": \"G00002\", \"clave\": \"kG00002\", " + resto +
                    "\"examen\": {\"aprobado\": false}, \"reserva\": null, \"archivada\": \"H\", \"vaciada\": true}",
                "{\"id\": \"G00005\", \"clave\": \"kG00005\", " + resto +
                    "\"examen\": null, \"reserva\": null, \"vaciada\": true, \"archivada\": \"H\"}",
            }));
  EXPECT_EQ(pruebas::leer(_arch().second), "[\"G00001\", \"G00002\", \"G00005\"]");
  Json banco = leer(BANCO(), nullptr);
  EXPECT_EQ(ids_de(banco), (std::vector<std::string>{"G00003", "G00004", "G00006"}));
  // G00006 was stored without an exam; after the rewrite the bank file itself holds the one from
  // the results file.
  EXPECT_EQ(banco[2]["examen"], APROBADO);  // the merged block is written into the bank
}

// With nothing to archive no file is created or written.
TEST_F(Archivar, SinNadaQueArchivarNoSeEscribeNada) {
  // One entry that no operation may take: its exam is passed, it has a reserve, and without a
  // stress test it is not fully tested.
  const Json banco = Json::array({e("G00001", {{"examen", APROBADO}, {"reserva", RESERVA}})});
  escribir(BANCO(), banco);
  const std::pair<const char*, int (*)()> operaciones[] = {
      {"archivar_suspendidas", &archivar_suspendidas},
      {"archivar_probadas", &archivar_probadas},
      {"vaciar_banco", &vaciar_banco},
  };
  for (const auto& [nombre, operacion] : operaciones) {
    ConEscritor contar;
    EXPECT_EQ(operacion(), 0) << nombre;
    EXPECT_EQ(Escrituras::n, 0) << nombre;
  }
  EXPECT_FALSE(fs::exists(_arch().first));
  EXPECT_FALSE(fs::exists(_arch().second));
  EXPECT_FALSE(fs::exists(BASE() / ARCHIVO_PROBADAS));
  // The whole entry is compared, curve included, so a partial change would show up as well as a
  // removal.
  EXPECT_EQ(leer(BANCO(), nullptr), banco);
}

// An ids file that cannot be read stops the call before anything is written:
// neither it nor the bank is written over, and the archive does not grow by
// the same lines at every call.
TEST_F(Archivar, ArchivoIlegibleNoSeSobrescribe) {
  // The failed exam gives the call something to archive; with an empty selection this test would
  // not show that the ids file is protected.
  escribir(BANCO(), Json::array({e("G00001", {{"examen", FALLIDO}})}));
  pruebas::escribir(_arch().second, "[\"G00009\", ");
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(archivar_suspendidas(), std::exception);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(pruebas::leer(_arch().second), "[\"G00009\", ");
  EXPECT_EQ(ids_de(leer(BANCO(), nullptr)), std::vector<std::string>{"G00001"});
  // The missing archive shows the order of the steps: the ids are read before the line is
  // appended. Appending first would leave a line behind at each failed call, because the strategy
  // is still in the bank for the next one.
  EXPECT_FALSE(fs::exists(_arch().first));
}

}  // namespace
}  // namespace generador::prueba
