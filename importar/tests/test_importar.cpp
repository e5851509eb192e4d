// The CSV candle import over small CSV texts made here: the formats it reads,
// its refusals in the order of its checks, and the candle file it leaves.
#include <gtest/gtest.h>

#include <date/date.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "comun/comun.hpp"
#include "importar/importar.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int64_t HORA = 3600;
constexpr int64_t DIA = 86400;
constexpr int64_t ENE_2024 = 1704153600;  // 2024-01-02 00:00 UTC

std::string fmt(const char* forma, int64_t t) {
  return date::format(forma, date::sys_seconds(std::chrono::seconds(t)));
}
std::string iso(int64_t t) { return fmt("%Y-%m-%d %H:%M:%S", t); }

// A CSV text: the header and n rows, row i from fila(i).
std::string csv(const std::string& cabecera, int n, const std::function<std::string(int)>& fila) {
  std::string s = cabecera + "\n";
  for (int i = 0; i < n; ++i) s += fila(i) + "\n";
  return s;
}
// n rows "fecha,1.5,2.0,1.0,1.25,i" with the date text of hour i after `inicio`.
std::string horas(int n, const std::function<std::string(int64_t)>& fecha, int64_t inicio = ENE_2024,
                  char sep = ',') {
  const std::string s(1, sep);
  return csv("date" + s + "open" + s + "high" + s + "low" + s + "close" + s + "volume", n, [&](int i) {
    return fecha(inicio + i * HORA) + s + "1.5" + s + "2.0" + s + "1.0" + s + "1.25" + s + std::to_string(i);
  });
}

using Fila = std::vector<std::string>;
std::vector<Fila> filas_de(const fs::path& ruta) {
  std::vector<Fila> r;
  std::istringstream in(pruebas::leer(ruta));
  for (std::string linea; std::getline(in, linea);) {
    Fila f;
    std::istringstream campos(linea);
    for (std::string c; std::getline(campos, c, ',');) f.push_back(c);
    r.push_back(f);
  }
  return r;
}

fs::path horario(const std::string& nombre) { return rutas::MERCADOS() / nombre; }

struct Formato {
  const char* caso;
  std::string texto;
  const char* velas;
  const char* zona;
  int64_t primera;         // t of the first candle
  size_t cuantas;          // candles written
  const char* volumen;     // volume of the first candle
};

}  // namespace

