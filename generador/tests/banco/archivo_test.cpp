// Archive lines, archived ids and keys, reserve attempts of the month.
#include <gtest/gtest.h>

#include "generador/generador.hpp"
#include "generador/banco/archivadas_al_dia.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

namespace generador {
namespace {

using comun::Json;

class Archivo : public ::testing::Test {
 protected:
  pruebas::DatosTemporales datos_;
};

TEST_F(Archivo, LineaSinCurvaConLasClavesNuevasAlFinal) {
  Json e = Json::parse(R"({"id": "G00003", "curva": [[1, 2]], "archivada": "viejo", "nota": 2.5})");
  Json l = linea_archivo(e, {{"motivo_archivo", "reserva aprobada"}, {"archivada", "05/12/2026 10:30"}});
  EXPECT_EQ(comun::dumps_utf8(l),
            "{\"id\": \"G00003\", \"archivada\": \"05/12/2026 10:30\", \"nota\": 2.5, "
            "\"motivo_archivo\": \"reserva aprobada\"}");
}

TEST_F(Archivo, SinArchivosNadaEstaArchivado) {
  Archivadas a = archivadas();
  EXPECT_TRUE(a.ids.empty());
  EXPECT_TRUE(a.claves.empty());
}

// A line cut by a crash is skipped, and an append after it starts on a new
// line, so the next record is never glued to the damaged one.
TEST_F(Archivo, LineasDanadasSeSaltanYNoSeComenLaSiguiente) {
  auto [suspendidas, ids] = _arch();
  pruebas::escribir(suspendidas,
                    "{\"id\": \"G00001\", \"clave\": \"a\"}\r\n"
                    "{\"id\": \"G00002\", \"clave\": \"b\", \"no\n"
                    "{\"id\": \"G00003\", \"clave\": \"c\"}\n"
                    "\n[1]\n{\"id\": \"G00004\"}\n"
                    "{\"id\": \"G00005\", \"clave\": \"\xFF\"}\n"
                    "{\"id\": \"G00006\", \"clave\": \"d");
  escribir(ids, Json{"G00001", "G00003"});
  anexar_archivo(suspendidas, linea_archivo({{"id", "G00007"}, {"clave", "ñ"}}, {{"archivada", "x"}}));

  Archivadas a = archivadas();
  EXPECT_EQ(a.claves, (std::set<std::string>{"a", "c", "ñ"}));
  EXPECT_EQ(a.ids, (std::set<std::string>{"G00001", "G00003"}));
  std::string texto = pruebas::leer(suspendidas);
  EXPECT_EQ(texto.substr(texto.rfind("\"d") + 2),
            "\n{\"id\": \"G00007\", \"clave\": \"ñ\", \"archivada\": \"x\"}\n");
}

// The one reader of archive lines that the workflows, robustness and
// portfolios share: the maps, in file order; nothing else stops it.
TEST_F(Archivo, CadaLineaArchivadaSoloLosMapas) {
  const fs::path archivo = BASE() / ARCHIVO_PROBADAS;
  auto ids = [&] {
    std::vector<Json> r;
    cada_linea_archivada(archivo, [&](Json&& l) { r.push_back(l.value("id", Json())); });
    return r;
  };
  EXPECT_TRUE(ids().empty());
  pruebas::escribir(archivo,
                    "{\"id\": \"G1\"}\r\n{\"id\": \"G2\", \"no\n[1]\n\"x\"\n\n{\"nota\": 1}\n"
                    "{\"id\": \"G3\", \"c\": \"\xFF\"}\n{\"id\": \"G1\"}\n{\"id\": \"G4\"");
  EXPECT_EQ(ids(), (std::vector<Json>{"G1", nullptr, "G1"}));
}

// Followed call after call, the archive gives the keys of the lines appended
// since the last call only, and together the keys archivadas() gives: a cut
// last line is parsed again once whole, a file replaced or cut short is
// parsed whole; the ids follow their file.
TEST_F(Archivo, ArchivadasAlDiaSoloLeeLoNuevo) {
  auto [suspendidas, ids] = _arch();
  ArchivadasAlDia al_dia;
  al_dia.leer();
  EXPECT_TRUE(al_dia.claves_nuevas().empty());
  EXPECT_TRUE(al_dia.ids().empty());

  pruebas::escribir(suspendidas, "{\"id\": \"G1\", \"clave\": \"a\"}\r\n{\"id\": \"G2\", \"clave\": \"b\"}");
  escribir(ids, Json{"G1"});
  al_dia.leer();
  EXPECT_EQ(al_dia.claves_nuevas(), (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(al_dia.ids(), (std::set<std::string>{"G1"}));
  al_dia.leer();  // nothing changed
  EXPECT_TRUE(al_dia.claves_nuevas().empty());

  anexar_archivo(suspendidas, {{"id", "G3"}, {"clave", "c"}});
  pruebas::escribir(ids, "[\"G1\", \"G3\"]");
  al_dia.leer();
  // The line without its end was parsed again with the new one.
  EXPECT_EQ(al_dia.claves_nuevas(), (std::set<std::string>{"b", "c"}));
  EXPECT_EQ(al_dia.ids(), (std::set<std::string>{"G1", "G3"}));

  pruebas::escribir(suspendidas, "{\"id\": \"G9\", \"clave\": \"z\"}\n");
  al_dia.leer();
  EXPECT_EQ(al_dia.claves_nuevas(), (std::set<std::string>{"z"}));
  fs::remove(suspendidas);
  al_dia.leer();
  EXPECT_TRUE(al_dia.claves_nuevas().empty());
  anexar_archivo(suspendidas, {{"id", "G4"}, {"clave", "d"}});
  al_dia.leer();
  EXPECT_EQ(al_dia.claves_nuevas(), (std::set<std::string>{"d"}));
  EXPECT_EQ(archivadas().claves, (std::set<std::string>{"d"}));
}

TEST_F(Archivo, IntentosDeReservaDelMes) {
  escribir(RESULTADOS(), Json::parse(R"({
    "G00001": {"reserva": {"aprobada": true, "hora": "05/12/2026 10:30"}},
    "G00002": {"reserva": {"aprobada": false, "hora": "30/11/2026 23:59"}},
    "G00003": {"reserva_pedida": "01/12/2026 00:00"},
    "G00004": {"no_cuenta": true, "reserva_pedida": "02/12/2026 09:00"},
    "G00005": {"reserva": null, "examen": {"aprobado": true}},
    "G00006": {"reserva": {"hora": "03/11/2026 08:00"}, "reserva_pedida": "03/12/2026 08:00"},
    "G00007": {"reserva": {}, "reserva_pedida": "12/2"}
  })"));
  EXPECT_EQ(intentos_en_mes("12/2026"), 2);  // G00001, G00003
  EXPECT_EQ(intentos_en_mes("11/2026"), 2);  // G00002, G00006
  EXPECT_EQ(intentos_en_mes("01/2027"), 0);

  escribir(RESULTADOS(), Json{{"G00009", {{"reserva_pedida", comun::hora_local("%d/%m/%Y %H:%M")}}}});
  EXPECT_EQ(intentos_usados(), 1);
  pruebas::escribir(RESULTADOS(), "{\"G00009\": ");
  EXPECT_EQ(intentos_usados(), 0);
}

}  // namespace
}  // namespace generador
