// Damaged files of the data folder: the routes that read them still answer
// and pass over what they cannot show, a save never writes over one without
// keeping it, and an action that would only fail later refuses at once.
#include "fondeo/fondeo.hpp"
#include "generador/generador.hpp"
#include "rutas/rutas.hpp"
#include "servidor/tests/ayuda.hpp"

using namespace prueba_servidor;

namespace {

const Json APROBADA = Json::parse(R"({"id": "G00001", "clase": "forex", "mercado": "EURUSD", "tf": "1h",
    "lado": 1, "gen": {"fam": "x"}, "nota": 1.0, "examen": {"aprobado": true}, "reserva": null,
    "reglas": {"entrada": "Compra"}})");

Json leer_ruta(ServidorDePrueba& srv, const std::string& objetivo) {
  auto r = srv.get(objetivo);
  EXPECT_EQ(r.estado, 200) << objetivo;
  return r.estado == 200 ? comun::loads(r.cuerpo) : Json();
}

}  // namespace

TEST(Danados, UnaEntradaDelBancoQueNoEsUnMapaSeSaltaYLasRutasResponden) {
  ServidorDePrueba srv;
  pruebas::escribir(generador::BANCO(), "[1, " + comun::dumps_utf8(APROBADA) + ", [\"G00002\"]]");
  pruebas::escribir(generador::RESULTADOS(), R"({"G00001": {"pro": {"veredicto": "ROBUSTA"}}})");
  pruebas::escribir(servidor::estado().RETOS, R"([{"rid": "0000abcd", "estrategia": "G00009", "regla": "x", "m": 1.0,
      "inicio_ns": 0, "inicio": "01/12/2026", "copia": {}}])");
  testing::internal::CaptureStderr();
  const Json candidatas = leer_ruta(srv, "/api/candidatas");
  ASSERT_EQ(candidatas.size(), 1u) << candidatas;
  EXPECT_EQ(candidatas[0]["id"], "G00001");
  const Json pro = leer_ruta(srv, "/api/pro");
  ASSERT_EQ(pro["lista"].size(), 1u) << pro;
  EXPECT_EQ(pro["lista"][0]["id"], "G00001");
  const Json retos = leer_ruta(srv, "/api/fondeo_directo");
  EXPECT_EQ(retos["ok"], true);
  ASSERT_EQ(retos["retos"].size(), 1u) << retos;
  EXPECT_EQ(retos["retos"][0]["error"], "La estrategia ya no está en el banco.");
  const std::string avisos = testing::internal::GetCapturedStderr();
  EXPECT_NE(avisos.find("el banco tiene una entrada que no es una estrategia y no se muestra: 1"), std::string::npos)
      << avisos;
}

TEST(Danados, RetosQueNoSonMapasNoSeAmplianNiSeReescriben) {
  ServidorDePrueba srv;
  pruebas::escribir(generador::BANCO(), comun::dumps_utf8(Json::array({APROBADA})));
  const std::string danado = R"([1, "dos", [3]])";
  pruebas::escribir(servidor::estado().RETOS, danado);
  for (const Json& peticion : {Json{{"accion", "fondeo_directo_crear"}, {"estrategia", "G00001"}},
                               Json{{"accion", "fondeo_directo_borrar"}, {"rid", "0000abcd"}}}) {
    SCOPED_TRACE(peticion.dump());
    const Json r = accion(srv, peticion);
    EXPECT_EQ(r["ok"], false);
    EXPECT_NE(r["texto"].get<std::string>().find("tiene un reto que no es un mapa"), std::string::npos) << r;
    EXPECT_EQ(pruebas::leer(servidor::estado().RETOS), danado);
  }
}

TEST(Danados, LasPlantillasDanadasSeGuardanAparteAntesDeEscribirEncima) {
  const Json p = fondeo::PLANTILLAS();
  struct Caso {
    std::string danado;
    Json peticion;
  };
  const std::vector<Caso> casos = {
      {"[{\"empresa\": \"Mía\", ", {{"accion", "fondeo_reglas_guardar"}, {"reglas", {p[0]}}}},
      {"[1, 2]", {{"accion", "fondeo_reglas_restaurar"}}},
      {"{\"empresa\": \"Mía\"}", {{"accion", "fondeo_reglas_guardar"}, {"reglas", {p[0]}}}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.danado);
    ServidorDePrueba srv;
    pruebas::escribir(fondeo::ARCHIVO(), c.danado);
    const Json r = accion(srv, c.peticion);
    EXPECT_EQ(r["ok"], true) << r;
    EXPECT_NE(r["texto"].get<std::string>().find("El archivo de reglas estaba dañado: se guarda aparte como "
                                                 "fondeo_reglas.json.dañado."),
              std::string::npos)
        << r;
    EXPECT_EQ(pruebas::leer(fondeo::ARCHIVO().string() + "." "da\xc3\xb1" "ado"), c.danado);
    EXPECT_TRUE(comun::loads(pruebas::leer(fondeo::ARCHIVO())).is_array());
    // Sound now: the next save keeps nothing more.
    EXPECT_EQ(accion(srv, {{"accion", "fondeo_reglas_restaurar"}}), par(true, "Reglas de serie restauradas."));
  }
}

TEST(Danados, UnFlujoDanadoNoSeLanzaYSeNombraSuArchivo) {
  ServidorDePrueba srv;
  const fs::path archivo = servidor::estado().FLUJOS / "demo.json";
  for (const std::string danado : {"{\"nombre\": \"demo\", ", "[1, 2]", "null"}) {
    SCOPED_TRACE(danado);
    pruebas::escribir(archivo, danado);
    EXPECT_EQ(accion(srv, {{"accion", "flujo_lanzar"}, {"nombre", "demo"}}),
              par(false, "El archivo del flujo «" + archivo.string() +
                             "» está dañado (no es un mapa JSON): guarda el flujo de nuevo."));
  }
  std::lock_guard<std::mutex> g(srv.falsos().m);
  EXPECT_TRUE(srv.falsos().lanzadas.empty());
}