TEST(ImportarFormatos, EachSourceShapeGivesItsCandles) {
  pruebas::DatosTemporales datos;
  const std::string mt5 = csv("<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>\t<SPREAD>", 400, [](int i) {
    const int64_t t = ENE_2024 + i * HORA;
    return fmt("%Y.%m.%d", t) + "\t" + fmt("%H:%M:%S", t) + "\t1.1\t1.2\t1.0\t1.15\t" + std::to_string(100 + i) +
           "\t0\t7";
  });
  const std::string gmt = csv("Gmt time,Open,High,Low,Close,Volume", 400, [](int i) {
    return fmt("%d.%m.%Y %H:%M:%S.000", ENE_2024 + i * HORA) + ",1.1,1.2,1.0,1.15,3.5";
  });
  const std::string yahoo = csv("Date,Open,High,Low,Close,Adj Close,Volume", 400, [](int i) {
    return fmt("%Y-%m-%d", ENE_2024 + i * DIA) + ",10,11,9,10.5,10.4,1000";
  });
  const auto unix = [](int64_t escala, int64_t primera) {
    return csv("time,open,high,low,close", 400, [=](int i) {
      const int64_t t = i == 0 ? primera : (ENE_2024 + i * HORA) * escala;
      return std::to_string(t) + ",1,1,1,1";
    });
  };
  const std::string espacios = csv(" Date ;  OPEN ; High;Low; Close ;Vol", 400, [](int i) {
    return iso(ENE_2024 + i * HORA) + ";1.5;2;1;1.25;9";
  });
  // Half-hours of 2 to 10 January written month first: every day is below 13.
  const std::string mes_dia = csv("Date,Open,High,Low,Close", 400, [](int i) {
    return fmt("%m/%d/%Y %H:%M", ENE_2024 + i * 1800) + ",1,1,1,1";
  });
  // As many "," as ";" in the sample: ";" wins.
  const std::string empate = csv("date;open;high;low;close;n,o,t,a,s,!", 400, [](int i) {
    return iso(ENE_2024 + i * HORA) + ";1;1;1;1;a,b,c,d,e,f";
  });
  const std::vector<Formato> casos = {
      {"MetaTrader history export, tick volume first", mt5, "1h", "UTC", ENE_2024, 400, "100.0"},
      {"Gmt time with milliseconds, day first", gmt, "1h", "UTC", ENE_2024, 400, "3.5"},
      {"Adj Close ignored", yahoo, "1d", "UTC", ENE_2024, 400, "1000.0"},
      {"UNIX seconds", unix(1, ENE_2024), "1h", "UTC", ENE_2024, 400, "0.0"},
      {"UNIX milliseconds", unix(1000, ENE_2024 * 1000), "1h", "UTC", ENE_2024, 400, "0.0"},
      {"UNIX times ignore the zone", unix(1, ENE_2024), "1h", "Asia/Tokyo", ENE_2024, 400, "0.0"},
      {"names trimmed and lower-cased", espacios, "1h", "UTC", ENE_2024, 400, "9.0"},
      {"byte-order mark", "\xEF\xBB\xBF" + horas(400, iso), "1h", "UTC", ENE_2024, 400, "0.0"},
      {"equal counts of separators", empate, "1h", "UTC", ENE_2024, 400, "0.0"},
      {"ISO with Z", horas(400, [](int64_t t) { return fmt("%Y-%m-%dT%H:%M:%SZ", t); }), "1h", "UTC", ENE_2024, 400,
       "0.0"},
      {"ISO with +01:00", horas(400, [](int64_t t) { return fmt("%Y-%m-%dT%H:%M:%S", t + HORA) + "+01:00"; }), "1h",
       "Europe/Madrid", ENE_2024, 400, "0.0"},
      {"ISO with -0500", horas(400, [](int64_t t) { return fmt("%Y-%m-%d %H:%M", t - 5 * HORA) + "-0500"; }), "1h",
       "UTC", ENE_2024, 400, "0.0"},
      {"local times of a zone", horas(400, [](int64_t t) { return iso(t + 9 * HORA); }), "1h", "Asia/Tokyo", ENE_2024,
       400, "0.0"},
      {"01/02/2024 is the 1st of February", mes_dia, "1h", "UTC", 1706745600 /* 2024-02-01 */, 400, "0.0"},
  };
  for (const Formato& c : casos) {
    SCOPED_TRACE(c.caso);
    const importar::Resultado r = importar::importar(c.texto, "forex", "EURUSD", c.velas, c.zona);
    ASSERT_TRUE(r.ok) << r.texto;
    const std::string nombre = std::string(c.velas) == "1d" ? "forex_Y-EURUSD.csv" : "forex_EURUSD.csv";
    const std::vector<Fila> f = filas_de(horario(nombre));
    ASSERT_EQ(f.size(), c.cuantas);
    EXPECT_EQ(f[0][0], std::to_string(c.primera));
    EXPECT_EQ(f[0][5], c.volumen);
    for (size_t i = 1; i < f.size(); ++i) ASSERT_LT(std::stoll(f[i - 1][0]), std::stoll(f[i][0]));
  }
  // 1e11 itself is seconds: the year 5138, past what the engine reads.
  EXPECT_EQ(importar::importar(unix(1, 100000000000), "forex", "EURUSD", "1h").texto,
            "El archivo tiene velas de 5138-11-16, fuera de los años 1900 a 2149 que el programa lee.");
}

TEST(ImportarFormatos, MinuteFilesAndTheirRowText) {
  pruebas::DatosTemporales datos;
  const std::string texto = csv("Datetime,Open,High,Low,Close", 2000, [](int i) {
    return iso(ENE_2024 + i * 60) + ",1.08451,1.0846,1.0844,1e-05";
  });
  const importar::Resultado r = importar::importar(texto, "forex", "eurusd", "1m");
  ASSERT_TRUE(r.ok) << r.texto;
  EXPECT_EQ(r.texto, "EURUSD importado: 2.000 velas de 1m del 2024-01-02 al 2024-01-03.");
  const std::string archivo = pruebas::leer(rutas::MINUTOS() / "forex_EURUSD_1m.csv");
  EXPECT_TRUE(archivo.starts_with("1704153600,1.08451,1.0846,1.0844,1e-05,0.0\n1704153660,")) << archivo.substr(0, 80);
}

