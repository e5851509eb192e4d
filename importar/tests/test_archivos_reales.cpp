// Files of candles as third parties write them, typed here after the layouts
// those programs publish: dates month first, UTF-16 text, decimal commas,
// files without a header, times as HHMMSS, years the program cannot hold.
#include <gtest/gtest.h>

#include <date/date.h>

#include <functional>
#include <string>

#include "importar/importar.hpp"
#include "pruebas/pruebas.hpp"
#include "pruebas/utf16.hpp"
#include "rutas/rutas.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int64_t FEB_4_2019 = 1549238400;  // 2019-02-04 00:00 UTC

std::string fmt(const char* forma, int64_t t) {
  return date::format(forma, date::sys_seconds(std::chrono::seconds(t)));
}

// The header line and one line per candle time, each ending in `fin`.
std::string lineas(const std::string& cabecera, const std::vector<int64_t>& tiempos,
                   const std::function<std::string(int64_t)>& fila, const char* fin = "\n") {
  std::string s = cabecera.empty() ? "" : cabecera + fin;
  for (int64_t t : tiempos) s += fila(t) + fin;
  return s;
}

// Every minute of the days [desde, desde + dias).
std::vector<int64_t> minutos(int64_t desde, int dias) {
  std::vector<int64_t> t;
  for (int64_t x = desde; x < desde + dias * 86400; x += 60) t.push_back(x);
  return t;
}

std::string primera_linea(const fs::path& p) {
  const std::string s = pruebas::leer(p);
  return s.substr(0, s.find('\n'));
}

}  // namespace

// A chart export of 4 and 5 February 2019 written month first: every day is
// below 13, so each date also reads day first, as 2 April and 2 May.
TEST(ImportarReales, MonthFirstDatesAreReadMonthFirstWhenOnlyThatGivesASeries) {
  pruebas::DatosTemporales datos;
  const auto us = [](int64_t t) { return fmt("%m/%d/%Y,%H:%M", t) + ",1.14550,1.14560,1.14540,1.14555,120"; };
  const std::string texto = lineas("Date,Time,Open,High,Low,Close,Volume", minutos(FEB_4_2019, 2), us);
  importar::Resultado r = importar::importar(texto, "forex", "EURUSD", "1m");
  ASSERT_TRUE(r.ok) << r.texto;
  EXPECT_EQ(r.texto,
            "EURUSD importado: 2.880 velas de 1m del 2019-02-04 al 2019-02-05 (fechas leídas como mes/día/año).");
  EXPECT_EQ(primera_linea(rutas::MINUTOS() / "forex_EURUSD_1m.csv"), "1549238400,1.1455,1.1456,1.1454,1.14555,120.0");

  // The same days written day first stay day first, and say nothing.
  const auto eu = [](int64_t t) { return fmt("%d/%m/%Y,%H:%M", t) + ",1.14550,1.14560,1.14540,1.14555,120"; };
  r = importar::importar(lineas("Date,Time,Open,High,Low,Close,Volume", minutos(FEB_4_2019, 2), eu), "forex",
                         "EURUSD", "1m");
  EXPECT_EQ(r.texto, "EURUSD importado: 2.880 velas de 1m del 2019-02-04 al 2019-02-05.");
  EXPECT_EQ(primera_linea(rutas::MINUTOS() / "forex_EURUSD_1m.csv"), "1549238400,1.1455,1.1456,1.1454,1.14555,120.0");
}

TEST(ImportarReales, DatesThatGiveNoSeriesEitherWayAreRefusedAsAmbiguous) {
  pruebas::DatosTemporales datos;
  // 10 to 12 January and 1 and 2 February, month first: three weeks apart,
  // and read day first October, November, December, then January, February.
  std::vector<int64_t> t = minutos(FEB_4_2019 - 25 * 86400, 3);
  for (int64_t x : minutos(FEB_4_2019 - 3 * 86400, 2)) t.push_back(x);
  const std::string texto =
      lineas("Date,Open,High,Low,Close", t, [](int64_t x) { return fmt("%m/%d/%Y %H:%M", x) + ",1,1,1,1"; });
  const importar::Resultado r = importar::importar(texto, "forex", "EURUSD", "1m");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.texto,
            "Las fechas valen como día/mes/año y como mes/día/año, y ninguna de las dos lecturas da una serie "
            "ordenada de velas de 1m: guarda las fechas como año-mes-día (2024-01-31).");
  EXPECT_TRUE(fs::is_empty(rutas::MINUTOS()));
}

