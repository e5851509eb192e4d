// The search reads only the candle files of the instruments it can use.
#include <gtest/gtest.h>

#include <filesystem>

#include "generador/banco/banco.hpp"
#include "generador/banco/leer.hpp"
#include "generador/banco/escribir.hpp"
#include "generador/busqueda/generar.hpp"
#include "motor/motor.hpp"
#include "pruebas/mercados.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

using generador::Json;
namespace fs = std::filesystem;

namespace {

// Another instrument of the class, with an hourly and a minute file: read
// only when the search's portfolio lists it.
TEST(MercadosDeLaBusqueda, SoloLosInstrumentosQueUsa) {
  pruebas::DatosTemporales datos;
  motor::iniciar();
  pruebas::mercado_en_datos("accion", "TST", 3000);
  pruebas::mercado_en_datos("accion", "OTRO", 3000, true, 2);
  fs::create_directories(rutas::MINUTOS());
  fs::copy_file(rutas::MERCADOS() / "accion_OTRO.csv", rutas::MINUTOS() / "accion_OTRO_1m.csv");

  struct Caso {
    Json cartera;
    bool lee_otro;
  };
  for (const Caso& c : {Caso{nullptr, false}, Caso{Json::array({"TST", "OTRO"}), true}}) {
    SCOPED_TRACE(comun::py_str(c.cartera));
    fs::remove(generador::ESTADO());
    fs::remove(generador::BANCO());
    generador::escribir(generador::CONFIG(), {{"clase", "accion"}, {"sim", "TST"}, {"tf", "1h"},
                                              {"poblacion", 10}, {"generaciones", 1}, {"semilla", 3},
                                              {"cartera", c.cartera}});
    generador::generar();
    const Json est = generador::leer(generador::ESTADO(), nullptr);
    EXPECT_EQ(est["generacion"], 1) << comun::dumps(est);
    EXPECT_EQ(motor::MIN()->contains(motor::Clave{"accion", "OTRO"}), c.lee_otro);
  }
}

}  // namespace
