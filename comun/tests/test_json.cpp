// JSON text as Python's json module writes and reads it (golden bytes from CPython).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "comun/comun.hpp"

using comun::Json;

namespace {
// Builds one value that exercises the writer's special cases. The keys are out of alphabetical
// order at both levels, so a writer that sorts or fails to sort gives different bytes.
Json muestra() {
  Json d = Json::object();
  d["zeta"] = 1;
  // The emoji lies above U+FFFF, so ASCII output needs a surrogate pair for it. 0x7F is escaped in
  // ASCII output but stays raw in UTF-8 output, and the slash is not escaped in either.
  d["añb"] = "ñ€😀\x7f\n\"\\/";
  d["lista"] = Json::array({1, 2.0, nullptr, true, Json::object()});
  d["vacía"] = Json::array();
  d["obj"] = Json::object();
  // The sign of a negative zero has to survive writing, and "b" goes in before "a" so that sorting
  // can be seen to reach nested maps.
  d["obj"]["b"] = -0.0;
  d["obj"]["a"] = NAN;
  return d;
}
}  // namespace

TEST(Dumps, PythonBytesInEveryMode) {
  Json d = muestra();
  EXPECT_EQ(comun::dumps(d),
            "{\"zeta\": 1, \"a\\u00f1b\": \"\\u00f1\\u20ac\\ud83d\\ude00\\u007f\\n\\\"\\\\/\", \"lista\": [1, 2.0, "
            "null, true, {}], \"vac\\u00eda\": [], \"obj\": {\"b\": -0.0, \"a\": NaN}}");
  EXPECT_EQ(comun::dumps_utf8(d),
            "{\"zeta\": 1, \"añb\": \"ñ€😀\x7f\\n\\\"\\\\/\", \"lista\": [1, 2.0, null, true, {}], \"vacía\": [], "
            "\"obj\": {\"b\": -0.0, \"a\": NaN}}");
  // With an indent, each level adds one space and the item separator ends its line without a
  // trailing space. Empty lists and maps stay closed on one line.
  comun::OpcionesJson sangria;
  sangria.indent = 1;
  sangria.ensure_ascii = false;
  EXPECT_EQ(comun::dumps(d, sangria),
            "{\n \"zeta\": 1,\n \"añb\": \"ñ€😀\x7f\\n\\\"\\\\/\",\n \"lista\": [\n  1,\n  2.0,\n  null,\n  true,\n  "
            "{}\n ],\n \"vacía\": [],\n \"obj\": {\n  \"b\": -0.0,\n  \"a\": NaN\n }\n}");
  comun::OpcionesJson ordenado;
  // Sorting applies to the outer keys and to those inside "obj", where "a" now comes before "b".
  // Lists keep their order.
  ordenado.sort_keys = true;
  EXPECT_EQ(comun::dumps(d, ordenado),
            "{\"a\\u00f1b\": \"\\u00f1\\u20ac\\ud83d\\ude00\\u007f\\n\\\"\\\\/\", \"lista\": [1, 2.0, null, true, "
            "{}], \"obj\": {\"a\": NaN, \"b\": -0.0}, \"vac\\u00eda\": [], \"zeta\": 1}");
  comun::OpcionesJson web;
  // The option covers infinities as well as NaN, for readers that accept strict JSON; finite
  // numbers are written as before.
  web.nan_como_null = true;
  EXPECT_EQ(comun::dumps(Json::array({NAN, INFINITY, 1.5}), web), "[null, null, 1.5]");
  comun::OpcionesJson compacto;
  // Both separators are replaced, so the default spaces after the comma and the colon disappear
  // and the text comes back byte for byte.
  compacto.sep_item = ",";
  compacto.sep_clave = ":";
  EXPECT_EQ(comun::dumps(Json::parse(R"({"a":[1,2]})"), compacto), R"({"a":[1,2]})");
}

TEST(Dumps, InvalidUtf8IsAnError) {
  // The byte 0xFF cannot occur in UTF-8, so the writer has to refuse the text instead of emitting
  // broken output.
  EXPECT_THROW(comun::dumps(Json(std::string("\xff"))), comun::ErrorPy);
}

TEST(Loads, KeepsOrderKindsAndSpecialNumbers) {
  // "b" appears twice: the later value 3 wins but stays in the first position, as in a Python
  // dict.
  Json v = comun::loads(R"({"b": 2, "a": 2.0, "n": NaN, "i": Infinity, "m": -Infinity, "b": 3})");
  EXPECT_EQ(comun::dumps(v), R"({"b": 3, "a": 2.0, "n": NaN, "i": Infinity, "m": -Infinity})");
  // 3 and 2.0 must remain different kinds, because they are written differently again.
  EXPECT_TRUE(v["b"].is_number_integer());
  EXPECT_TRUE(v["a"].is_number_float());
  EXPECT_EQ(comun::loads("\"\\ud83d\\ude00\\u00f1\"").get<std::string>(), "😀ñ");
  // 1e2 becomes a float because of its exponent, hence 100.0. The last number is above the signed
  // 64-bit maximum but fits in an unsigned one, so it stays an integer with all its digits.
  EXPECT_EQ(comun::loads(" [1e2, -0.0, 12345678901234567890] ").dump(), "[100.0,-0.0,12345678901234567890]");
}

