// Numbers as Python shows, rounds and converts them (golden values from CPython).
#include <gtest/gtest.h>

#include <cmath>

#include "comun/comun.hpp"
#include "comun/enteros.hpp"

using comun::Json;

// Plain notation holds from 0.0001 up to below 1e16; outside that range the exponent form is used,
// with at least two exponent digits. Whole numbers in plain form keep ".0", which marks them as
// floats.
TEST(PyRepr, ShortestRoundTripInPythonForm) {
  const std::vector<std::pair<double, const char*>> casos = {
      {1e15, "1000000000000000.0"}, {1e16, "1e+16"}, {1.5e16, "1.5e+16"}, {1e-05, "1e-05"},
      {0.0001, "0.0001"}, {0.1 + 0.2, "0.30000000000000004"}, {-0.0, "-0.0"}, {5.0, "5.0"},
      {123456789012345678.0, "1.2345678901234568e+17"}, {1e-7, "1e-07"}, {2.5e-5, "2.5e-05"},
      {1.0 / 3, "0.3333333333333333"}, {1e22, "1e+22"}, {-1.5e-10, "-1.5e-10"}, {100.0, "100.0"},
      {0.00012345, "0.00012345"}, {10000.0, "10000.0"}};
  for (const auto& [x, esperado] : casos) EXPECT_EQ(comun::py_repr(x), esperado) << esperado;
  EXPECT_EQ(comun::py_repr(NAN), "nan");
  EXPECT_EQ(comun::py_repr(-INFINITY), "-inf");
}

TEST(PyRound, ExactBinaryValueTiesToEven) {
  // The stored binary value decides: 2.675 is held slightly below its decimal form and gives 2.67.
  // 0.125 and 5.25 are held exactly, so they are real ties and go to the even digit, 0.12 and 5.2.
  struct Caso {
    double x;
    int n;
    double esperado;
  };
  const std::vector<Caso> casos = {{2.675, 2, 2.67}, {0.125, 2, 0.12}, {5.25, 1, 5.2}, {-0.04, 1, -0.0},
                                   {2.5, 0, 2.0},    {1.005, 2, 1.0},  {0.5, 0, 0.0},  {-2.5, 0, -2.0}};
  for (const auto& c : casos) {
    double r = comun::py_round(c.x, c.n);
    EXPECT_EQ(r, c.esperado) << c.x << " " << c.n;
    // -0.0 == 0.0 is true, so the sign needs its own check; -0.04 to one place must give -0.0.
    EXPECT_EQ(std::signbit(r), std::signbit(c.esperado)) << c.x;
  }
  EXPECT_EQ(comun::py_round(2.5), 2.0);
  EXPECT_EQ(comun::py_round(3.5), 4.0);
  // np_round scales before it rounds: 159.37499999 becomes 15937.499999, then 15937, then 159.37.
  // This can differ from py_round, which works on the exact value.
  EXPECT_EQ(comun::np_round(159.37499999, 2), 159.37);
  EXPECT_EQ(comun::np_round(0.125, 2), 0.12);  // 12.5 -> 12 (ties to even on the scaled value)
}