TEST(ImportarFormatos, ValuesAreWrittenAsPythonReprs) {
  pruebas::DatosTemporales datos;
  comun::Azar azar(7);
  std::vector<double> valores = {1e-4, 9.999999999999999e-05, 5e-05, 0.1, 1.0, 123456.0, 1e15 + 0.25,
                                 9999999999999998.0, 1e16, 1.5e300, 0.30000000000000004};
  while (valores.size() < 2400) valores.push_back(std::pow(10.0, azar.uniform(-7, 18)) * azar.random());
  const std::string texto = csv("date,open,high,low,close,volume", 2400, [&](int i) {
    const std::string v = comun::py_repr(valores[i]);
    return iso(ENE_2024 + i * 60) + "," + v + "," + v + "," + v + "," + v + "," + v;
  });
  ASSERT_TRUE(importar::importar(texto, "cripto", "X", "5m").ok);
  const std::vector<Fila> f = filas_de(rutas::MINUTOS() / "cripto_X_5m.csv");
  ASSERT_EQ(f.size(), 2400u);
  for (size_t i = 0; i < f.size(); ++i)
    for (size_t k = 1; k < 6; ++k) ASSERT_EQ(f[i][k], comun::py_repr(valores[i])) << i;
}

TEST(ImportarFormatos, SuccessTextGroupsThousands) {
  pruebas::DatosTemporales datos;
  const int64_t fin = 1717113600;  // 2024-05-31
  const std::string texto = horas(12345, [&](int64_t t) {
    const int64_t inicio = 1577923200;  // 2020-01-02
    const int64_t i = (t - ENE_2024) / HORA;
    return iso(i == 0 ? inicio : i == 12344 ? fin : inicio + i * HORA);
  });
  const importar::Resultado r = importar::importar(texto, "forex", "EURUSD", "1h");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.texto, "EURUSD importado: 12.345 velas de 1h del 2020-01-02 al 2024-05-31.");
}

struct Rechazo {
  const char* caso;
  std::string texto;
  const char* clase;
  const char* simbolo;
  const char* velas;
  std::string respuesta;
};