TEST(ImportarReales, YearsTheEngineCannotReadRefuseTheFile) {
  pruebas::DatosTemporales datos;
  const auto dia = [](int64_t t) { return fmt("%Y-%m-%d", t) + ",10,11,9,10.5,1000"; };
  std::vector<int64_t> t;
  for (int i = 0; i < 400; ++i) t.push_back(-2209161600 + i * 86400LL);  // from 1899-12-30
  importar::Resultado r = importar::importar(lineas("Date,Open,High,Low,Close,Volume", t, dia), "accion", "OLD", "1d");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.texto, "El archivo tiene velas de 1899-12-30, fuera de los años 1900 a 2149 que el programa lee.");
  for (int64_t& x : t) x += 250LL * 365 * 86400;  // 2149 into 2150
  r = importar::importar(lineas("Date,Open,High,Low,Close,Volume", t, dia), "accion", "OLD", "1d");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.texto.starts_with("El archivo tiene velas de 2150-")) << r.texto;
  EXPECT_TRUE(fs::is_empty(rutas::MERCADOS()));
}

namespace {

std::vector<int64_t> horas(int64_t desde, int n) {
  std::vector<int64_t> t;
  for (int i = 0; i < n; ++i) t.push_back(desde + i * 3600LL);
  return t;
}

struct Real {
  const char* caso;
  std::string texto;
  std::string primera;  // the first line of the candle file
};

}  // namespace

// Layouts that were refused, each with its first candle as it must be read.
TEST(ImportarReales, Utf16DecimalCommasAndHhmmssTimesAreRead) {
  pruebas::DatosTemporales datos;
  const std::vector<int64_t> t = horas(FEB_4_2019, 400);
  // A terminal's "Export bars": tab-separated, CR LF, saved as UTF-16.
  const std::string barras = lineas(
      "<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>\t<SPREAD>", t,
      [](int64_t x) { return fmt("%Y.%m.%d\t%H:%M:%S", x) + "\t1.14550\t1.14560\t1.14540\t1.14555\t120\t0\t2"; },
      "\r\n");
  // A spreadsheet in Spanish: ";" between fields, a decimal comma, points
  // between thousands.
  const std::string hoja = lineas("Fecha;Apertura;Máximo;Mínimo;Cierre;Volumen", t, [](int64_t x) {
    return fmt("%d/%m/%Y %H:%M", x) + ";15.234,5;15.240,25;15.230;15.236,75;1.200";
  });
  // Date and time in digits, as the bars of several brokers' and data sites'
  // exports come.
  const std::string digitos = lineas("<TICKER>,<PER>,<DATE>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>,<VOL>", t,
                                     [](int64_t x) { return "EURUSD,60," + fmt("%Y%m%d,%H%M%S", x) + ",1.1455,1.1456,1.1454,1.14555,120"; });
  const std::string ok = "1549238400,1.1455,1.1456,1.1454,1.14555,120.0";
  const std::vector<Real> casos = {
      {"UTF-16 LE", pruebas::utf16(barras, false), ok},
      {"UTF-16 BE", pruebas::utf16(barras, true), ok},
      {"decimal comma", hoja, "1549238400,15234.5,15240.25,15230.0,15236.75,1200.0"},
      {"HHMMSS", digitos, ok},
  };
  for (const Real& c : casos) {
    SCOPED_TRACE(c.caso);
    const importar::Resultado r = importar::importar(c.texto, "forex", "EURUSD", "1h");
    ASSERT_TRUE(r.ok) << r.texto;
    EXPECT_EQ(r.texto, "EURUSD importado: 400 velas de 1h del 2019-02-04 al 2019-02-20.");
    EXPECT_EQ(primera_linea(rutas::MERCADOS() / "forex_EURUSD.csv"), c.primera);
  }
  // The UTF-16 file gives the very bytes of the same file in UTF-8.
  ASSERT_TRUE(importar::importar(pruebas::utf16(barras, false), "forex", "A", "1h").ok);
  ASSERT_TRUE(importar::importar(barras, "forex", "B", "1h").ok);
  EXPECT_EQ(pruebas::leer(rutas::MERCADOS() / "forex_A.csv"), pruebas::leer(rutas::MERCADOS() / "forex_B.csv"));
}

