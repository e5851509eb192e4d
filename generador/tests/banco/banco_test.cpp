// Bank folder files: JSON reading and writing, the bank read with its result
// blocks, the results file.
#include <gtest/gtest.h>

#include <cmath>

#include "generador/generador.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

namespace generador {
namespace {

using comun::Json;

// GoogleTest builds a new fixture for each test, so each gets its own temporary data folder and
// starts with an empty bank folder. Some tests rely on this when they compare the complete list of
// files.
class Banco : public ::testing::Test {
 protected:
  fs::path en(const char* nombre) const { return BASE() / nombre; }
  // Names of the files in the bank folder.
  std::set<std::string> archivos() const {
    std::set<std::string> s;
    for (const auto& e : fs::directory_iterator(BASE())) s.insert(e.path().filename().string());
    return s;
  }
  pruebas::DatosTemporales datos_;
};

TEST_F(Banco, EscribirDaUnaLineaUtf8ConNanEInfinitosYLeerLaDevuelve) {
  // NaN and the infinities are not standard JSON, yet they must survive a round trip, as must the
  // difference between the integer 1 and the float 2.0.
  Json d = {{"a", {1, 2.0, NAN, -INFINITY}}, {"b", "caída ×"}, {"c", {{"z", nullptr}, {"y", true}}}};
  escribir(en("x.json"), d);
  escribir(en("x.json"), d);  // replaces the file
  EXPECT_EQ(pruebas::leer(en("x.json")),
            "{\"a\": [1, 2.0, NaN, -Infinity], \"b\": \"caída ×\", \"c\": {\"z\": null, \"y\": true}}");
  EXPECT_EQ(archivos(), std::set<std::string>{"x.json"});  // no temporary file left

  Json l = leer(en("x.json"), nullptr);
  EXPECT_TRUE(l["a"][0].is_number_integer());
  EXPECT_TRUE(std::isnan(l["a"][2].get<double>()));
  EXPECT_EQ(l["a"][3].get<double>(), -INFINITY);
  // Compared as text because NaN is not equal to itself, so comparing the values would fail even
  // after a perfect round trip.
  EXPECT_EQ(comun::dumps_utf8(l), pruebas::leer(en("x.json")));
}

TEST_F(Banco, LeerDaElDefectoSiElArchivoFaltaONoSeEntiende) {
  // Each text is rejected as a whole: there is no partial result for the cut one, and the valid
  // object in "sobra" is not used because more text follows it.
  const std::pair<const char*, std::string> casos[] = {
      {"vacio", ""},
      {"cortado", "{\"a\": [1, 2"},
      {"bom", "\xEF\xBB\xBF{\"a\": 1}"},
      {"sobra", "{\"a\": 1} {}"},
      {"no_utf8", "{\"a\": \"\xFF\"}"},
  };
  Json defecto = {{"defecto", 1}};
  EXPECT_EQ(leer(en("falta.json"), defecto), defecto);
  fs::create_directory(en("carpeta"));
  EXPECT_EQ(leer(en("carpeta"), defecto), defecto);
  for (const auto& [nombre, contenido] : casos) {
    pruebas::escribir(en(nombre), contenido);
    EXPECT_EQ(leer(en(nombre), defecto), defecto) << nombre;
    // The strict reader separates two situations that the tolerant one joins: a damaged file
    // throws, while a missing file still gives the default, as checked after the loop.
    EXPECT_THROW(leer_estricto(en(nombre), defecto), std::exception) << nombre;
  }
  EXPECT_EQ(leer_estricto(en("falta.json"), defecto), defecto);

  pruebas::escribir(en("pf.json"), "{\"pf\": Infinity}");
  EXPECT_EQ(leer(en("pf.json"), nullptr)["pf"].get<double>(), INFINITY);
}

// The writer entry that is installed when a write happens is the one used.
int escrituras = 0;
// It still performs the real write, so the calls under test find on disk what they wrote.
void contar(const fs::path& ruta, std::string_view texto) {
  ++escrituras;
  escribir_bytes(ruta, texto);
}

TEST_F(Banco, CadaEscrituraPasaPorElEscritorInstalado) {
  // Installing returns the previous writer, which must be put back at the end or later tests in
  // this program would go on counting.
  Escritor antes = instalar_escritor(&contar);
  escrituras = 0;
  guardar_resultado("G00001", "examen", {{"aprobado", true}});
  modificar_banco([](Json& b) {
    b.push_back({{"id", "G00001"}});
    return true;
  });
  // The callback's result decides whether the bank is saved, so returning false must not reach the
  // writer. The total is therefore 2: one results write and one bank write.
  modificar_banco([](Json&) { return false; });  // nothing to write
  EXPECT_EQ(instalar_escritor(antes), &contar);
  EXPECT_EQ(escrituras, 2);
}

TEST_F(Banco, LeerBancoPoneLosBloquesDelArchivoDeResultados) {
  escribir(BANCO(), Json::parse(R"([
    {"id": "G00001", "examen": null, "reserva": null, "nota": 1.5},
    {"id": "G00002", "examen": {"aprobado": false}, "reserva": null},
    {"id": "G00003", "examen": {"aprobado": false}, "reserva": {"aprobada": false}},
    {"id": "G00004", "examen": {"aprobado": true}},
    {"id": "G00005", "examen": null, "pro": {"veredicto": "DUDOSA"}, "curva": []}
  ])"));
  // A block replaces the bank's only if it holds something: the empty exam of G00002 leaves the
  // failed one in place, while G00003 has both blocks replaced. Replaced blocks keep their
  // position and new ones go last, so in G00005 `pro` changes before `curva` and `estres` comes
  // after it. Keys such as `reserva_pedida`, `pro_rapida` and `breakeven_probado` are not copied.
  escribir(RESULTADOS(), Json::parse(R"({
    "G00001": {"reserva_pedida": "01/12/2026 00:00", "examen": {"aprobado": true}},
    "G00002": {"examen": {}, "reserva": null, "pro_rapida": {"veredicto": "ROBUSTA"}},
    "G00003": {"examen": {"aprobado": true}, "reserva": {"aprobada": true, "hora": "x"}},
    "G00005": {"estres": {"veredicto": "ok"}, "pro": {"veredicto": "FRÁGIL"},
               "breakeven_probado": true}
  })"));
  const auto antes = archivos();
  EXPECT_EQ(comun::dumps_utf8(leer_banco()),
            "[{\"id\": \"G00001\", \"examen\": {\"aprobado\": true}, \"reserva\": null, \"nota\": 1.5}, "
            "{\"id\": \"G00002\", \"examen\": {\"aprobado\": false}, \"reserva\": null}, "
            "{\"id\": \"G00003\", \"examen\": {\"aprobado\": true}, "
            "\"reserva\": {\"aprobada\": true, \"hora\": \"x\"}}, "
            "{\"id\": \"G00004\", \"examen\": {\"aprobado\": true}}, "
            "{\"id\": \"G00005\", \"examen\": null, \"pro\": {\"veredicto\": \"FRÁGIL\"}, "
            "\"curva\": [], \"estres\": {\"veredicto\": \"ok\"}}]");
  EXPECT_EQ(archivos(), antes);  // nothing written back
}

TEST_F(Banco, LeerBancoSinArchivoOConEntradaSinId) {
  EXPECT_EQ(leer_banco(), Json::array());
  // A missing bank is a normal empty one even for the strict reading, and reading creates neither
  // the bank nor a lock file.
  EXPECT_EQ(leer_banco(Lectura::estricta), Json::array());
  EXPECT_TRUE(archivos().empty());

  // The id is what links an entry to its results, so an entry without one is an error instead of
  // being skipped.
  escribir(BANCO(), Json::parse(R"([{"id": "G00001"}, {"nota": 2}])"));
  try {
    leer_banco();
    ADD_FAILURE() << "an entry without id must fail";
  } catch (const comun::ErrorPy& e) {
    EXPECT_EQ(comun::texto_error(e), "KeyError: 'id'");
  }
}

TEST_F(Banco, GuardarResultadoAnadeRegistrosYClavesAlFinal) {
  escribir(RESULTADOS(), Json::parse(R"({"G00002": {"examen": {"aprobado": true}, "estres": 1}})"));
  guardar_resultado("G00007", "reserva_pedida", "01/12/2026 00:00");
  guardar_resultado("G00007", "reserva", {{"aprobada", true}, {"hora", "05/12/2026 10:30"}});
  // Only the exam is replaced: the record stays first and its `estres` value is untouched.
  guardar_resultado("G00002", "examen", {{"aprobado", false}});  // keeps its place
  EXPECT_EQ(pruebas::leer(RESULTADOS()),
            "{\"G00002\": {\"examen\": {\"aprobado\": false}, \"estres\": 1}, "
            "\"G00007\": {\"reserva_pedida\": \"01/12/2026 00:00\", "
            "\"reserva\": {\"aprobada\": true, \"hora\": \"05/12/2026 10:30\"}}}");
  // The lock file stays on disk after the write; only temporary files must be gone.
  EXPECT_EQ(archivos(), (std::set<std::string>{"resultados.json", "resultados.json.lock"}));
}

// A results or bank file that exists but cannot be read must not be replaced by
// a file built from the default: that would wipe every stored result.
TEST_F(Banco, UnArchivoIlegibleNoSeSobrescribe) {
  struct Caso {
    const char* nombre;
    std::string resultados, banco;
  };
  // The second case is valid JSON of the wrong kind: results must be an object and the bank an
  // array, and here they are swapped. It has to be refused just like the cut text.
  const Caso casos[] = {
      {"cortado", "{\"G00001\": {\"examen\": {\"aprob", "[{\"id\": \"G00001\"}, {\"id\""},
      {"otro_tipo", "[]", "{}"},
  };
  for (const auto& c : casos) {
    pruebas::escribir(RESULTADOS(), c.resultados);
    pruebas::escribir(BANCO(), c.banco);
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(guardar_resultado("G00002", "examen", {{"aprobado", true}}), std::exception);
    EXPECT_THROW(modificar_banco([](Json& b) {
                   b.push_back({{"id", "G00002"}});
                   return true;
                 }),
                 std::exception);
    std::string salida = ::testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can only match at the start, so this checks that the
    // output begins with the message about the results file, the first of the two calls.
    EXPECT_EQ(salida.rfind("(no se pudo leer " + RESULTADOS().string(), 0), 0u) << salida;
    EXPECT_NE(salida.find("(no se pudo leer " + BANCO().string()), std::string::npos) << salida;
    EXPECT_EQ(pruebas::leer(RESULTADOS()), c.resultados) << c.nombre;
    EXPECT_EQ(pruebas::leer(BANCO()), c.banco) << c.nombre;
    EXPECT_EQ(leer_banco(), Json::array()) << c.nombre;  // to show, it reads as empty
  }
}

// Another bank folder is named in the call; the default one is left alone.
TEST_F(Banco, OtraCarpetaSeNombraEnLaLlamada) {
  fs::path otra = datos_.ruta() / "otra";
  fs::create_directories(otra);
  // The paths travel as an argument and no global setting changes, so calls with and without `r`
  // can be mixed, as the checks below do.
  const RutasBanco r = RutasBanco::en(otra);
  guardar_resultado(r, "G00001", "pro", {{"veredicto", "ROBUSTA"}});
  escribir(r.BANCO, Json::parse(R"([{"id": "G00001"}])"));
  // The stored entry has only an id, so the verdict proves that the results file of the same
  // folder was merged.
  EXPECT_EQ(leer_banco(r)[0]["pro"]["veredicto"], "ROBUSTA");
  EXPECT_EQ(r.PARAR, otra / "PARAR");
  EXPECT_EQ(leer_banco(), Json::array());
  EXPECT_EQ(rutas_banco().BANCO, rutas::BANCO() / "banco.json");
  // Neither the writes to the other folder nor the reading of the default bank may leave a file
  // here, lock files included.
  EXPECT_TRUE(fs::is_empty(rutas::BANCO()));
}

}  // namespace
}  // namespace generador