TEST(ImportarRechazos, EveryRefusalInTheOrderOfTheChecks) {
  pruebas::DatosTemporales datos;
  const std::string bueno = horas(400, iso);
  const std::string sin_cabecera = csv("20240102 000000;1.1;1.2;1.0;1.1;0", 400, [](int) {
    return "20240102 010000;1.1;1.2;1.0;1.1;0";
  });
  const std::string fila_larga = csv("date,open,high,low,close,volume", 20, [](int i) {
    return i == 15 ? "2024-01-02,1,1,1,1,1,1,1" : "2024-01-02,1,1,1,1,1";
  });
  const std::string larga_sin_columnas = csv("a,b", 3, [](int i) { return i == 1 ? "1,2,3" : "1,2"; });
  const std::string sin_fecha = csv("when,open,high,low,close", 400, [](int) { return "2024-01-02,1,1,1,1"; });
  // 101 of 500 dates unreadable: just above a fifth.
  const std::string malas_fechas = horas(500, [](int64_t t) {
    return (t - ENE_2024) / HORA < 101 ? std::string("ayer") : iso(t);
  });
  const std::string ocho_digitos = csv("timestamp,open,high,low,close", 400, [](int i) {
    return (i == 7 ? std::string("20240102") : std::to_string(ENE_2024 + i * HORA)) + ",1,1,1,1";
  });
  const std::vector<Rechazo> casos = {
      {"class before symbol", bueno, "bonos", "///", "1h", "Clase de mercado no válida."},
      {"symbol before size", bueno, "forex", "///", "2h", "Pon el símbolo (por ejemplo, EURUSD)."},
      {"size", bueno, "forex", "EURUSD", "2h", "Elige 1 min, 5 min, 1 hora o diario."},
      {"empty text", "", "forex", "EURUSD", "1h", "No entiendo el archivo: el archivo está vacío"},
      {"only blank lines", "\n\r\n\n", "forex", "EURUSD", "1h", "No entiendo el archivo: el archivo está vacío"},
      {"a row too long, named by its line", fila_larga, "forex", "EURUSD", "1h",
       "No entiendo el archivo: la línea 17 tiene 8 campos y la cabecera 6"},
      {"the reader before the columns", larga_sin_columnas, "forex", "EURUSD", "1h",
       "No entiendo el archivo: la línea 3 tiene 3 campos y la cabecera 2"},
      {"quotes never closed", "date,open,high,low,close\n\"2024-01-02,1,1,1,1\n", "forex", "EURUSD", "1h",
       "No entiendo el archivo: las comillas abiertas en la línea 2 no se cierran"},
      {"no header row", sin_cabecera, "forex", "EURUSD", "1h",
       "El archivo no tiene fila de cabecera: añade como primera línea los nombres de las columnas, separados como "
       "los datos (date, time, open, high, low, close, volume; o fecha, hora, apertura, máximo, mínimo, cierre, "
       "volumen)."},
      {"no separator at all", "fecha apertura\n2024 1\n", "forex", "EURUSD", "1h",
       "Faltan columnas de apertura, máximo, mínimo o cierre."},
      {"prices before the date column", "open,high,low\n1,1,1\n", "forex", "EURUSD", "1h",
       "Faltan columnas de apertura, máximo, mínimo o cierre."},
      {"no date column", sin_fecha, "forex", "EURUSD", "1h", "No encuentro la columna de fecha."},
      {"more than a fifth unreadable", malas_fechas, "forex", "EURUSD", "1h", "No entiendo el formato de las fechas."},
      {"one 8-digit value makes them text dates", ocho_digitos, "forex", "EURUSD", "1h",
       "No entiendo el formato de las fechas."},
      {"399 hourly", horas(399, iso), "forex", "EURUSD", "1h", "Hacen falta al menos 400 velas; el archivo tiene 399."},
      {"1999 one-minute", horas(1999, iso), "forex", "EURUSD", "1m",
       "Hacen falta al menos 2000 velas; el archivo tiene 1999."},
      {"header alone", "Date,Open,High,Low,Close\n", "forex", "EURUSD", "1d",
       "Hacen falta al menos 400 velas; el archivo tiene 0."},
  };
  for (const Rechazo& c : casos) {
    SCOPED_TRACE(c.caso);
    const importar::Resultado r = importar::importar(c.texto, c.clase, c.simbolo, c.velas);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.texto, c.respuesta);
  }
  EXPECT_TRUE(fs::is_empty(rutas::MERCADOS()));
  EXPECT_TRUE(fs::is_empty(rutas::MINUTOS()));
}

TEST(ImportarRechazos, UnknownZoneIsRaisedOnlyWhenADateNeedsIt) {
  pruebas::DatosTemporales datos;
  const std::string local = horas(400, iso);
  for (const char* zona : {"Marte/Olympus", "../../../etc/passwd", "America/New_York\n", ""}) {
    SCOPED_TRACE(zona);
    EXPECT_THROW(importar::importar(local, "forex", "EURUSD", "1h", zona), comun::ErrorPy);
  }
  EXPECT_TRUE(fs::is_empty(rutas::MERCADOS()));
  // The refusal is a sentence that says how to write the zone; a city alone gets its zone's name.
  const std::vector<std::pair<std::string, std::string>> frases = {
      {"Madrid", "No conozco la zona horaria «Madrid»: escríbela como región/ciudad, «Europe/Madrid»."},
      {"new york", "No conozco la zona horaria «new york»: escríbela como región/ciudad, «America/New_York»."},
      {"Marte/Olympus", "No conozco la zona horaria «Marte/Olympus»: escríbela como región/ciudad, por ejemplo "
                        "«Europe/Madrid» o «America/New_York», o «UTC»."},
  };
  for (const auto& [zona, frase] : frases) {
    try {
      importar::importar(local, "forex", "EURUSD", "1h", zona);
      ADD_FAILURE() << zona;
    } catch (const comun::ErrorPy& e) {
      EXPECT_EQ(e.what(), frase);
    }
  }
  const std::string con_desfase = horas(400, [](int64_t t) { return fmt("%Y-%m-%dT%H:%M:%SZ", t); });
  EXPECT_TRUE(importar::importar(con_desfase, "forex", "EURUSD", "1h", "Marte/Olympus").ok);
}