TEST(ImportarReales, FilesWithoutAHeaderAreToldSo) {
  pruebas::DatosTemporales datos;
  const std::vector<int64_t> t = horas(FEB_4_2019, 400);
  const std::string historial = lineas("", t, [](int64_t x) {
    return fmt("%Y.%m.%d,%H:%M", x) + ",1.14550,1.14560,1.14540,1.14555,120";
  });
  const std::string ascii = lineas("", t, [](int64_t x) {
    return fmt("%Y%m%d %H%M%S", x) + ";1.145500;1.145600;1.145400;1.145550;0";
  });
  for (const std::string& texto : {historial, ascii}) {
    const importar::Resultado r = importar::importar(texto, "forex", "EURUSD", "1h");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.texto.starts_with("El archivo no tiene fila de cabecera: ")) << r.texto;
    EXPECT_NE(r.texto.find("date, time, open, high, low, close, volume"), std::string::npos);
  }
  EXPECT_TRUE(fs::is_empty(rutas::MERCADOS()));
}

namespace {

constexpr int64_t FEB_1_2023 = 1675209600;  // 2023-02-01 00:00 UTC (a Wednesday)
constexpr int64_t ENE_13_2024 = 1705104000;  // 2024-01-13 00:00 UTC

// Every step of `paso` seconds in [desde, hasta).
std::vector<int64_t> cada(int64_t desde, int64_t hasta, int64_t paso) {
  std::vector<int64_t> t;
  for (int64_t x = desde; x < hasta; x += paso) t.push_back(x);
  return t;
}

struct Fechado {
  const char* caso;
  std::string texto;
  const char* velas;
  const char* zona;
  std::string respuesta;
  std::string primera;  // the first line of the candle file; "" when refused
};

std::string fila_us(int64_t t) { return fmt("%m/%d/%Y,%H:%M", t) + ",1.14550,1.14560,1.14540,1.14555,120"; }

}  // namespace

