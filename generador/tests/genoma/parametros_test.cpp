/*
 * Checks which numbers of a genome can be moved and what moving one does. _parametros lists them,
 * each with a label and a path, and _mover takes such a path and a factor and returns a changed
 * copy, or an empty result when the signal's rules refuse the new value. A path is ["p", i] for a
 * signal parameter, ["e", key] for the entry order, ["f", i, key] for a filter, or a single
 * top-level key such as ["stop"]. Results are compared as JSON text, which tells 4 from 4.0.
 */
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "generador/generador.hpp"

namespace {

using comun::Json;
using namespace generador;

// The trailing exit and the breakeven of 0 keep "tp" and "be" out of the listing, so a test that
// wants them listed has to change both. The stop is real and the bars are an integer, the two
// kinds that _mover treats differently.
Json genoma(const char* fam, Json p) {
  return Json{{"fam", fam},      {"p", std::move(p)}, {"filtros", Json::array()}, {"stop", 2.0},
              {"barras", 24},    {"salida", "arrastre"}, {"tp", 2.0},          {"be", 0},
              {"sesion", false}};
}

// Joins label and path in one string, so a single comparison covers the wording, the path and the
// order of the list.
std::vector<std::string> etiquetas(const Json& x) {
  std::vector<std::string> v;
  for (const auto& par : _parametros(x)) v.push_back(par.etiqueta + " @ " + comun::dumps(par.donde));
  return v;
}

TEST(Parametros, ListaPorPartesDelGenoma) {
  using V = std::vector<std::string>;
  const V basicos{"stop (ATR) @ [\"stop\"]", "tiempo máximo (velas) @ [\"barras\"]"};
  // A trailing exit without breakeven, entry order or filters: stop and bars only.
  EXPECT_EQ(etiquetas(genoma("ichimoku", {0})), basicos);
  // The Fibonacci level index and the pivot choice are not movable; neither is a zero.
  V fib = basicos;
  fib.insert(fib.begin(), "parámetro 1 de la señal @ [\"p\", 0]");
  EXPECT_EQ(etiquetas(genoma("fib_rebote", {50, 2})), fib);
  EXPECT_EQ(etiquetas(genoma("pivote", {1})), basicos);
  V cero = basicos;
  // The label counts positions, not listed entries: the leading 0 is left out, yet 30 is still
  // "parámetro 2", with the zero-based path index 1.
  cero.insert(cero.begin(), "parámetro 2 de la señal @ [\"p\", 1]");
  EXPECT_EQ(etiquetas(genoma("ema", {0, 30})), cero);

  Json x = genoma("ema", {12, 26});
  x["salida"] = "fija";
  x["be"] = 1.5;
  x["entrada"] = {{"tipo", "limite"}, {"k", 0.5}, {"vence", 5}};
  // The first filter loses its "lim" because it is 0, while the -100 of the fourth is listed. The
  // hour and day filters list nothing but keep their place in the count, so the next one is
  // "filtro 4" with path index 3. A filter's timeframe is not listed either.
  x["filtros"] = Json::array({Json{{"t", "rsi_zona"}, {"n", 14}, {"lim", 0}, {"sobre", true}},
                              Json{{"t", "hora"}, {"desde", 1}, {"hasta", 3}},
                              Json{{"t", "dia"}, {"dias", {0, 4}}, {"sobre", true}},
                              Json{{"t", "cci_zona"}, {"n", 20}, {"lim", -100}, {"sobre", false}},
                              Json{{"t", "cerca_maximo"}, {"n", 50}, {"pct", 2}, {"tf", "1d"}, {"sobre", true}}});
  EXPECT_EQ(etiquetas(x), (V{"parámetro 1 de la señal @ [\"p\", 0]",
                             "parámetro 2 de la señal @ [\"p\", 1]",
                             "stop (ATR) @ [\"stop\"]",
                             "tiempo máximo (velas) @ [\"barras\"]",
                             "objetivo (veces el stop) @ [\"tp\"]",
                             "breakeven (veces el riesgo) @ [\"be\"]",
                             "distancia de la orden de entrada (ATR) @ [\"e\", \"k\"]",
                             "validez de la orden de entrada (velas) @ [\"e\", \"vence\"]",
                             "filtro 1: zona de rsi (n) @ [\"f\", 0, \"n\"]",
                             "filtro 4: zona de cci (n) @ [\"f\", 3, \"n\"]",
                             "filtro 4: zona de cci (lim) @ [\"f\", 3, \"lim\"]",
                             "filtro 5: cerca de máximos / mínimos (n) @ [\"f\", 4, \"n\"]",
                             "filtro 5: cerca de máximos / mínimos (pct) @ [\"f\", 4, \"pct\"]"}));
}

TEST(Parametros, ErroresDeBusqueda) {
  Json x = genoma("ema", {12, 26});
  x.erase("p");
  EXPECT_THROW(_parametros(x), comun::ErrorPy);
  Json y = genoma("ema", {12, 26});
  y["filtros"] = Json::array({Json{{"t", "inventado"}, {"n", 5}}});
  EXPECT_THROW(_parametros(y), comun::ErrorPy);
  Json z = genoma("ema", {12, 26});
  // Index 2 is one past the two parameters, and the next path points into an entry order this
  // genome does not have. Both raise an error instead of giving the empty result of a refused
  // move.
  EXPECT_THROW(_mover(z, Json::array({"p", 2}), 1.1), comun::ErrorPy);
  EXPECT_THROW(_mover(z, Json::array({"e", "k"}), 1.1), comun::ErrorPy);
  z.erase("tp");
  EXPECT_THROW(_mover(z, Json::array({"tp"}), 1.1), comun::ErrorPy);
}

// The error a loose genome gives names the first key missing in the order the
// listing and the move read them.
TEST(Parametros, TextoDelPrimerError) {
  // Takes the genome by value, so erasing keys leaves the shared x whole for the other cases.
  auto sin = [](Json x, std::initializer_list<const char*> claves) {
    for (const char* k : claves) x.erase(k);
    return x;
  };
  const Json x = genoma("ema", {12, 26});
  Json filtro_sin_n = x;
  filtro_sin_n["filtros"] = Json::array({Json{{"t", "roc"}, {"sobre", true}}});
  // Removing several keys at once shows the reading order: "fam" comes before "p", "salida" before
  // "filtros", and "filtros" before "stop" and "barras". For _mover the position in "p" is looked
  // up before "fam", which is why index 2 gives an IndexError even with "fam" gone.
  struct Caso {
    std::function<void()> llamada;
    const char* error;
  } casos[] = {
      {[&] { _parametros(sin(x, {"fam", "p"})); }, "KeyError: 'fam'"},
      {[&] { _parametros(sin(x, {"salida", "filtros"})); }, "KeyError: 'salida'"},
      {[&] { _parametros(sin(x, {"filtros", "stop", "barras"})); }, "KeyError: 'filtros'"},
      {[&] { _mover(sin(x, {"fam"}), Json::array({"p", 0}), 1.1); }, "KeyError: 'fam'"},
      {[&] { _mover(sin(x, {"fam"}), Json::array({"p", 2}), 1.1); }, "IndexError: list index out of range"},
      {[&] { _mover(x, Json::array({"e", "k"}), 1.1); }, "KeyError: 'entrada'"},
      {[&] { _mover(filtro_sin_n, Json::array({"f", 0, "n"}), 1.1); }, "KeyError: 'n'"},
      {[&] { _mover(filtro_sin_n, Json::array({"f", 1, "n"}), 1.1); }, "IndexError: list index out of range"},
  };
  for (const Caso& c : casos) {
    try {
      c.llamada();
      ADD_FAILURE() << c.error;
    } catch (const comun::ErrorPy& e) {
      EXPECT_EQ(comun::texto_error(e), c.error);
    }
  }
}

TEST(Mover, ValoresYSuClase) {
  // An integer that rounds back to itself takes one step in the factor's direction: 3 x 0.9 = 2.7
  // rounds to 3 and so becomes 2. For a level of -1 a factor of 1.1 would step up to 0, so it is
  // held at -1, while 0.8 steps down to -2. A real takes no such step: 4.0 x 1.0 stays 4.0.
  struct Caso {
    Json donde;
    Json antes;
    double factor;
    std::string despues;  // the moved value as JSON text (integer or real kind)
  } casos[] = {
      {{"barras"}, 3, 1.1, "4"},   // rounds back to 3: one step up
      {{"barras"}, 3, 0.9, "2"},
      {{"barras"}, 5, 0.9, "4"},   // 4.5 goes to the even 4
      {{"barras"}, 10, 1.25, "12"},
      {{"barras"}, 2, 0.8, "1"},
      {{"barras"}, 1, 0.8, "1"},   // never below 1
      {{"stop"}, 1.5, 1.1, "1.65"},
      {{"stop"}, 2.0, 0.9, "1.8"},
      {{"stop"}, 4.0, 1.0, "4.0"},
      {{"e", "vence"}, 5, 1.2, "6"},
      {{"e", "k"}, 0.35, 0.8, "0.28"},
      // A negative filter level stays negative, whatever the factor.
      {{"f", 0, "lim"}, -100, 0.8, "-80"},
      {{"f", 0, "lim"}, -100, 1.2, "-120"},
      {{"f", 0, "lim"}, -1, 1.1, "-1"},
      {{"f", 0, "lim"}, -1, 0.8, "-2"},
      {{"f", 0, "n"}, 14, 1.2, "17"},
  };
  for (const auto& k : casos) {
    Json x = genoma("ema", {12, 26});
    x["entrada"] = {{"tipo", "stop"}, {"k", 0.5}, {"vence", 5}};
    x["filtros"] = Json::array({Json{{"t", "cci_zona"}, {"n", 20}, {"lim", -50}, {"sobre", true}}});
    Json* lugar = &x[k.donde[0].get<std::string>()];
    // In a path "e" stands for the key "entrada" and "f" for "filtros", so the place to write has
    // to be looked up again for those two.
    if (k.donde[0] == "e") lugar = &x["entrada"][k.donde[1].get<std::string>()];
    if (k.donde[0] == "f") lugar = &x["filtros"][0][k.donde[2].get<std::string>()];
    *lugar = k.antes;
    // Taken after the starting value is written and before the move, so the last check proves that
    // _mover left its argument alone.
    const Json copia = x;
    auto y = _mover(x, k.donde, k.factor);
    ASSERT_TRUE(y) << comun::dumps(k.donde);
    // The expected genome differs from x in the moved value alone. Parsing that value from text
    // keeps its kind, so an integer that came back as a real would fail.
    Json esperado = x;
    (k.donde[0] == "e"   ? esperado["entrada"][k.donde[1].get<std::string>()]
     : k.donde[0] == "f" ? esperado["filtros"][0][k.donde[2].get<std::string>()]
                         : esperado[k.donde[0].get<std::string>()]) = comun::loads(k.despues);
    EXPECT_EQ(comun::dumps(*y), comun::dumps(esperado)) << comun::dumps(k.donde) << " x " << k.factor;
    EXPECT_EQ(comun::dumps(x), comun::dumps(copia));
  }
}

// Where mutar repairs periods that cross, as in ema [50, 52] becoming [62, 67], _mover refuses the
// move. For macd [12, 16] the factor 1.5 gives 18, which is not below 16, so nothing is returned.
TEST(Mover, ReglasDeLaSenal) {
  struct Caso {
    const char* fam;
    Json p;
    size_t i;
    double factor;
    Json despues;  // null: the move is refused
  } casos[] = {
      {"ema", {25, 30}, 0, 1.2, nullptr},        // 30 is not below 30
      {"ema", {12, 26}, 0, 1.2, {14, 26}},
      {"ema", {10, 250}, 1, 1.1, {10, 275}},     // the top 250 widened by half, as the editor allows
      {"ema", {10, 350}, 1, 1.1, nullptr},       // 385 is above 375
      {"ema", {5, 30}, 0, 0.8, nullptr},         // 4 is below 5
      {"macd", {12, 16}, 0, 1.5, nullptr},
      {"medias_triple", {10, 21, 61}, 1, 0.9, nullptr},  // 19 is below 21
      {"medias_triple", {18, 21, 61}, 0, 1.2, nullptr},  // 22 is not below 21
      {"medias_triple", {10, 30, 61}, 1, 1.2, {10, 36, 61}},
      {"boll", {20, 3.5}, 1, 1.2, {20, 4.2}},    // a real range: top 3.5 widened to 5.25
  };
  for (const auto& k : casos) {
    const Json x = genoma(k.fam, k.p);
    auto y = _mover(x, Json::array({"p", k.i}), k.factor);
    if (k.despues.is_null()) {
      EXPECT_FALSE(y) << k.fam << " " << comun::dumps(k.p);
    } else {
      ASSERT_TRUE(y) << k.fam << " " << comun::dumps(k.p);
      EXPECT_EQ(comun::dumps((*y)["p"]), comun::dumps(k.despues));
    }
    // Holds for refused moves as well: the argument keeps its parameters either way.
    EXPECT_EQ(comun::dumps(x["p"]), comun::dumps(k.p));
  }
  // A range whose top is 3 or below is not widened: 3 x 1.2 = 4 is refused.
  EXPECT_FALSE(_mover(genoma("fib_rebote", {20, 3}), Json::array({"p", 1}), 1.2));
}

}  // namespace