TEST(ImportarFilas, UnreadableShareOfExactlyAFifthDropsThoseRows) {
  pruebas::DatosTemporales datos;
  const std::string texto = horas(500, [](int64_t t) {
    return (t - ENE_2024) / HORA % 5 == 0 ? std::string("NA") : iso(t);
  });
  const importar::Resultado r = importar::importar(texto, "forex", "EURUSD", "1h");
  ASSERT_TRUE(r.ok) << r.texto;
  EXPECT_EQ(filas_de(horario("forex_EURUSD.csv")).size(), 400u);
}

TEST(ImportarFilas, SkippedAndRepeatedHoursOfTheZoneAreDropped) {
  pruebas::DatosTemporales datos;
  // Wall-clock hours of New York from 2024-03-09 to past 2024-11-03, written
  // as a clock shows them: 02:00 on 10 March does not exist, and 01:00 on
  // 3 November happens twice (given twice here).
  const int64_t desde = 1709942400;  // 2024-03-09 00:00 as a wall-clock time
  std::string texto = "Local time,Open,High,Low,Close\n";
  size_t filas = 0;
  for (int64_t t = desde; t < 1730764800 /* 2024-11-05 */; t += HORA) {
    const std::string linea = iso(t) + ",1,1,1,1\n";
    texto += linea;
    ++filas;
    if (iso(t) == "2024-11-03 01:00:00") {
      texto += linea;
      ++filas;
    }
  }
  const importar::Resultado r = importar::importar(texto, "indice", "US30", "1h", "America/New_York");
  ASSERT_TRUE(r.ok) << r.texto;
  const std::vector<Fila> f = filas_de(horario("indice_US30.csv"));
  EXPECT_EQ(f.size(), filas - 3);
  std::vector<int64_t> t;
  for (const Fila& x : f) t.push_back(std::stoll(x[0]));
  EXPECT_EQ(t[0], desde + 5 * HORA);  // EST
  // 01:00 EST on 10 March is 06:00 UTC; 03:00 EDT is 07:00 UTC.
  const auto pos = std::find(t.begin(), t.end(), 1710050400);
  ASSERT_NE(pos, t.end());
  EXPECT_EQ(pos[1], 1710054000);
  // 00:00 EDT on 3 November is 04:00 UTC; 02:00 EST is 07:00 UTC.
  const auto otra = std::find(t.begin(), t.end(), 1730606400);
  ASSERT_NE(otra, t.end());
  EXPECT_EQ(otra[1], 1730617200);
}

TEST(ImportarFilas, PricesThatAreNoUsableNumbersAndRepeatedTimes) {
  pruebas::DatosTemporales datos;
  // 420 rows: a decimal comma, a zero, a negative, inf, nan, an empty cell,
  // a missing cell, a repeated time (the first stays), a row out of order.
  std::string texto = "date;open;high;low;close;volume\n";
  for (int i = 0; i < 412; ++i) texto += iso(ENE_2024 + (i + 10) * HORA) + ";1.5;2;1;1.25;" + std::to_string(i) + "\n";
  texto += iso(ENE_2024 + 11 * HORA) + ";9;9;9;9;9\n";      // repeats row 1: dropped
  texto += iso(ENE_2024) + ";1,0845;2;1;1.25;1\n";           // decimal comma
  texto += iso(ENE_2024 + 1 * HORA) + ";0;2;1;1.25;1\n";
  texto += iso(ENE_2024 + 2 * HORA) + ";1;2;-1;1.25;1\n";
  texto += iso(ENE_2024 + 3 * HORA) + ";inf;2;1;1.25;1\n";
  texto += iso(ENE_2024 + 4 * HORA) + ";1;nan;1;1.25;1\n";
  texto += iso(ENE_2024 + 5 * HORA) + ";1;2;;1.25;1\n";
  texto += iso(ENE_2024 + 6 * HORA) + ";1;2;1\n";            // short row: close empty
  texto += iso(ENE_2024 + 7 * HORA) + "; +3 ;4e0;\"2\";3.5;inf\n";  // kept, volume 0
  const importar::Resultado r = importar::importar(texto, "materia", "XAUUSD", "1h");
  ASSERT_TRUE(r.ok) << r.texto;
  const std::vector<Fila> f = filas_de(horario("materia_XAUUSD.csv"));
  ASSERT_EQ(f.size(), 413u);
  EXPECT_EQ(f[0], (Fila{std::to_string(ENE_2024 + 7 * HORA), "3.0", "4.0", "2.0", "3.5", "0.0"}));
  EXPECT_EQ(f[1][0], std::to_string(ENE_2024 + 10 * HORA));
  EXPECT_EQ(f[2], (Fila{std::to_string(ENE_2024 + 11 * HORA), "1.5", "2.0", "1.0", "1.25", "1.0"}));
}