// Dates with the year last are read both ways on every row: the reading that
// reads rows the other cannot (a day past 12 where the other wants the month)
// holds, and says so when it is not the file's own; a file written both ways
// at once is refused, never written.
TEST(ImportarReales, EachRowWeighsBothReadingsOfDatesWithTheYearLast) {
  // A US session (09:30 to 16:00 New York) of 1 to 14 February 2023, month
  // first: read day first, the 13th and 14th (a fifth of the rows) were dropped
  // and the rest dated from January to December.
  std::vector<int64_t> sesion;
  for (int64_t dia = FEB_1_2023; dia < FEB_1_2023 + 14 * 86400; dia += 86400) {
    const unsigned semana = date::weekday(date::sys_days(date::days(dia / 86400))).iso_encoding();
    if (semana > 5) continue;
    for (int64_t x : cada(dia + 9 * 3600 + 1800, dia + 16 * 3600, 60)) sesion.push_back(x);
  }
  const std::string cabecera = "Date,Time,Open,High,Low,Close,Volume";
  // 30 January to 12 February at 5 minutes, month first: across a month end.
  const std::string fin_de_mes = lineas(cabecera, cada(FEB_1_2023 - 2 * 86400, FEB_1_2023 + 12 * 86400, 300), fila_us);
  // Every hour of February 2023, month first: before, a share of unreadable
  // dates over a fifth refused it.
  const std::string febrero = lineas(cabecera, cada(FEB_1_2023, FEB_1_2023 + 28 * 86400, 3600), fila_us);
  // 13 to 31 January 2024 day first with "-": not shaped like 31/01/2024, so
  // month first by the shape alone.
  const std::string guiones = lineas(cabecera, cada(ENE_13_2024, ENE_13_2024 + 19 * 86400, 3600), [](int64_t t) {
    return fmt("%d-%m-%Y,%H:%M", t) + ",1.14550,1.14560,1.14540,1.14555,120";
  });
  // Two exports pasted together: 13 to 31 January day first, 1 to 16 February
  // month first. Read day first, the days of February up to the 12th would
  // land in other months.
  std::string juntos = lineas(cabecera, cada(ENE_13_2024, ENE_13_2024 + 19 * 86400, 3600), [](int64_t t) {
    return fmt("%d/%m/%Y,%H:%M", t) + ",1.14550,1.14560,1.14540,1.14555,120";
  });
  juntos += lineas("", cada(ENE_13_2024 + 19 * 86400, ENE_13_2024 + 35 * 86400, 3600), fila_us);
  const std::string ambiguas =
      "Las fechas valen como día/mes/año y como mes/día/año, y ninguna de las dos lecturas da una serie ordenada de "
      "velas de 1h: guarda las fechas como año-mes-día (2024-01-31).";
  const std::vector<Fechado> casos = {
      {"US session, 1 to 14 February", lineas(cabecera, sesion, fila_us), "1m", "America/New_York",
       "EURUSD importado: 3.900 velas de 1m del 2023-02-01 al 2023-02-14 (fechas leídas como mes/día/año).",
       "1675261800,1.1455,1.1456,1.1454,1.14555,120.0"},
      {"across a month end", fin_de_mes, "5m", "UTC",
       "EURUSD importado: 4.032 velas de 5m del 2023-01-30 al 2023-02-12 (fechas leídas como mes/día/año).",
       "1675036800,1.1455,1.1456,1.1454,1.14555,120.0"},
      {"days up to 28", febrero, "1h", "UTC",
       "EURUSD importado: 672 velas de 1h del 2023-02-01 al 2023-02-28 (fechas leídas como mes/día/año).",
       "1675209600,1.1455,1.1456,1.1454,1.14555,120.0"},
      {"day first with dashes", guiones, "1h", "UTC",
       "EURUSD importado: 456 velas de 1h del 2024-01-13 al 2024-01-31 (fechas leídas como día/mes/año).",
       "1705104000,1.1455,1.1456,1.1454,1.14555,120.0"},
      {"both ways in one file", juntos, "1h", "UTC", ambiguas, ""},
  };
  for (const Fechado& c : casos) {
    SCOPED_TRACE(c.caso);
    pruebas::DatosTemporales datos;
    const importar::Resultado r = importar::importar(c.texto, "forex", "EURUSD", c.velas, c.zona);
    EXPECT_EQ(r.ok, !c.primera.empty());
    EXPECT_EQ(r.texto, c.respuesta);
    const fs::path carpeta = std::string(c.velas) == "1h" ? rutas::MERCADOS() : rutas::MINUTOS();
    if (c.primera.empty()) {
      EXPECT_TRUE(fs::is_empty(carpeta));
    } else {
      const std::string archivo = std::string("forex_EURUSD") + (std::string(c.velas) == "1h" ? "" : "_" + std::string(c.velas)) + ".csv";
      EXPECT_EQ(primera_linea(carpeta / archivo), c.primera);
    }
  }
}

