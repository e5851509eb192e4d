/*
 * Checks the Spanish sentences that reglas writes for a genome and a side, where a positive side
 * means buying and the others tried here mean selling short. The result has three parts: the entry
 * sentence with its signal, a list with one sentence per filter, and the exit sentence. The tests
 * start from the plain genome of genoma, change a few keys and compare whole sentences, so a
 * change of wording has to be made here too. The catalogues SENALES and FILTROS are also walked
 * through, so an entry without a sentence fails. The last test fixes the error raised for a genome
 * that cannot be described.
 */
#include <gtest/gtest.h>

#include <string>

#include "generador/generador.hpp"

namespace {

using comun::Json;
using generador::reglas;

// The target is stated as a distance, stop times "tp": 2 x 1.5 gives the "objetivo a 3 ATR" that
// many expected texts contain. A test that changes one of the two changes that figure.
Json genoma(const std::string& fam, Json p) {
  return Json{{"fam", fam}, {"p", std::move(p)}, {"filtros", Json::array()}, {"stop", 2},
              {"barras", 24}, {"salida", "fija"}, {"tp", 1.5}, {"be", 0}, {"sesion", false}};
}

// The same call also builds the filter and exit sentences, so the genome has to be complete even
// when a test looks at the entry alone.
std::string entrada(const Json& x, double lado) { return reglas(x, lado)["entrada"].get<std::string>(); }

// Signal sentence after "COMPRAR en la apertura siguiente cuando ".
std::string senal(const std::string& fam, Json p, double lado) {
  std::string e = entrada(genoma(fam, std::move(p)), lado);
  std::string pre = lado > 0 ? "COMPRAR en la apertura siguiente cuando " : "VENDER EN CORTO en la apertura siguiente cuando ";
  // Checks the opening words before they are cut off, so a wrong side or entry form shows up here
  // and not as a puzzling difference in the signal phrase.
  EXPECT_EQ(e.substr(0, pre.size()), pre);
  return e.substr(pre.size());
}

TEST(Reglas, EjemploRsiLargoYCorto) {
  Json x = genoma("rsi", {14, 30});
  Json r = reglas(x, 1);
  // Compared as text, which also fixes the order of the three keys and keeps accented letters as
  // they are.
  EXPECT_EQ(comun::dumps_utf8(r),
            R"({"entrada": "COMPRAR en la apertura siguiente cuando el RSI de 14 sube por encima de 30", )"
            R"("filtros": [], "salida": "stop a 2 ATR y objetivo a 3 ATR, o a las 24 velas"})");
  // For a short the RSI level is mirrored around 50: 100 - 30 = 70, and "sube por encima" becomes
  // "baja por debajo".
  EXPECT_EQ(entrada(x, -1), "VENDER EN CORTO en la apertura siguiente cuando el RSI de 14 baja por debajo de 70");
  // A side of 0 reads as a short, since the buying form needs a side above zero.
  EXPECT_EQ(entrada(x, 0), entrada(x, -1));
}

TEST(Reglas, EjemploDonchianCortoConOrdenFiltroYSalidaCompleta) {
  Json x = genoma("donchian", {20});
  x["stop"] = 1.5;
  x["tp"] = 2;
  x["barras"] = 48;
  x["be"] = 1;
  x["sesion"] = true;
  // With "vence" 1 the sentence says "1 vela" in the singular; FormasDeEntrar covers the plural.
  x["entrada"] = {{"tipo", "stop"}, {"k", 0.5}, {"vence", 1}};
  x["filtros"] = Json::array({{{"t", "tendencia"}, {"sobre", false}, {"n", 50}, {"tf", "4h"}}});
  Json antes = x;
  Json r = reglas(x, -1);
  EXPECT_EQ(r["entrada"],
            "VENDER EN CORTO con una orden stop a 0.5 ATR por debajo del cierre (válida 1 vela) cuando el cierre "
            "rompe el mínimo de las últimas 20 velas");
  // The "por debajo" comes from "sobre" being false, not from the short side. The timeframe is
  // added in brackets at the end.
  EXPECT_EQ(r["filtros"], Json::array({"el precio está por debajo de su media de 50 (en velas de 4 h)"}));
  // The parts keep a fixed order: stop and target (1.5 x 2 = 3), then breakeven, then session
  // close, joined by semicolons, with the bar limit last after ", o a las".
  EXPECT_EQ(r["salida"],
            "stop a 1.5 ATR y objetivo a 3 ATR; stop a la entrada al ganar 1 veces el riesgo; cierre al final de la "
            "sesión, o a las 48 velas");
  // reglas describes the genome and must leave it unchanged.
  EXPECT_EQ(x, antes);
}

TEST(Reglas, FormasDeEntrar) {
  Json x = genoma("hueco", {0});
  const std::string cola = " cuando la vela abre por encima del máximo de la anterior";
  // A limit order waits on the better side of the close and a stop order beyond it, so for a buy
  // they lie below and above, and a short swaps the two. The distance drops a trailing zero, 1.0
  // reading as "1". A "mercado" type, a missing type, an empty object and null all read as a
  // market entry.
  struct Caso {
    Json entrada;
    double lado;
    std::string forma;
  } casos[] = {
      {{{"tipo", "limite"}, {"k", 0.25}, {"vence", 3}}, 1,
       "COMPRAR con una orden limitada a 0.25 ATR por debajo del cierre (válida 3 velas)"},
      {{{"tipo", "limite"}, {"k", 0.25}, {"vence", 3}}, -1,
       "VENDER EN CORTO con una orden limitada a 0.25 ATR por encima del cierre (válida 3 velas)"},
      {{{"tipo", "stop"}, {"k", 1.0}, {"vence", 2}}, 1,
       "COMPRAR con una orden stop a 1 ATR por encima del cierre (válida 2 velas)"},
      {{{"tipo", "mercado"}}, 1, "COMPRAR en la apertura siguiente"},
      {{{"k", 0.5}, {"vence", 1}}, 1, "COMPRAR en la apertura siguiente"},
      {Json::object(), 1, "COMPRAR en la apertura siguiente"},
      {nullptr, 1, "COMPRAR en la apertura siguiente"},
  };
  for (const Caso& c : casos) {
    x["entrada"] = c.entrada;
    // The signal half of the sentence turns with the side as well, so the expected tail is chosen
    // by the same test of the sign.
    std::string esperado = c.forma + (c.lado > 0 ? cola : " cuando la vela abre por debajo del mínimo de la anterior");
    EXPECT_EQ(entrada(x, c.lado), esperado) << comun::dumps(c.entrada);
  }
}

TEST(Reglas, Salidas) {
  // The stop is printed as stored, so 2.0 stays "2.0", while the computed target loses its zero:
  // 2.0 x 1.5 reads "3", and 0.75 x 1.5 reads "1.125". The trailing and opposite-signal exits
  // mention no target, whatever "tp" holds. A null breakeven counts as none, and a session value
  // of 1 counts as true.
  struct Caso {
    Json cambios;
    std::string salida;
  } casos[] = {
      {{{"stop", 2.0}}, "stop a 2.0 ATR y objetivo a 3 ATR, o a las 24 velas"},
      {{{"stop", 0.75}}, "stop a 0.75 ATR y objetivo a 1.125 ATR, o a las 24 velas"},
      {{{"salida", "arrastre"}, {"tp", 6}}, "stop que acompaña al precio a 2 ATR, o a las 24 velas"},
      {{{"salida", "contraria"}, {"be", 1.5}},
       "stop a 2 ATR y salida con la señal contraria; stop a la entrada al ganar 1.5 veces el riesgo, o a las 24 velas"},
      {{{"be", nullptr}, {"sesion", 1}}, "stop a 2 ATR y objetivo a 3 ATR; cierre al final de la sesión, o a las 24 velas"},
  };
  for (const Caso& c : casos) {
    Json x = genoma("nr7", {0});
    // Lays the changed keys over a fresh genome, so no case inherits the changes of the one
    // before.
    for (auto it = c.cambios.begin(); it != c.cambios.end(); ++it) x[it.key()] = it.value();
    EXPECT_EQ(reglas(x, 1)["salida"], c.salida) << comun::dumps(c.cambios);
  }
  // Genomes without "be" and "sesion" are valid here: the sentence simply leaves both parts out,
  // as it does for 0 and false.
  Json sin_opcionales = genoma("nr7", {0});
  sin_opcionales.erase("be");
  sin_opcionales.erase("sesion");
  EXPECT_EQ(reglas(sin_opcionales, 1)["salida"], "stop a 2 ATR y objetivo a 3 ATR, o a las 24 velas");
}

TEST(Reglas, FraseDeCadaSenal) {
  // Many parameters are stored scaled or as an index. The SAR values are hundredths (2 reads
  // 0.02), the Supertrend multiple and the volume factors are tenths (30 reads 3, 15 reads 1.5),
  // and so is the double bottom's percentage (5 reads 0.5 %). An index given as a real is cut, not
  // rounded: 1.9 picks level 1, the 50 %, and 4.7 picks pattern 4. Oscillator levels are mirrored
  // for a short, as in 100 - 25.5 = 74.5, while the CCI and Chande levels change sign.
  struct Caso {
    std::string fam;
    Json p;
    double lado;
    std::string frase;
  } casos[] = {
      {"rsi", {14, 30}, -1, "el RSI de 14 baja por debajo de 70"},
      {"stochrsi", {14, 20}, 1, "el RSI estocástico de 14 sube por encima de 20"},
      {"estocastico", {9, 25.5}, -1, "el estocástico de 9 baja por debajo de 74.5"},
      {"cci", {20, 100}, 1, "el CCI de 20 vuelve por encima de −100"},
      {"cci", {20, 100}, -1, "el CCI de 20 vuelve por debajo de +100"},
      {"williams", {14, 20}, 1, "el %R de Williams de 14 sale de su zona baja (20)"},
      {"ultosc", {30}, -1, "el oscilador definitivo baja por debajo de 70"},
      {"ultosc", {30}, 1, "el oscilador definitivo sube por encima de 30"},
      {"cmo", {14, 50}, -1, "el oscilador de Chande de 14 vuelve por debajo de +50"},
      {"boll", {20, 2.0}, 1, "el precio vuelve dentro de la banda inferior de Bollinger (20, 2.0)"},
      {"donchian", {55}, 1, "el cierre rompe el máximo de las últimas 55 velas"},
      {"keltner", {20, 2}, -1, "el cierre rompe la banda baja de Keltner (media 20 ± 2 ATR)"},
      {"squeeze", {0}, 1, "tras una compresión (Bollinger dentro de Keltner), el cierre rompe la banda alta de Bollinger"},
      {"nr7", {0}, -1, "tras la vela más estrecha de las 7 últimas, el cierre rompe su mínimo"},
      {"interior", {2}, 1, "tras una vela interior de 2, el cierre rompe por arriba"},
      {"hueco", {0}, -1, "la vela abre por debajo del mínimo de la anterior"},
      {"dia_anterior", {0}, 1, "el cierre rompe el máximo de la sesión anterior"},
      {"rango_apertura", {6}, -1, "el cierre rompe el mínimo de las 6 primeras velas de la sesión"},
      {"fib_rebote", {50, 2}, 1,
       "tras un impulso alcista de 50 velas, el precio toca el retroceso del 61.8 % y cierra por encima de él"},
      {"fib_rebote", {50, 3}, -1,
       "tras un impulso bajista de 50 velas, el precio toca el retroceso del 78.6 % y cierra por debajo de él"},
      {"fib_ruptura", {80, 1.9}, 1,
       "tras retroceder más allá del 50 % de un impulso de 80 velas, el cierre vuelve a cruzarlo al alza"},
      {"fib_ruptura", {80, 0}, -1,
       "tras retroceder más allá del 38.2 % de un impulso de 80 velas, el cierre vuelve a cruzarlo a la baja"},
      {"pivote", {0}, 1, "el cierre cruza por encima del pivote diario"},
      {"pivote", {0}, -1, "el cierre cruza por debajo del pivote diario"},
      {"pivote", {1}, 1, "el cierre cruza por encima de la primera resistencia (R1)"},
      {"pivote", {1}, -1, "el cierre cruza por debajo del primer soporte (S1)"},
      {"ema", {12, 50}, -1, "la media de 12 cruza por debajo de la de 50"},
      {"medias_triple", {5, 21, 61}, 1, "las medias de 5, 21 y 61 quedan ordenadas al alza"},
      {"precio_media", {100}, -1, "el cierre cruza por debajo de su media de 100"},
      {"macd", {12, 26}, 1, "el MACD (12, 26, 9) cruza por encima de su señal"},
      {"di", {14}, 1, "el DI+ de 14 cruza por encima del DI−"},
      {"di", {14}, -1, "el DI− de 14 cruza por encima del DI+"},
      {"adx_sube", {25}, 1, "el ADX supera 25 con domino comprador"},
      {"adx_sube", {25}, -1, "el ADX supera 25 con domino vendedor"},
      {"sar", {2, 20}, 1, "el SAR parabólico (0.02, 0.2) pasa por debajo del precio"},
      {"sar", {2, 20}, -1, "el SAR parabólico (0.02, 0.2) pasa por encima del precio"},
      {"supertrend", {10, 30}, -1, "el Supertrend (10, 3) gira a la baja"},
      {"ichimoku", {0}, 1, "la Tenkan de Ichimoku cruza por encima de la Kijun"},
      {"aroon", {25}, 1, "el Aroon arriba de 25 cruza al Aroon abajo"},
      {"aroon", {25}, -1, "el Aroon abajo de 25 cruza al Aroon arriba"},
      {"kama", {30}, -1, "el cierre cruza por debajo de su media adaptativa KAMA de 30"},
      {"hull", {20}, 1, "la media de Hull de 20 gira al alza"},
      {"trix", {15}, -1, "el TRIX de 15 cruza el cero a la baja"},
      {"pendiente", {40}, 1, "la pendiente de la regresión de 40 velas pasa a positiva"},
      {"momento", {60}, -1, "el momento de 60 velas pasa a negativo"},
      {"doble_suelo", {60, 5}, 1,
       "tras un doble suelo en 60 velas (diferencia menor del 0.5 %), el cierre rompe la línea de cuello"},
      {"patron", {1}, -1, "aparece un patrón bajista de estrella de la mañana / de la tarde"},
      {"patron", {4.7}, 1, "aparece un patrón alcista de penetrante / nube oscura"},
      {"obv", {20}, 1, "el OBV cruza por encima de su media de 20"},
      {"mfi", {14, 20}, -1, "el MFI de 14 baja por debajo de 80"},
      {"ruptura_volumen", {20, 15}, -1, "el cierre rompe el mínimo de 20 velas con un volumen 1.5 veces mayor que su media"},
      {"vela_volumen", {25}, -1, "una vela bajista tiene un volumen 2.5 veces mayor que su media"},
      {"vela_volumen", {30}, 1, "una vela alcista tiene un volumen 3 veces mayor que su media"},
      {"chaikin", {0}, 1, "el oscilador de Chaikin cruza el cero al alza"},
      {"vwap", {0}, -1, "el cierre cruza por debajo del VWAP de la sesión"},
      // Candle patterns: the catalogue name in lower case.
      {"vela_martillo", {0}, 1, "aparece un patrón alcista de martillo / estrella fugaz"},
      {"envolvente", {0}, -1, "aparece un patrón bajista de envolvente"},
      {"vela_estrella", {0}, 1, "aparece un patrón alcista de estrella de la mañana / tarde"},
      {"vela_kicking", {0}, 1, "aparece un patrón alcista de patada"},
  };
  // Goes through senal, so the entry opening is checked again for each row and the table needs to
  // hold the signal phrase alone.
  for (const Caso& c : casos) EXPECT_EQ(senal(c.fam, c.p, c.lado), c.frase) << c.fam << " " << c.lado;

  // Every catalogue signal has a sentence, and every candle pattern of the catalogue too.
  for (const generador::Senal& s : generador::SENALES)
    EXPECT_NO_THROW(reglas(genoma(std::string(s.clave), {20, 1, 30}), 1)) << s.clave;
}

TEST(Reglas, FraseDeCadaFiltro) {
  // Hours count from 0 and are printed from 1, so 0 to 3 reads "1.ª" to "4.ª". Days count from 0
  // for Monday, but months from 1 for January. A missing "sobre" reads as true, and the day filter
  // ignores it. An empty "tf" adds no timeframe. With "sobre" false the volume filter does not
  // read "k", so that key may be missing.
  struct Caso {
    Json f;
    std::string frase;
  } casos[] = {
      {{{"t", "tendencia"}, {"n", 200}, {"sobre", true}}, "el precio está por encima de su media de 200"},
      {{{"t", "media_sube"}, {"n", 50}, {"sobre", false}}, "la media de 50 baja en las últimas 5 velas"},
      {{{"t", "medias_alineadas"}, {"sobre", true}}, "las medias de 20, 50 y 200 están ordenadas al alza"},
      {{{"t", "di_dir"}, {"sobre", false}}, "domina la fuerza vendedora"},
      {{{"t", "macd_signo"}, {"sobre", true}}, "el histograma MACD está por encima de cero"},
      {{{"t", "supertrend_dir"}, {"sobre", false}}, "el Supertrend apunta a la baja"},
      {{{"t", "nube"}, {"sobre", false}}, "el precio está por debajo de la nube de Ichimoku"},
      {{{"t", "pendiente_f"}, {"n", 20}, {"sobre", true}}, "la regresión de 20 velas sube"},
      {{{"t", "roc"}, {"n", 10}, {"sobre", false}}, "el rendimiento de 10 velas es negativo"},
      {{{"t", "rsi_zona"}, {"n", 14}, {"lim", 50}, {"sobre", false}}, "el RSI de 14 está por debajo de 50"},
      {{{"t", "rsi_zona"}, {"n", 14}, {"lim", 50}}, "el RSI de 14 está por encima de 50"},  // no sobre: as stated
      {{{"t", "estoc_zona"}, {"n", 9}, {"lim", 80}, {"sobre", true}}, "el estocástico de 9 está por encima de 80"},
      {{{"t", "cci_zona"}, {"n", 20}, {"lim", -100}, {"sobre", true}}, "el CCI de 20 está por encima de -100"},
      {{{"t", "adx"}, {"lim", 25}, {"sobre", false}}, "el ADX de 14 está por debajo de 25"},
      {{{"t", "volatilidad"}, {"sobre", true}}, "la volatilidad (ATR) está por encima de su mediana"},
      {{{"t", "atr_sube"}, {"sobre", false}}, "la volatilidad baja respecto a hace 10 velas"},
      {{{"t", "bb_ancho"}, {"sobre", false}}, "las bandas de Bollinger están más estrechas de lo normal"},
      {{{"t", "vela_grande"}, {"sobre", true}}, "la vela es mayor que el ATR"},
      {{{"t", "zona_fib"}, {"n", 100}, {"sobre", false}},
       "el precio está entre el 38,2 % y el 61,8 % del recorrido de 100 velas"},
      {{{"t", "cerca_maximo"}, {"n", 50}, {"pct", 2}, {"sobre", false}},
       "el precio está a menos del 2 % del mínimo de 50 velas"},
      {{{"t", "sobre_pivote"}, {"sobre", true}}, "el precio está por encima del pivote diario"},
      {{{"t", "vela_previa"}, {"sobre", false}}, "la vela anterior fue bajista"},
      {{{"t", "racha"}, {"n", 3}, {"sobre", true}}, "las 3 últimas velas fueron alcistas"},
      {{{"t", "hora"}, {"desde", 0}, {"hasta", 3}}, "es entre la hora 1.ª y la 4.ª de la sesión"},
      {{{"t", "dia"}, {"dias", {0, 2, 4}}}, "es lunes, miércoles, viernes"},
      {{{"t", "dia"}, {"dias", {3, 1}}, {"sobre", false}}, "es jueves, martes"},  // stored order, whatever S
      {{{"t", "mes"}, {"meses", {1, 12}}}, "es enero, diciembre"},
      {{{"t", "volumen_alto"}, {"k", 1.5}, {"sobre", true}}, "el volumen es más de 1.5 veces su media de 20 velas"},
      {{{"t", "volumen_alto"}, {"k", 1.5}, {"sobre", false}}, "el volumen es menor que su media de 20 velas"},
      {{{"t", "volumen_alto"}, {"sobre", false}}, "el volumen es menor que su media de 20 velas"},
      {{{"t", "obv_tendencia"}, {"sobre", false}}, "el OBV está por debajo de su media (dinero que sale)"},
      {{{"t", "mfi_zona"}, {"lim", 40}, {"sobre", true}}, "el MFI de 14 está por encima de 40"},
      {{{"t", "sobre_vwap"}, {"sobre", false}}, "el precio está por debajo del VWAP de la sesión"},
      {{{"t", "medias_alineadas"}, {"sobre", true}, {"tf", "1d"}},
       "las medias de 20, 50 y 200 están ordenadas al alza (en velas de 1 día)"},
      {{{"t", "vela_previa"}, {"sobre", true}, {"tf", ""}}, "la vela anterior fue alcista"},
  };
  Json x = genoma("nr7", {0});
  for (const Caso& c : casos) {
    // Replaces the whole list, so the result holds the sentence of this one filter.
    x["filtros"] = Json::array({c.f});
    // Filters state a market condition: the side never changes them.
    EXPECT_EQ(reglas(x, 1)["filtros"], Json::array({c.frase})) << comun::dumps(c.f);
    EXPECT_EQ(reglas(x, -1)["filtros"], Json::array({c.frase})) << comun::dumps(c.f);
  }
  // Each kind of the catalogue has a sentence.
  for (const generador::Filtro& f : generador::FILTROS) {
    // One object carries the keys of all the kinds at once, since a kind ignores those it does not
    // use. The values must stay in range, as with day 1 and month 3. A new kind that reads another
    // key needs it added here.
    x["filtros"] = Json::array({{{"t", f.clave}, {"n", 20}, {"lim", 30}, {"pct", 1}, {"k", 2},
                                 {"desde", 0}, {"hasta", 2}, {"dias", Json::array({1})}, {"meses", Json::array({3})}}});
    EXPECT_NO_THROW(reglas(x, 1)) << f.clave;
  }
}

TEST(Reglas, ErroresSinResultadoParcial) {
  // Returns the error's text, or "sin error" when reglas succeeds. No case expects that word, so
  // an unexpected success fails with a readable difference.
  auto tipo_error = [](const Json& x) -> std::string {
    try {
      reglas(x, 1);
    } catch (const comun::ErrorPy& e) {
      return comun::texto_error(e);
    }
    return "sin error";
  };
  // Both helpers take the genome by value and return the changed copy, so they can be nested and
  // the shared base stays as it is.
  auto con = [](Json x, const char* clave, Json v) {
    x[clave] = std::move(v);
    return x;
  };
  auto sin = [](Json x, const char* clave) {
    x.erase(clave);
    return x;
  };
  Json base = genoma("rsi", {14, 30});
  Json filtro_tendencia = {{"t", "tendencia"}, {"n", 50}};
  // The cases mark the edges of the tables: Fibonacci levels end at index 3, patterns at 4 and
  // days at 4. An index of -1 is an error and does not count from the end as it would in a Python
  // list, and month 0 does not wrap round to December. With both "barras" and "tp" gone the error
  // names 'tp', because the target is read before the bar limit.
  struct Caso {
    Json x;
    std::string error;
  } casos[] = {
      {sin(base, "tp"), "KeyError: 'tp'"},
      {sin(base, "barras"), "KeyError: 'barras'"},
      {sin(sin(base, "barras"), "tp"), "KeyError: 'tp'"},  // the order the sentences read them
      {con(base, "fam", "nada"), "KeyError: 'nada'"},
      {con(base, "salida", "parcial"), "KeyError: 'parcial'"},
      {con(base, "p", {14}), "IndexError: list index out of range"},
      {genoma("sar", {"2", 20}), "TypeError: unsupported operand type for /: 'str'"},
      {con(genoma("fib_rebote", {50, 4}), "stop", 1), "IndexError: list index out of range"},
      {genoma("patron", {5}), "IndexError: list index out of range"},
      {genoma("patron", {-1}), "IndexError: list index out of range"},
      {con(base, "filtros", Json::array({Json{{"t", "nada"}}})), "KeyError: 'nada'"},
      {con(base, "filtros", Json::array({Json{{"n", 50}}})), "KeyError: 't'"},
      {con(base, "filtros", Json::array({Json{{"t", "rsi_zona"}, {"n", 14}}})), "KeyError: 'lim'"},
      {con(base, "filtros", Json::array({Json{{"t", "dia"}, {"dias", Json::array({5})}}})), "IndexError: list index out of range"},
      {con(base, "filtros", Json::array({Json{{"t", "mes"}, {"meses", Json::array({0})}}})), "IndexError: list index out of range"},
      {con(base, "filtros", Json::array({Json{{"t", "hora"}, {"desde", "0"}, {"hasta", 3}}})), "TypeError: unsupported operand type for +: 'str'"},
      {con(base, "filtros", Json::array({con(filtro_tendencia, "tf", "2h")})), "KeyError: '2h'"},
      {con(base, "entrada", {{"tipo", "stop"}, {"k", 0.5}}), "KeyError: 'vence'"},
      {con(base, "tp", "dos"), "TypeError: unsupported operand type for *: 'str'"},
  };
  for (const Caso& c : casos) {
    // Copied before the call to show that a failed description leaves the genome untouched too.
    Json antes = c.x;
    EXPECT_EQ(tipo_error(c.x), c.error) << comun::dumps(c.x);
    EXPECT_EQ(c.x, antes);
  }
  // The side and values a template does not use are not needed.
  EXPECT_NO_THROW(reglas(genoma("ichimoku", Json::array()), -1));
  // The filter lacks "k", which would be an error with "sobre" true, where the sentence prints it.
  EXPECT_NO_THROW(reglas(con(genoma("nr7", {0}), "filtros", Json::array({Json{{"t", "volumen_alto"}, {"sobre", false}}})), 1));
}

}  // namespace