TEST(ImportarFilas, QuotedCellsBlankLinesAndSplitDateColumns) {
  pruebas::DatosTemporales datos;
  // "timestamp" and "time": the first is the date part. Quoted names and
  // cells, a quote inside, CR LF line ends and blank lines.
  std::string texto = "\"timestamp\",\"time\",\"open\",\"hi\"\"gh\",high,low,close\r\n\r\n";
  for (int i = 0; i < 400; ++i) {
    const int64_t t = ENE_2024 + i * HORA;
    texto += "\"" + fmt("%Y/%m/%d", t) + "\"," + fmt("%H:%M", t) + ",\"1.5\",\"x,\"\"y\",2,1,1.25\r\n";
    if (i % 100 == 0) texto += "\r\n";
  }
  const importar::Resultado r = importar::importar(texto, "cripto", "BTC-USD", "1h");
  ASSERT_TRUE(r.ok) << r.texto;
  const std::vector<Fila> f = filas_de(horario("cripto_BTC-USD.csv"));
  ASSERT_EQ(f.size(), 400u);
  EXPECT_EQ(f[399], (Fila{std::to_string(ENE_2024 + 399 * HORA), "1.5", "2.0", "1.0", "1.25", "0.0"}));
}

TEST(ImportarArchivo, SymbolCleaningAndFileNames) {
  pruebas::DatosTemporales datos;
  const std::string texto = horas(400, iso);
  EXPECT_TRUE(importar::importar(texto, "accion", "brk.b/ABCDEFGHIJKLMNOPQRSTUVW", "1h").ok);
  EXPECT_TRUE(fs::exists(horario("accion_BRK.BABCDEFGHIJKLMNO.csv")));
  const importar::Resultado r = importar::importar(texto, "etf", "straße", "1d");
  EXPECT_EQ(r.texto.substr(0, 20), "STRASSE importado: 4");
  EXPECT_TRUE(fs::exists(horario("etf_Y-STRASSE.csv")));
}

TEST(ImportarArchivo, ReplacesTheSameFileAndLeavesOthersAndRefusalsAlone) {
  pruebas::DatosTemporales datos;
  ASSERT_TRUE(importar::importar(horas(450, iso), "forex", "EURUSD", "1h").ok);
  const std::string horas_antes = pruebas::leer(horario("forex_EURUSD.csv"));
  ASSERT_TRUE(importar::importar(horas(400, iso, ENE_2024), "forex", "EURUSD", "1d").ok);
  EXPECT_EQ(pruebas::leer(horario("forex_EURUSD.csv")), horas_antes);
  // Importing again replaces the file whole.
  ASSERT_TRUE(importar::importar(horas(420, iso, ENE_2024 + DIA), "forex", "EURUSD", "1h").ok);
  const std::vector<Fila> f = filas_de(horario("forex_EURUSD.csv"));
  ASSERT_EQ(f.size(), 420u);
  EXPECT_EQ(f[0][0], std::to_string(ENE_2024 + DIA));
  // A refused import leaves the file byte for byte.
  const std::string antes = pruebas::leer(horario("forex_EURUSD.csv"));
  EXPECT_FALSE(importar::importar(horas(399, iso), "forex", "EURUSD", "1h").ok);
  EXPECT_THROW(importar::importar(horas(450, iso), "forex", "EURUSD", "1h", "Nada/Nada"), comun::ErrorPy);
  EXPECT_EQ(pruebas::leer(horario("forex_EURUSD.csv")), antes);
  std::vector<std::string> nombres;
  for (const auto& e : fs::directory_iterator(rutas::MERCADOS())) nombres.push_back(e.path().filename().string());
  std::sort(nombres.begin(), nombres.end());
  EXPECT_EQ(nombres, (std::vector<std::string>{"forex_EURUSD.csv", "forex_Y-EURUSD.csv"}));
}
