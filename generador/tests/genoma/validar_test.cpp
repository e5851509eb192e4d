// The check of hand-made genomes: every refusal with its exact sentence, the
// normalised genome with its key order and number kinds, and the numbers that
// must never reach a backtest or the bank file.
#include <gtest/gtest.h>

#include <string>

#include "generador/generador.hpp"

namespace generador {
namespace {

using comun::Json;

// A valid genome ("ema" 12/30, stop 2, 50 bars, target 3) with `extra` keys
// laid over it (a repeated key keeps the last value).
std::string B(const std::string& extra = "") {
  std::string s = R"({"fam": "ema", "p": [12, 30], "stop": 2, "barras": 50, "tp": 3)";
  return s + (extra.empty() ? "" : ", " + extra) + "}";
}

struct Caso {
  const char* nombre;
  const char* tf;
  std::string x;
  // A refusal sentence, or (starting with "{") keys the accepted genome must
  // hold with these exact values; a null value means the key is absent.
  std::string esperado;
};

TEST(ValidarGen, TablaDeCasos) {
  const std::string rsi = R"({"t": "rsi_zona", "n": 14, "lim": 30})";
  const std::string cinco = "[" + rsi + "," + rsi + "," + rsi + "," + rsi + "," + rsi + "]";
  const std::string cinco_mala = "[" + rsi + "," + rsi + "," + rsi + "," + rsi + R"(, {"t": "nada"}])";
  const Caso casos[] = {
      // signal and parameters
      {"vacio", "1h", "{}", "Elige una señal de entrada."},
      {"senal_desconocida", "1h", R"({"fam": "nada"})", "Elige una señal de entrada."},
      {"intradia_en_1h", "1h", R"({"fam": "rango_apertura", "p": [10]})",
       "«Rango de apertura» solo funciona en 1 y 5 minutos."},
      {"intradia_en_30m", "30m", B(R"("fam": "rango_apertura", "p": [10])"), R"({"p": [10]})"},
      {"ema_ensanchada", "1h", B(R"("p": [5, 375])"), R"({"p": [5, 375]})"},
      {"ema_fuera", "1h", B(R"("p": [5, 376])"), "Un parámetro de la señal está fuera de su rango (20–375)."},
      {"ema_iguales", "1h", B(R"("p": [25, 25])"), "La media lenta tiene que ser mayor que la rápida."},
      // The slow range is checked before the order: 12 is below its 20.
      {"ema_12_12", "1h", B(R"("p": [12, 12])"), "Un parámetro de la señal está fuera de su rango (20–375)."},
      {"ema_texto_y_real", "1h", B(R"("p": ["12", 30.4])"), R"({"p": [12, 30]})"},
      {"medio_al_par", "1h", B(R"("p": [12.5, 30.5])"), R"({"p": [12, 30]})"},
      {"macd_iguales", "1h", B(R"("fam": "macd", "p": [20, 20])"), "La media lenta tiene que ser mayor que la rápida."},
      {"un_valor_de_mas", "1h", B(R"("p": [12, 30, 40])"), "Faltan parámetros de la señal."},
      {"un_valor_de_menos", "1h", B(R"("p": [12])"), "Faltan parámetros de la señal."},
      {"sin_p", "1h", B(R"("p": null)"), "Faltan parámetros de la señal."},
      {"sin_parametros", "1h", B(R"("fam": "ichimoku", "p": [5, 6])"), R"({"p": [0]})"},
      {"triple_desordenada", "1h", B(R"("fam": "medias_triple", "p": [25, 22, 70])"),
       "Las tres medias tienen que ir de menor a mayor."},
      {"rango_real", "1h", B(R"("fam": "boll", "p": [20, 2.25])"), R"({"p": [20, 2.2]})"},
      {"rango_real_fuera", "1h", B(R"("fam": "boll", "p": [20, 6])"),
       "Un parámetro de la señal está fuera de su rango (1.5–5.25)."},
      {"rango_hasta_3_sin_ensanchar", "1h", B(R"("fam": "fib_rebote", "p": [20, 4])"),
       "Un parámetro de la señal está fuera de su rango (0–3)."},
      {"parametro_nan", "1h", B(R"("p": ["nan", 30])"), "Un parámetro de la señal está fuera de su rango (5–90)."},
      // filters
      {"rsi_sin_n", "1h", B(R"("filtros": [{"t": "rsi_zona", "lim": 30}])"), "Falta «n» en el filtro «Zona de RSI»."},
      {"rsi_n_vacio", "1h", B(R"("filtros": [{"t": "rsi_zona", "n": "", "lim": 30}])"),
       "Falta «n» en el filtro «Zona de RSI»."},
      {"rsi_lim_96", "1h", B(R"("filtros": [{"t": "rsi_zona", "n": 14, "lim": 96}])"),
       "«lim» del filtro «Zona de RSI» va de 5 a 95."},
      {"rsi_normalizado", "1h", B(R"("filtros": [{"t": "rsi_zona", "lim": "30", "n": 20.0, "otra": 1}])"),
       R"({"filtros": [{"t": "rsi_zona", "n": 20, "lim": 30, "sobre": true}]})"},
      {"sobre_nulo_es_cierto_y_cero_falso", "1h",
       B(R"("filtros": [{"t": "nube", "sobre": null}, {"t": "di_dir", "sobre": 0}])"),
       R"({"filtros": [{"t": "nube", "sobre": true}, {"t": "di_dir", "sobre": false}]})"},
      {"k_siempre_real", "1h", B(R"("filtros": [{"t": "volumen_alto", "k": 2}])"),
       R"({"filtros": [{"t": "volumen_alto", "k": 2.0, "sobre": true}]})"},
      {"k_fuera_de_la_lista_pasa", "1h", B(R"("filtros": [{"t": "volumen_alto", "k": 7}])"),
       R"({"filtros": [{"t": "volumen_alto", "k": 7.0, "sobre": true}]})"},
      {"dias_normalizados", "1h", B(R"("filtros": [{"t": "dia", "dias": ["4", 0, 0, 9]}])"),
       R"({"filtros": [{"t": "dia", "dias": [0, 4]}]})"},
      {"dias_fin_de_semana", "1h", B(R"("filtros": [{"t": "dia", "dias": [5, 6]}])"),
       "Elige algún día en el filtro «Día de la semana»."},
      {"meses_vacios", "1h", B(R"("filtros": [{"t": "mes", "meses": [0, 13]}])"),
       "Elige algún mes en el filtro «Mes del año»."},
      {"hora_en_1h", "1h", B(R"("filtros": [{"t": "hora", "desde": 3, "hasta": 3}])"),
       "El filtro «Hora de la sesión» solo funciona en 1 y 5 minutos."},
      {"hora_vacia", "5m", B(R"("filtros": [{"t": "hora", "desde": 3, "hasta": 3}])"),
       "En el filtro de hora, «hasta» tiene que ser mayor que «desde»."},
      {"hora_buena", "5m", B(R"("filtros": [{"t": "hora", "desde": 0, "hasta": 2}])"),
       R"({"filtros": [{"t": "hora", "desde": 0, "hasta": 2}]})"},
      {"tf_superior_en_5m", "5m", B(R"("filtros": [{"t": "tendencia", "n": 50, "tf": "1h"}])"),
       R"({"filtros": [{"t": "tendencia", "n": 50, "sobre": true, "tf": "1h"}]})"},
      {"tf_superior_en_1h", "1h", B(R"("filtros": [{"t": "tendencia", "n": 50, "tf": "1h"}])"),
       "El filtro «Precio y su media» no admite esa temporalidad superior."},
      {"tf_en_filtro_sin_tf", "5m", B(R"("filtros": [{"t": "volumen_alto", "k": 2, "tf": "1h"}])"),
       "El filtro «Volumen de la vela» no admite esa temporalidad superior."},
      {"tf_vacio_se_ignora", "1h", B(R"("filtros": [{"t": "nube", "tf": ""}])"),
       R"({"filtros": [{"t": "nube", "sobre": true}]})"},
      {"desconocido", "1h", B(R"("filtros": [{"t": "nada"}])"), "Hay un filtro desconocido."},
      {"cinco_filtros", "1h", B("\"filtros\": " + cinco), "Como mucho 4 filtros."},
      {"quinto_desconocido", "1h", B("\"filtros\": " + cinco_mala), "Hay un filtro desconocido."},
      // exit
      {"salida_otra_sin_objetivo", "1h", R"({"fam": "ema", "p": [12, 30], "stop": 2, "barras": 50, "salida": "otra"})",
       "El objetivo va de 0,25 a 20 veces el stop."},
      {"arrastre_con_be", "1h", B(R"("salida": "arrastre", "be": 1)"),
       "El breakeven va de 0,25 a 10 veces el riesgo (y no con stop que acompaña)."},
      {"arrastre_sin_objetivo", "1h", B(R"("salida": "arrastre")"), R"({"salida": "arrastre", "tp": 0.0, "be": 0.0})"},
      {"be_fuera", "1h", B(R"("be": 0.2)"),
       "El breakeven va de 0,25 a 10 veces el riesgo (y no con stop que acompaña)."},
      {"stop_bajo", "1h", B(R"("stop": 0.2)"), "El stop va de 0,25 a 10 ATR."},
      {"stop_falta", "1h", B(R"("stop": null)"), "El stop va de 0,25 a 10 ATR."},
      {"barras_1000", "1h", B(R"("barras": 1000)"), R"({"barras": 1000})"},
      {"barras_1001", "1h", B(R"("barras": 1001)"), "El tiempo máximo va de 1 a 1.000 velas."},
      {"barras_cortadas", "1h", B(R"("barras": 12.9)"), R"({"barras": 12})"},
      {"barras_texto_real", "1h", B(R"("barras": "12.5")"),
       "Algún número no es válido (invalid literal for int() with base 10: '12.5')."},
      {"objetivo_alto", "1h", B(R"("tp": 21)"), "El objetivo va de 0,25 a 20 veces el stop."},
      {"sesion_en_5m", "5m", B(R"("sesion": true)"), R"({"sesion": true})"},
      {"sesion_en_1h", "1h", B(R"("sesion": true)"), R"({"sesion": false})"},
      // entry order
      {"orden_en_el_limite", "1h", B(R"("entrada": {"tipo": "stop", "k": 3, "vence": 20})"),
       R"({"entrada": {"tipo": "stop", "k": 3.0, "vence": 20}})"},
      {"orden_k_alto", "1h", B(R"("entrada": {"tipo": "stop", "k": 3.01, "vence": 20})"),
       "La orden de entrada va de 0,05 a 3 ATR y de 1 a 20 velas."},
      {"orden_sin_vence", "1h", B(R"("entrada": {"tipo": "limite", "k": 1, "vence": 0})"),
       "La orden de entrada va de 0,05 a 3 ATR y de 1 a 20 velas."},
      {"orden_a_mercado", "1h", B(R"("entrada": {"tipo": "mercado", "k": 1, "vence": 3})"), R"({"entrada": null})"},
      {"orden_vacia", "1h", B(R"("entrada": {})"), R"({"entrada": null})"},
      // numbers that are not finite or cannot serve as a period
      {"stop_nan", "1h", B(R"("stop": "nan")"), "El stop va de 0,25 a 10 ATR."},
      {"tp_infinito", "1h", B(R"("tp": "inf")"), "El objetivo va de 0,25 a 20 veces el stop."},
      {"be_nan", "1h", B(R"("be": "nan")"),
       "El breakeven va de 0,25 a 10 veces el riesgo (y no con stop que acompaña)."},
      {"barras_infinitas", "1h", B(R"("barras": "inf")"),
       "Algún número no es válido (invalid literal for int() with base 10: 'inf')."},
      {"orden_k_nan", "1h", B(R"("entrada": {"tipo": "stop", "k": "nan", "vence": 2})"),
       "La orden de entrada va de 0,05 a 3 ATR y de 1 a 20 velas."},
      {"lim_de_lista_nan", "1h", B(R"("filtros": [{"t": "cci_zona", "n": 14, "lim": "nan"}])"),
       "Algún número no es válido (nan no es un número finito)."},
      {"k_infinito", "1h", B(R"("filtros": [{"t": "volumen_alto", "k": "-inf"}])"),
       "Algún número no es válido (-inf no es un número finito)."},
      {"lim_nan_en_rango", "1h", B(R"("filtros": [{"t": "adx", "lim": "nan"}])"), "«lim» del filtro «Fuerza ADX» va de 10 a 50."},
      {"periodo_cero", "1h", B(R"("filtros": [{"t": "tendencia", "n": 0}])"),
       "«n» del filtro «Precio y su media» va de 2 a 1000."},
      {"periodo_enorme", "1h", B(R"("filtros": [{"t": "zona_fib", "n": 1e9}])"),
       "«n» del filtro «Zona de Fibonacci» va de 2 a 1000."},
      {"periodo_no_entero", "1h", B(R"("filtros": [{"t": "roc", "n": 20.5}])"),
       "«n» del filtro «Momento de fondo» tiene que ser un número entero."},
      {"racha_no_entera", "1h", B(R"("filtros": [{"t": "racha", "n": 2.5}])"),
       "«n» del filtro «Racha de velas» tiene que ser un número entero."},
      {"pct_fuera_de_la_lista_pasa", "1h", B(R"("filtros": [{"t": "cerca_maximo", "n": 20, "pct": 1e300}])"),
       R"({"filtros": [{"t": "cerca_maximo", "n": 20, "pct": 1e+300, "sobre": true}]})"},
      {"dias_nan", "1h", B(R"("filtros": [{"t": "dia", "dias": ["nan"]}])"),
       "Algún número no es válido (invalid literal for int() with base 10: 'nan')."},
      // values of the wrong type
      {"stop_lista", "1h", B(R"("stop": [1])"),
       "Algún número no es válido (float() argument must be a string or a real number, not 'list')."},
      {"p_numero", "1h", B(R"("p": 5)"), "Algún número no es válido ('int' object is not a list of parameters)."},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    GenomaRevisado r = validar_gen(comun::loads(c.x), Json{{"tf", c.tf}});
    if (c.esperado.front() != '{') {
      EXPECT_FALSE(r.gen.has_value());
      EXPECT_EQ(r.texto, c.esperado);
      continue;
    }
    ASSERT_TRUE(r.gen.has_value()) << r.texto;
    const Json esperado = comun::loads(c.esperado);
    for (const auto& [k, v] : esperado.items()) {
      if (v.is_null())
        EXPECT_FALSE(r.gen->contains(k)) << k;
      else
        EXPECT_EQ(comun::dumps(r.gen->value(k, Json())), comun::dumps(v)) << k;
    }
  }
}

TEST(ValidarGen, GenomaCompletoEnSuOrdenYConSusTipos) {
  const Json x = comun::loads(R"({"entrada": {"vence": 3.7, "k": "0.5", "tipo": "limite"}, "sesion": 1,
      "be": 1, "tp": 2, "salida": "fija", "barras": "12", "stop": "1.5", "otra": true,
      "filtros": [{"t": "rsi_zona", "lim": "30", "n": 20.0}, {"t": "tendencia", "sobre": 0, "n": 50, "tf": "1h"}],
      "p": ["12", 30.4], "fam": "ema"})");
  GenomaRevisado r = validar_gen(x, Json{{"tf", "5m"}});
  ASSERT_TRUE(r.gen.has_value()) << r.texto;
  EXPECT_EQ(comun::dumps(*r.gen),
            R"({"fam": "ema", "p": [12, 30], "filtros": [{"t": "rsi_zona", "n": 20, "lim": 30, "sobre": true}, )"
            R"({"t": "tendencia", "n": 50, "sobre": false, "tf": "1h"}], "stop": 1.5, "barras": 12, "salida": "fija", )"
            R"("tp": 2.0, "be": 1.0, "sesion": true, "entrada": {"tipo": "limite", "k": 0.5, "vence": 3}})");
  // The normalised genome is a fixed point.
  GenomaRevisado otra = validar_gen(*r.gen, Json{{"tf", "5m"}});
  ASSERT_TRUE(otra.gen.has_value());
  EXPECT_EQ(comun::dumps(*otra.gen), comun::dumps(*r.gen));
}

TEST(ValidarGen, TextoQueNoEsNumero) {
  GenomaRevisado r = validar_gen(comun::loads(B(R"("stop": "abc")")), Json{{"tf", "1h"}});
  ASSERT_FALSE(r.gen.has_value());
  EXPECT_TRUE(r.texto.starts_with("Algún número no es válido (")) << r.texto;
  EXPECT_TRUE(r.texto.ends_with(").")) << r.texto;
}

TEST(ValidarGen, FormasInesperadasLleganAlLlamador) {
  const Json h{{"tf", "1h"}};
  EXPECT_THROW(validar_gen(Json::array(), h), comun::ErrorPy);
  EXPECT_THROW(validar_gen(comun::loads(B(R"("filtros": [3])")), h), comun::ErrorPy);
  EXPECT_THROW(validar_gen(comun::loads(B(R"("entrada": "stop")")), h), comun::ErrorPy);
  // A configuration without "tf" only matters where a step reads it.
  EXPECT_THROW(validar_gen(comun::loads(B(R"("sesion": true)")), Json::object()), comun::ErrorPy);
  EXPECT_TRUE(validar_gen(comun::loads(B()), Json::object()).gen.has_value());
}

}  // namespace
}  // namespace generador