// Large maps are built in one pass; order, kinds and repeated keys behave as
// in a small one, on both sides of the size where repeats are found by index.
TEST(Loads, LargeMapsKeepOrderKindsAndRepeats) {
  std::string grande = "{";
  for (int i = 0; i < 50000; ++i) {
    const std::string id = "G" + std::to_string(100000 - i);  // not in sorted order
    // Spacing and number forms match what dumps writes, so the round trip below can compare bytes.
    // For i = 1 the entry is "G99999": {"examen": {"aprobado": true, "n": 1, "p": 1.5}, "lista":
    // [1, 2.0]}.
    grande += (i ? ", \"" : "\"") + id + "\": {\"examen\": {\"aprobado\": " + (i % 2 ? "true" : "false") +
              ", \"n\": " + std::to_string(i) + ", \"p\": " + std::to_string(i) + ".5}, \"lista\": [1, 2.0]}";
  }
  grande += "}";
  const Json v = comun::loads(grande);
  EXPECT_EQ(v.size(), 50000u);
  EXPECT_EQ(comun::dumps(v), grande);
  EXPECT_EQ(v.begin().key(), "G100000");
  EXPECT_TRUE(v["G99999"]["examen"]["n"].is_number_integer());
  EXPECT_TRUE(v["G99999"]["lista"][1].is_number_float());

  // Writes a map with keys k0 to k(n-1), each holding its own number, and appends the repeated
  // keys after them. With n = 3 and the repeat {0, 7} it ends in "k2": 2, "k0": 7.
  auto mapa = [](int n, const std::vector<std::pair<int, int>>& repes) {
    std::string t = "{";
    for (int i = 0; i < n; ++i) t += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": " + std::to_string(i);
    for (auto [k, valor] : repes) t += ", \"k" + std::to_string(k) + "\": " + std::to_string(valor);
    return t + "}";
  };
  // {members, repeats (key, new value)}: the repeated key keeps its first place.
  struct Caso {
    int n;
    std::vector<std::pair<int, int>> repes;
  };
  // Counting the repeats, the texts hold 4, 16, 18 and 43 members. The last case repeats k3 twice,
  // so 9 has to replace both 3 and 7.
  for (const Caso& c : std::vector<Caso>{{3, {{0, 7}}}, {15, {{14, 7}}}, {16, {{0, 7}, {15, 8}}},
                                         {40, {{3, 7}, {30, 8}, {3, 9}}}}) {
    std::map<int, int> ultimo;
    // Later repeats overwrite earlier ones here, which gives the value the reader should keep.
    for (auto [k, valor] : c.repes) ultimo[k] = valor;
    std::string esperado = "{";
    // The expected text lists every key once, at its first position, with its last value where it
    // was repeated.
    for (int i = 0; i < c.n; ++i)
      esperado += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": " +
                  std::to_string(ultimo.count(i) ? ultimo[i] : i);
    EXPECT_EQ(comun::dumps(comun::loads(mapa(c.n, c.repes))), esperado + "}") << c.n;
  }
}

TEST(Loads, RejectsWhatPythonRejects) {
  // Among these are a byte-order mark, text after the value, a trailing comma, a leading zero, a
  // raw tab inside a string, invalid UTF-8 and a special number followed by a letter.
  for (const char* malo : {"\xEF\xBB\xBF{}", "{} x", "{\"a\": 1,}", "[1, 2", "", "nul", "{'a': 1}", "01",
                           "\"\xff\"", "\"a\tb\"", "[.5]", "-", "NaNx"}) {
    EXPECT_THROW(comun::loads(malo), comun::ErrorPy) << malo;
  }
  // Deep nesting has to end in an ordinary error; a reader that recursed once per bracket without
  // a limit could exhaust the stack.
  EXPECT_THROW(comun::loads(std::string(100000, '[')), comun::ErrorPy);
}

TEST(Archivos, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
  // The process id keeps test programs that run at the same time out of each other's folder.
  auto carpeta = std::filesystem::temp_directory_path() / ("comun-" + std::to_string(::getpid()));
  std::filesystem::create_directories(carpeta);
  auto ruta = carpeta / "a.json";
  comun::escribir_atomico(ruta, "{\"x\": 1}");
  // The second text is shorter than the first, so an overwrite in place without truncation would
  // leave old bytes at the end.
  comun::escribir_atomico(ruta, "[]");
  EXPECT_EQ(*comun::leer_texto(ruta), "[]");
  // One entry means that a.json is there and both writes took their temporary files away.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(carpeta), std::filesystem::directory_iterator()), 1);
  // A folder that does not exist: the error reaches the caller.
  EXPECT_THROW(comun::escribir_atomico(carpeta / "no" / "b.json", "x"), std::system_error);

  // Defaults: missing vs unreadable.
  EXPECT_EQ(comun::leer_json_o(carpeta / "falta.json", Json::object()), Json::object());
  comun::escribir_atomico(carpeta / "roto.json", "{\"a\": ");
  // The lenient reader gives the default for a broken file as well as for a missing one.
  EXPECT_EQ(comun::leer_json_o(carpeta / "roto.json", Json::array()), Json::array());
  // The strict reader gives the default when the file is missing but throws when it exists and
  // cannot be parsed, so damaged data is not mistaken for no data.
  EXPECT_EQ(comun::leer_json_estricto(carpeta / "falta.json", Json(5)), Json(5));
  EXPECT_THROW(comun::leer_json_estricto(carpeta / "roto.json", Json(5)), comun::ErrorPy);

  // JSON lines: a cut last line gets its newline before the next record.
  auto lineas = carpeta / "l.jsonl";
  comun::escribir_atomico(lineas, "{\"a\": 1}\n{\"cor");
  comun::anexar_linea(lineas, "{\"b\": 2}");
  comun::anexar_linea(lineas, "{\"c\": 3}");
  // The cut record keeps a line of its own, so it cannot spoil the next one. The second append
  // finds a newline already at the end and adds no blank line.
  EXPECT_EQ(*comun::leer_texto(lineas), "{\"a\": 1}\n{\"cor\n{\"b\": 2}\n{\"c\": 3}\n");
  std::filesystem::remove_all(carpeta);
}