TEST(PyStr, ValuesAsPythonPrintsThem) {
  EXPECT_EQ(comun::py_str(Json(nullptr)), "None");
  EXPECT_EQ(comun::py_str(Json(true)), "True");
  EXPECT_EQ(comun::py_str(Json(2)), "2");
  EXPECT_EQ(comun::py_str(Json(2.0)), "2.0");
  EXPECT_EQ(comun::py_str(Json("texto")), "texto");
  // Text inside a container is quoted as repr does it. Single quotes are the rule, and "it's"
  // switches to double quotes because it holds a single one. Text on its own, as above, gets no
  // quotes.
  EXPECT_EQ(comun::py_str(Json::parse(R"(["a", 1, 2.5, null, {"k": "it's"}])")),
            R"(['a', 1, 2.5, None, {'k': "it's"}])");
  // Non-printable characters beyond ASCII are escaped as Python's repr does;
  // accents, «» and emoji stay as they are.
  EXPECT_EQ(comun::py_str(Json::array({"a\u00a0b\u200b\U0001f600\u0085é«»\u2028\u0378\ue000\U0010ffff\x7f"
                                       "\u3000 \u00ad\ufeff\t'"})),
            "[\"a\\xa0b\\u200b\U0001f600\\x85é«»\\u2028\\u0378\\ue000\\U0010ffff\\x7f\\u3000 \\xad\\ufeff\\t'\"]");
  // Six significant digits with trailing zeros dropped. 1500000 has exponent 6, which reaches the
  // precision of 6 and so switches to the exponent form.
  EXPECT_EQ(comun::formato_g(78.60000000000001), "78.6");
  EXPECT_EQ(comun::formato_g(1500000.0), "1.5e+06");
  EXPECT_EQ(comun::formato_g(1.0), "1");
}

TEST(PyTruthy, FalsyValues) {
  for (const char* falso : {"null", "false", "0", "0.0", "\"\"", "[]", "{}"})
    EXPECT_FALSE(comun::py_truthy(comun::loads(falso))) << falso;
  // Non-empty text and containers count as true whatever they hold, so "0" and [0] are true. NaN
  // is true because it does not equal zero.
  for (const char* cierto : {"true", "1", "-0.5", "\"0\"", "[0]", "{\"a\": null}", "NaN"})
    EXPECT_TRUE(comun::py_truthy(comun::loads(cierto))) << cierto;
}

TEST(AInt64, SoloLoQueCabe) {
  const double inf = HUGE_VAL, nan = std::nan("");
  // One table drives both conversions. Each cuts the fraction toward zero; out of range, a_int64
  // gives no value while a_int64_acotado gives the nearer limit. NaN has no nearer limit, so both
  // give nothing.
  struct Caso {
    double x;
    std::optional<int64_t> exacto, acotado;  // a_int64; a_int64_acotado(x, -5, 10)
  } casos[] = {
      {3.7, 3, 3},
      {-3.7, -3, -3},
      {1e19, std::nullopt, 10},
      {-1e19, std::nullopt, -5},
      {9223372036854775808.0, std::nullopt, 10},  // 2^63: one past the largest
      {9223372036854774784.0, 9223372036854774784, 10},
      {-9223372036854775808.0, INT64_MIN, -5},
      {inf, std::nullopt, 10},
      {-inf, std::nullopt, -5},
      {nan, std::nullopt, std::nullopt},
  };
  for (const auto& c : casos) {
    // The table holds both edges of the range: 2^63 - 1024 is the largest double below 2^63 and
    // must convert, and -2^63 is itself a valid int64_t.
    EXPECT_EQ(comun::a_int64(c.x), c.exacto) << c.x;
    EXPECT_EQ(comun::a_int64_acotado(c.x, -5, 10), c.acotado) << c.x;
  }
  // INT64_MAX has no exact double and rounds up to 2^63, so a limit compared as a double and cast
  // back would overflow. The result must still be exactly INT64_MAX.
  EXPECT_EQ(comun::a_int64_acotado(1e300, INT64_MIN, INT64_MAX), INT64_MAX);
}

TEST(PyInt, ConversionsAndErrors) {
  EXPECT_EQ(comun::py_int(Json(3.7)), 3);
  EXPECT_EQ(comun::py_int(Json(-3.7)), -3);
  // Text may have white space around it and single underscores between digits.
  EXPECT_EQ(comun::py_int(Json(" 123 ")), 123);
  EXPECT_EQ(comun::py_int(Json("-1_000")), -1000);
  EXPECT_EQ(comun::py_int(Json(true)), 1);
  // Text must be a whole integer: "1.5" is refused although the number 3.7 is accepted and cut to
  // 3. Underscores may not lead or stand in pairs.
  for (const char* malo : {"abc", "", "1.5", "1__0", "_1", "12a"}) {
    try {
      comun::py_int(Json(malo));
      // Reached when no error was thrown; without it the test would pass although the text was
      // accepted.
      ADD_FAILURE() << malo;
    } catch (const comun::ErrorPy& e) {
      EXPECT_EQ(e.tipo(), "ValueError");
    }
  }
  try {
    // A wrong kind of value is a TypeError, unlike text with wrong contents, which is a
    // ValueError. texto_error puts the type before the message.
    comun::py_int(Json(nullptr));
    ADD_FAILURE();
  } catch (const comun::ErrorPy& e) {
    EXPECT_EQ(comun::texto_error(e),
              "TypeError: int() argument must be a string, a bytes-like object or a real number, not 'NoneType'");
  }
  // NaN and infinity have no integer value, so they throw instead of being cast, which would be
  // undefined behaviour in C++.
  EXPECT_THROW(comun::py_int(Json(NAN)), comun::ErrorPy);
  EXPECT_THROW(comun::py_int(Json(INFINITY)), comun::ErrorPy);
}

TEST(Campo, RequiredKeyOfAMap) {
  const Json m = comun::loads(R"({"a": 1, "b": null})");
  EXPECT_EQ(comun::campo(m, "a"), 1);
  // A key that is present with null is returned as null; it is not treated as missing.
  EXPECT_TRUE(comun::campo(m, "b").is_null());
  // A map without the key gives a KeyError, and anything that is not a map gives the TypeError
  // Python words for that kind. The texts are compared whole, so rewording one breaks this test.
  const std::pair<const char*, const char*> casos[] = {
      {R"({"a": 1})", "KeyError: 'stop'"},
      {"null", "TypeError: 'NoneType' object is not subscriptable"},
      {"[1]", "TypeError: list indices must be integers or slices, not str"},
      {"2.5", "TypeError: 'float' object is not subscriptable"},
      {"\"x\"", "TypeError: string indices must be integers, not 'str'"},
  };
  for (const auto& [x, texto] : casos) {
    try {
      comun::campo(comun::loads(x), "stop");
      ADD_FAILURE() << x;
    } catch (const comun::ErrorPy& e) {
      EXPECT_EQ(comun::texto_error(e), texto) << x;
    }
  }
}

TEST(PyFloat, TextToNumber) {
  EXPECT_EQ(comun::py_float(" 1.5 "), 1.5);
  EXPECT_EQ(comun::py_float("-2e3"), -2000.0);
  EXPECT_EQ(comun::py_float("1_000.5"), 1000.5);
  EXPECT_TRUE(std::isinf(comun::py_float("-Infinity")));
  EXPECT_TRUE(std::isnan(comun::py_float("nan")));
  // Hexadecimal is in the list because C's strtod would accept "0x10" while Python's float() does
  // not.
  for (const char* malo : {"", "abc", "0x10", "1.5.2", "--1", "1e"}) EXPECT_THROW(comun::py_float(malo), comun::ErrorPy) << malo;
}

TEST(Texto, CutsCountCodePoints) {
  // The five characters kept take 1 + 2 + 1 + 3 + 4 = 11 bytes, so a cut by bytes would split the
  // euro sign.
  EXPECT_EQ(comun::cortar("añb€😀z", 5), "añb€😀");
  EXPECT_EQ(comun::cortar("abc", 10), "abc");
  EXPECT_EQ(comun::cortar("ñññ", 0), "");
}

TEST(Texto, TrimsPythonWhiteSpace) {
  // White space of one, two and three bytes is mixed at both ends: U+00A0, tab and space before
  // the word; space, 0x1F and U+3000 after it.
  EXPECT_EQ(comun::sin_blancos("\xC2\xA0\t Close \x1F\xE3\x80\x80"), "Close");
  // The literal is split in two because "a" is a hexadecimal digit and would otherwise be read as
  // part of the escape before it.
  EXPECT_EQ(comun::sin_blancos("\xE2\x80\x8B" "a"), "\xE2\x80\x8B" "a");  // U+200B is no white space
  EXPECT_EQ(comun::sin_blancos(" \xE2\x80\xAF\xC2\x85"), "");
}

TEST(Texto, LowerCaseOfAsciiAndLatinCapitals) {
  // The multiplication sign U+00D7 lies among the Latin capitals, and adding 0x20 to it as to them
  // would give the division sign. It must stay as it is.
  EXPECT_EQ(comun::minusculas("Día ÁÉÍÓÚÑÜ × MACD ñ€😀"), "día áéíóúñü × macd ñ€😀");
}

TEST(Enteros, FloorDivisionAndModulo) {
  // C++ division cuts toward zero and would give -3 with remainder -1. Flooring gives -4 and 1,
  // and -4 * 2 + 1 is -7 again.
  EXPECT_EQ(comun::floor_div(-7, 2), -4);
  EXPECT_EQ(comun::floor_mod(-7, 2), 1);
  EXPECT_EQ(comun::floor_div(7, 2), 3);
  // The remainder takes the divisor's sign: 7 = -4 * -2 - 1.
  EXPECT_EQ(comun::floor_mod(7, -2), -1);
  EXPECT_EQ(comun::floor_div(-86400, 86400), -1);
  EXPECT_EQ(comun::floor_mod(-1, 86400), 86399);
}

TEST(Numericos, PercentileAndCorrelation) {
  // The position is 5% of the 4 steps between five values, 0.2, so the result lies a fifth of the
  // way from 1 to 2.
  EXPECT_DOUBLE_EQ(comun::percentil({1, 2, 3, 4, 5}, 5), 1.2);
  EXPECT_DOUBLE_EQ(comun::percentil({10, 0}, 50), 5.0);
  EXPECT_DOUBLE_EQ(comun::percentil({7}, 5), 7.0);
  EXPECT_NEAR(comun::correlacion({1, 2, 3}, {2, 4, 6}), 1.0, 1e-15);
  EXPECT_NEAR(comun::correlacion({1, 2, 3}, {3, 2, 1}), -1.0, 1e-15);
  // A constant series has no spread to divide by, so the correlation is undefined and comes back
  // as NaN.
  EXPECT_TRUE(std::isnan(comun::correlacion({1, 1, 1}, {1, 2, 3})));
  // Added one after another these come to 27.999999999999996.
  EXPECT_EQ(comun::suma_compensada({7.99, 7.43, 6.52, 6.06}), 28.0);
  EXPECT_EQ(comun::suma_compensada({}), 0.0);
}

TEST(Azar, SameSeedSameDrawsAndBounds) {
  // Two generators with one seed have to be called in step, since each draw moves the state on.
  // Both ends of randint are included, while random stops short of 1.
  comun::Azar a(42), b(42);
  for (int i = 0; i < 100; ++i) {
    double r = a.random();
    EXPECT_EQ(r, b.random());
    EXPECT_GE(r, 0.0);
    EXPECT_LT(r, 1.0);
    int64_t k = a.randint(-3, 3);
    EXPECT_EQ(k, b.randint(-3, 3));
    EXPECT_GE(k, -3);
    EXPECT_LE(k, 3);
  }
  std::vector<size_t> s = a.sample(10, 4);
  ASSERT_EQ(s.size(), 4u);
  // std::unique finds equal neighbours only, so the sample has to be sorted before it can show
  // that no index was drawn twice.
  std::sort(s.begin(), s.end());
  EXPECT_EQ(std::unique(s.begin(), s.end()), s.end());
  EXPECT_TRUE(a.sample(5, 0).empty());
  // Four distinct indices cannot come from three, so this throws instead of returning fewer.
  EXPECT_THROW(a.sample(3, 4), comun::ErrorPy);
  std::vector<int> v = {1, 2, 3};
  EXPECT_EQ(a.choice(std::vector<int>{9}), 9);
  EXPECT_THROW(a.choice(std::vector<int>{}), comun::ErrorPy);
}

// A choice over one element still consumes one draw, so later draws do not shift.
TEST(Azar, ChoiceOfOneConsumesADraw) {
  comun::Azar a(7), b(7);
  a.choice(std::vector<int>{5});
  // One raw draw on b balances the choice on a; if choice took a shortcut for one element, the
  // next numbers would differ.
  b.bits();
  EXPECT_EQ(a.random(), b.random());
}

// Bounded draws are unbiased: every value of a small range comes up about equally often.
TEST(Azar, BoundedDrawsAreEvenlySpread) {
  comun::Azar a(2026);
  std::vector<int> cuenta(3, 0);
  for (int i = 0; i < 30000; ++i) ++cuenta[static_cast<size_t>(a.randint(0, 2))];
  // Each value is expected 30000 / 3 = 10000 times with a standard deviation of about 82, so 400
  // is nearly five of them. The fixed seed makes the counts the same on every run.
  for (int c : cuenta) EXPECT_NEAR(c, 10000, 400);
  // Equal bounds are a valid range of one value; reversed bounds throw.
  EXPECT_EQ(a.randint(5, 5), 5);
  EXPECT_THROW(a.randint(3, 2), comun::ErrorPy);
}
