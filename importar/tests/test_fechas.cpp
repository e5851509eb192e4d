// The date scanners and text rules of the import.
#include <gtest/gtest.h>

#include "importar/fechas.hpp"
#include "importar/texto.hpp"

using importar::interno::leer_fecha;

namespace {

struct CasoFecha {
  const char* texto;
  bool dia_primero;
  int64_t segundos;  // -1: unreadable
  bool con_zona;
};

}  // namespace

TEST(ImportarFechas, FormsReadAndRefused) {
  const int64_t d = 1706659200;  // 2024-01-31 00:00
  const CasoFecha casos[] = {
      {"2024-01-31", false, d, false},
      {"2024.01.31 15:30", false, d + 55800, false},
      {"2024/1/31T15:30:05", true, d + 55805, false},
      {"  20240131 15:30:05.250 ", false, d + 55805, false},
      {"31/01/2024 15:30", true, d + 55800, false},
      {"01-31-2024 9:30", false, d + 34200, false},
      {"31.01.2024 00:00:00.000", true, d, false},
      {"2024-01-31T15:30:00Z", false, d + 55800, true},
      {"2024-01-31T15:30:00+01:00", false, d + 52200, true},
      {"2024-01-31 15:30:00 -0530", false, d + 55800 + 19800, true},
      {"2024-01-31T15:30+02", false, d + 48600, true},
      {"31/01/2024", false, -1, false},          // month 31 when read month first
      {"2024-02-30", false, -1, false},
      {"2024-01-31 24:00", false, -1, false},
      {"2024-01-31 15:60", false, -1, false},
      {"2024-01-31 15", false, -1, false},
      {"2024-01/31", false, -1, false},
      {"1704153600", false, -1, false},
      {"2024-01-31 15:30 UTC", false, d + 55800, true},
      {"31.01.2024 15:30:00.000 GMT+0100", true, d + 52200, true},
      {"2024-01-31 15:30 UTC+", false, -1, false},
      {"2024-01-31 15:30 EST", false, -1, false},
      {"2024-01-31 15:30:00.", false, -1, false},
      {"nan", false, -1, false},
      {"", false, -1, false},
  };
  for (const CasoFecha& c : casos) {
    SCOPED_TRACE(c.texto);
    const auto f = leer_fecha(c.texto, c.dia_primero);
    if (c.segundos < 0) {
      EXPECT_FALSE(f.has_value());
      continue;
    }
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->segundos, c.segundos);
    EXPECT_EQ(f->con_zona, c.con_zona);
  }
  EXPECT_TRUE(leer_fecha("2024-01-31 15:30:05.250", false)->fraccion);
  EXPECT_FALSE(leer_fecha("2024-01-31 15:30:05.000", false)->fraccion);
}

TEST(ImportarFechas, UnixAndDayMonthShapes) {
  using namespace importar::interno;
  for (const char* s : {"123456789", "1234567890123", "1704153600.5"}) EXPECT_TRUE(es_tiempo_unix(s)) << s;
  for (const char* s : {"12345678", "12345678901234", "1704153600.", "-1704153600", "1704153600e3", ""})
    EXPECT_FALSE(es_tiempo_unix(s)) << s;
  EXPECT_EQ(segundos_unix("1704153600999.9", true), 1704153600);
  EXPECT_EQ(segundos_unix("1704153600.9", false), 1704153600);
  for (const char* s : {"1/2/2024", "01.02.2024 10:00", "31/12/20245"}) EXPECT_TRUE(forma_dia_mes(s)) << s;
  for (const char* s : {"01-02-2024", "2024/01/02", "1/2/24", " 1/2/2024"}) EXPECT_FALSE(forma_dia_mes(s)) << s;
}

TEST(ImportarTexto, TrimmingAndSymbols) {
  using namespace importar::interno;
  EXPECT_EQ(sin_blancos("\xC2\xA0\t Close \x1F\xE3\x80\x80"), "Close");
  EXPECT_EQ(sin_blancos("\xE2\x80\x8B" "a"), "\xE2\x80\x8B" "a");  // U+200B is no white space
  EXPECT_EQ(simbolo_limpio("eur/usd"), "EURUSD");
  EXPECT_EQ(simbolo_limpio("///"), "");
  EXPECT_EQ(simbolo_limpio("\xEF\xAC\x81x \xC3\xA9-1.0"), "FIX-1.0");  // "ﬁ" -> "FI", "é" removed
}
