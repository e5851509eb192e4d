#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <regex>

#include "motor/motor.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

namespace {

using motor::coste;

TEST(Constantes, TablasEnSuOrden) {
  std::vector<std::string_view> tf, reglas;
  for (const auto& [k, regla] : motor::TF) {
    tf.push_back(k);
    reglas.push_back(regla.value_or("-"));
  }
  EXPECT_EQ(tf, (std::vector<std::string_view>{"1h", "3h", "4h", "1d", "5m", "1m", "10m", "15m", "30m"}));
  EXPECT_EQ(reglas, (std::vector<std::string_view>{"-", "3h", "4h", "1D", "5min", "-", "10min", "15min", "30min"}));
  EXPECT_EQ(motor::CLASES[0], "etf");
  EXPECT_EQ(motor::CLASES[5], "materia");
  for (auto c : motor::CLASES) {
    EXPECT_TRUE(motor::BASE_COSTE.contiene(c)) << c;
    EXPECT_TRUE(motor::COMISION.contiene(c)) << c;
  }
  for (auto m : motor::MINS) EXPECT_TRUE(motor::MIN_TF.contiene(m)) << m;
  EXPECT_EQ(motor::ANO, 365.25 * 86400 * 1e9);
}

TEST(Constantes, EstadoAlIniciar) {
  pruebas::DatosTemporales datos;
  motor::iniciar();
  EXPECT_FALSE(motor::CLASE().has_value());
  EXPECT_TRUE(motor::MIN()->empty());
  EXPECT_TRUE(motor::SOLO_MIN()->empty());
  EXPECT_EQ(motor::REGISTRO(), rutas::BANCO() / "registro.jsonl");
  EXPECT_EQ(motor::CAP(), 10000.0);  // no settings file

  motor::CLASE("forex");
  motor::REGISTRO(rutas::BANCO() / "reserva.jsonl");
  EXPECT_EQ(motor::CLASE(), "forex");
  EXPECT_EQ(motor::REGISTRO().filename(), "reserva.jsonl");
}

TEST(Constantes, CapitalDeLosAjustes) {
  struct Caso {
    const char* capital;  // JSON text of the setting
    double cap;
  };
  const Caso casos[] = {
      {"2500", 2500.0},   {"1234.5", 1234.5},      {"\"5000\"", 5000.0}, {"\" 7e3 \"", 7000.0},
      {"0", 10000.0},     {"-50", 10000.0},        {"null", 10000.0},    {"\"mucho\"", 10000.0},
      {"true", 10000.0},  {"Infinity", 10000.0},   {"NaN", 10000.0},     {"\"inf\"", 10000.0},
      {"[1]", 10000.0},
  };
  for (const auto& caso : casos) {
    pruebas::DatosTemporales datos;
    pruebas::escribir(rutas::AJUSTES(), std::string("{\"capital\": ") + caso.capital + "}");
    motor::iniciar();
    EXPECT_EQ(motor::CAP(), caso.cap) << caso.capital;
  }
}

TEST(Coste, Ejemplos) {
  EXPECT_EQ(coste("cripto", 1.0), 0.004);
  EXPECT_EQ(coste("cripto", 1e6), 0.004);
  EXPECT_DOUBLE_EQ(coste("etf", 10000.0), 0.0004);
  EXPECT_NEAR(coste("forex", 3333.3333), 0.0013, 5e-5);
  EXPECT_DOUBLE_EQ(coste("indice", 10000.0 / 3), 0.001);
  EXPECT_DOUBLE_EQ(coste("materia", 10000.0 / 3), 0.0014);
}

TEST(Coste, Errores) {
  try {
    coste("bonos", 1000.0);
    FAIL();
  } catch (const comun::ErrorPy& e) {
    EXPECT_EQ(comun::texto_error(e), "KeyError: 'bonos'");
  }
  EXPECT_THROW(coste("etf", 0.0), comun::ErrorPy);
  EXPECT_THROW(coste("cripto", 0.0), comun::ErrorPy);
}

TEST(Log, LineaConHoraLocal) {
  setenv("TZ", "UTC", 1);
  tzset();
  auto hora = [] {
    // time() reads a coarse clock that can lag the precise one behind log's stamp.
    std::time_t t = static_cast<std::time_t>(comun::ahora());
    std::tm u{};
    gmtime_r(&t, &u);
    char b[32];
    std::strftime(b, sizeof b, "%d/%m %H:%M:%S", &u);
    return std::string(b);
  };
  std::string antes = hora();
  testing::internal::CaptureStdout();
  motor::log("hola, año");
  std::string salida = testing::internal::GetCapturedStdout();
  std::string despues = hora();
  EXPECT_TRUE(salida == antes + " hola, año\n" || salida == despues + " hola, año\n") << salida;
}

}  // namespace
