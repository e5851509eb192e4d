#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "generador/generador.hpp"

namespace {

using comun::Json;
using namespace generador;

// Groups in catalogue order with their sizes; a group must be one contiguous run.
template <class Tabla>
std::vector<std::pair<std::string, int>> grupos(const Tabla& tabla) {
  std::vector<std::pair<std::string, int>> out;
  for (const auto& fila : tabla) {
    if (out.empty() || out.back().first != fila.grupo) out.emplace_back(std::string(fila.grupo), 0);
    ++out.back().second;
  }
  return out;
}

template <class Tabla, class Pred>
std::set<std::string> claves_si(const Tabla& tabla, Pred pred) {
  std::set<std::string> out;
  for (const auto& fila : tabla)
    if (pred(fila)) out.insert(std::string(fila.clave));
  return out;
}

TEST(Catalogo, SenalesEnSieteGruposContiguos) {
  std::vector<std::pair<std::string, int>> esperado{{"Tendencia", 15},        {"Osciladores", 8},
                                                    {"Ruptura", 8},          {"Fibonacci y niveles", 3},
                                                    {"Patrones de velas", 12}, {"Patrones de gráfico", 1},
                                                    {"Volumen", 6}};
  EXPECT_EQ(grupos(SENALES), esperado);
  EXPECT_EQ(SENALES.front().clave, "ema");
  EXPECT_EQ(SENALES.back().clave, "vwap");
  EXPECT_EQ(claves_si(SENALES, [](auto&) { return true; }).size(), 53u);  // keys are unique
}

TEST(Catalogo, FiltrosEnSieteGruposContiguos) {
  std::vector<std::pair<std::string, int>> esperado{{"Tendencia", 8}, {"Momento", 4}, {"Volatilidad", 5},
                                                    {"Fibonacci y niveles", 3}, {"Velas", 2}, {"Tiempo", 3},
                                                    {"Volumen", 4}};
  EXPECT_EQ(grupos(FILTROS), esperado);
  EXPECT_EQ(claves_si(FILTROS, [](auto&) { return true; }).size(), 29u);
}

TEST(Catalogo, ConjuntosDeRestricciones) {
  using C = std::set<std::string>;
  EXPECT_EQ(claves_si(SENALES, [](auto& s) { return s.solo_intradia; }), (C{"rango_apertura", "vwap"}));
  EXPECT_EQ(claves_si(FILTROS, [](auto& f) { return f.solo_intradia; }), (C{"hora", "sobre_vwap"}));
  EXPECT_EQ(claves_si(SENALES, [](auto& s) { return s.volumen; }),
            (C{"obv", "mfi", "ruptura_volumen", "vela_volumen", "chaikin", "vwap"}));
  EXPECT_EQ(claves_si(FILTROS, [](auto& f) { return f.volumen; }),
            (C{"volumen_alto", "obv_tendencia", "mfi_zona", "sobre_vwap"}));
  EXPECT_EQ(claves_si(FILTROS, [](auto& f) { return f.sin_tf; }),
            (C{"hora", "dia", "mes", "sobre_pivote", "sobre_vwap", "volumen_alto", "obv_tendencia", "mfi_zona"}));
  EXPECT_TRUE(vol_senal("vwap"));
  EXPECT_FALSE(vol_senal("ema"));
  EXPECT_FALSE(vol_senal("patron"));
  EXPECT_TRUE(sin_tf("dia"));
  EXPECT_FALSE(sin_tf("tendencia"));
  EXPECT_TRUE(vol_filtro("mfi_zona"));
}

TEST(Catalogo, VelasSonLosPatronesDeVelas) {
  EXPECT_EQ(claves_si(VELAS, [](auto&) { return true; }),
            claves_si(SENALES, [](auto& s) { return s.grupo == "Patrones de velas"; }));
  EXPECT_EQ(vela("vela_martillo")->corto, "CDLSHOOTINGSTAR");
  EXPECT_EQ(senal("patron"), nullptr);  // the older family is not a catalogue key
  EXPECT_EQ(PATRONES[1].texto, "estrella de la mañana / de la tarde");
}

TEST(Catalogo, RangosDeParametros) {
  // Only boll's width is real; the signals without parameters have no ranges.
  for (const Senal& s : SENALES)
    for (size_t i = 0; i < s.rangos().size(); ++i) {
      bool real = s.clave == "boll" && i == 1;
      EXPECT_EQ(s.rangos()[i].lo.real, real) << s.clave;
      EXPECT_EQ(s.rangos()[i].hi.real, real) << s.clave;
      EXPECT_LT(s.rangos()[i].lo.v, s.rangos()[i].hi.v) << s.clave;
    }
  std::set<std::string> sin_parametros = claves_si(SENALES, [](auto& s) { return s.rangos().empty(); });
  std::set<std::string> esperado{"ichimoku", "squeeze", "nr7", "hueco", "dia_anterior", "chaikin", "vwap"};
  for (const Vela& v : VELAS) esperado.insert(std::string(v.clave));
  EXPECT_EQ(sin_parametros, esperado);
}

TEST(Catalogo, FormaJsonDeLasFilas) {
  Json s = senales_json();
  ASSERT_EQ(s.size(), 53u);
  EXPECT_EQ(comun::dumps_utf8(s["ema"]),
            R"(["Cruce de medias", "Tendencia", "Una media rápida cruza a una lenta", [[5, 60], [20, 250]], false])");
  EXPECT_EQ(comun::dumps_utf8(s["boll"]),
            R"(["Bollinger", "Osciladores", "El precio vuelve dentro de las bandas de Bollinger", [[10, 80], [1.5, 3.5]], false])");
  EXPECT_EQ(comun::dumps_utf8(s["vwap"]),
            R"(["VWAP de la sesión", "Volumen", "El cierre cruza el precio medio ponderado por volumen de la sesión", [], true])");
  EXPECT_EQ(comun::dumps(s["di"][0]), R"("Cruce DI+ / DI\u2212")");  // U+2212, not a hyphen
  Json f = filtros_json();
  ASSERT_EQ(f.size(), 29u);
  EXPECT_EQ(f.begin().key(), "tendencia");
  EXPECT_EQ(comun::dumps_utf8(f["sobre_vwap"]),
            R"(["Precio y VWAP", "Volumen", "El precio está sobre o bajo el VWAP de la sesión", true])");
  EXPECT_EQ(comun::dumps_utf8(f["zona_fib"][2]),
            R"("El precio está entre el 38,2 % y el 61,8 % del último recorrido")");
}

TEST(Catalogo, TablasDeTemporalidad) {
  std::vector<std::string> claves;
  for (const Temporalidad& t : TEMPORALIDADES) claves.emplace_back(t.clave);
  EXPECT_EQ(claves, (std::vector<std::string>{"1m", "5m", "10m", "15m", "30m", "1h", "3h", "4h", "1d"}));

  auto sup = [](std::string_view tf) {
    auto s = TF_SUP(tf);
    return std::vector<std::string_view>(s.begin(), s.end());
  };
  EXPECT_TRUE(sup("1d").empty());
  EXPECT_EQ(sup("3h"), std::vector<std::string_view>{"1d"});
  EXPECT_EQ(sup("4h"), std::vector<std::string_view>{"1d"});
  EXPECT_EQ(sup("1m"), (std::vector<std::string_view>{"5m", "1h", "4h"}));
  EXPECT_EQ(sup("1h"), (std::vector<std::string_view>{"3h", "4h", "1d"}));

  EXPECT_EQ(MINUTOS("3h"), 180);
  EXPECT_EQ(MINUTOS("1d"), 1440);
  EXPECT_EQ(NOMBRE_TF("1d"), "1 día");
  EXPECT_EQ(NOMBRE_TF("4h"), "4 h");
  EXPECT_EQ(VELAS_DIA("bolsa", "1h"), 7);  // a part bar counts as a whole one
  EXPECT_EQ(VELAS_DIA("bolsa", "1m"), 390);
  EXPECT_EQ(VELAS_DIA("24h", "4h"), 6);
  EXPECT_EQ(fila_velas_dia("etf"), "bolsa");
  EXPECT_EQ(fila_velas_dia("accion"), "bolsa");
  EXPECT_EQ(fila_velas_dia("forex"), "24h");
  EXPECT_EQ(fila_velas_dia(nullptr), "24h");
  EXPECT_THROW(MINUTOS("2h"), comun::ErrorPy);
  EXPECT_THROW(VELAS_DIA("semana", "1h"), comun::ErrorPy);

  EXPECT_TRUE(es_intradia("30m"));
  EXPECT_FALSE(es_intradia("1h"));
  EXPECT_FALSE(es_intradia(Json(5)));
}

}  // namespace