// More layouts that exporters write, each with its first candle as it must be read.
TEST(ImportarReales, Cp1252QuotedDecimalCommasNumericTimesAndUtf16WithoutMark) {
  const std::vector<int64_t> t = horas(FEB_4_2019, 400);
  // A spreadsheet saved in Windows-1252 with the headers the import suggests:
  // "á" and "í" are the single bytes E1 and ED.
  const std::string hoja = lineas("Fecha;Apertura;M\xE1ximo;M\xEDnimo;Cierre;Volumen", t, [](int64_t x) {
    return fmt("%d/%m/%Y %H:%M", x) + ";1,14550;1,14560;1,14540;1,14555;120";
  });
  // Comma-separated, so the decimal commas come quoted.
  const std::string comillas = lineas("Date,Open,High,Low,Close,Volume", t, [](int64_t x) {
    return fmt("%Y-%m-%d %H:%M", x) + ",\"1,14550\",\"1,14560\",\"1,14540\",\"1,14555\",120";
  });
  // The time as a number once a spreadsheet took its leading zero: HHMM
  // (2200, 930, 0) and HHMMSS (93000).
  const auto numero = [](int64_t x, int64_t escala) {
    const int64_t s = x % 86400;
    const int64_t v = escala == 100 ? s / 3600 * 100 + s / 60 % 60 : s / 3600 * 10000 + s / 60 % 60 * 100 + s % 60;
    return fmt("%Y.%m.%d", x) + "," + std::to_string(v) + ",1.14550,1.14560,1.14540,1.14555,120";
  };
  const std::string hhmm = lineas("<DATE>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>,<TICKVOL>", t,
                                  [&](int64_t x) { return numero(x, 100); });
  const std::string hhmmss = lineas("<DATE>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>,<TICKVOL>", t,
                                    [&](int64_t x) { return numero(x, 10000); });
  // A terminal's export in UTF-16 little-endian, saved without its mark.
  const std::string barras = lineas("<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>", t, [](int64_t x) {
    return fmt("%Y.%m.%d\t%H:%M:%S", x) + "\t1.14550\t1.14560\t1.14540\t1.14555\t120";
  }, "\r\n");
  const std::string ok = "1549238400,1.1455,1.1456,1.1454,1.14555,120.0";
  const std::vector<Real> casos = {
      {"Windows-1252", hoja, ok},
      {"quoted decimal commas", comillas, ok},
      {"HHMM as a number", hhmm, ok},
      {"HHMMSS as a number", hhmmss, ok},
      {"UTF-16 LE without a mark", pruebas::utf16(barras, false).substr(2), ok},
      {"UTF-16 BE without a mark", pruebas::utf16(barras, true).substr(2), ok},
  };
  for (const Real& c : casos) {
    SCOPED_TRACE(c.caso);
    pruebas::DatosTemporales datos;
    const importar::Resultado r = importar::importar(c.texto, "forex", "EURUSD", "1h");
    ASSERT_TRUE(r.ok) << r.texto;
    EXPECT_EQ(r.texto, "EURUSD importado: 400 velas de 1h del 2019-02-04 al 2019-02-20.");
    EXPECT_EQ(primera_linea(rutas::MERCADOS() / "forex_EURUSD.csv"), c.primera);
  }
}

// The rows left out (a time that cannot be read, a price that is no number)
// are counted in the reply, which shows the first of them.
TEST(ImportarReales, TheReplySaysWhichRowsWereLeftOut) {
  pruebas::DatosTemporales datos;
  // Candles stamped with their end, 01:00 to 24:00: the 24:00 rows have no time of day.
  const std::vector<int64_t> t = horas(FEB_4_2019, 480);
  const std::string fin = lineas("Date,Time,Open,High,Low,Close", t, [](int64_t x) {
    const int64_t cierre = x + 3600;
    const bool medianoche = cierre % 86400 == 0;
    return fmt("%Y-%m-%d", medianoche ? x : cierre) + "," + (medianoche ? std::string("24:00") : fmt("%H:%M", cierre)) +
           ",1.1455,1.1456,1.1454,1.14555";
  });
  importar::Resultado r = importar::importar(fin, "forex", "EURUSD", "1h");
  ASSERT_TRUE(r.ok) << r.texto;
  EXPECT_EQ(r.texto,
            "EURUSD importado: 460 velas de 1h del 2019-02-04 al 2019-02-23. Quedan fuera 20 filas sin fecha, hora o "
            "precios válidos; la primera es la línea 25: «2019-02-04,24:00,1.1455,1.1456,1.1454,1.14555».");
  // One price that is no number.
  std::string uno = lineas("Date,Open,High,Low,Close", t, [](int64_t x) { return fmt("%Y-%m-%d %H:%M", x) + ",1,1,1,1"; });
  uno.replace(uno.find(",1,1,1,1\n2019-02-04 03:00"), 8, ",1,1,x,1");
  r = importar::importar(uno, "forex", "EURUSD", "1h");
  EXPECT_EQ(r.texto, "EURUSD importado: 479 velas de 1h del 2019-02-04 al 2019-02-23. Queda fuera 1 fila sin fecha, "
                     "hora o precios válidos; es la línea 4: «2019-02-04 02:00,1,1,x,1».");
}
