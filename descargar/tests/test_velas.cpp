// Candle files: reading into a row map, writing it back, names, the side file
// of empty pieces and the walk over months.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "descargar/descargar.hpp"
#include "motor/motor.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

namespace fs = std::filesystem;
using descargar::Filas;

namespace {

std::map<int64_t, std::string> como_mapa(const Filas& f) {
  std::map<int64_t, std::string> m;
  for (auto [t, linea] : f) m[t] = std::string(linea);
  return m;
}

std::vector<std::string> nombres_en(const fs::path& carpeta) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(carpeta)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

TEST(DescargaLeer, MissingFileGivesEmptyMap) {
  pruebas::CarpetaTemporal c;
  EXPECT_TRUE(descargar::_leer(c.ruta() / "forex_EURUSD.csv").empty());
}

TEST(DescargaLeer, KeysAndFieldTextsAsTheFileHoldsThem) {
  struct Caso {
    const char* nombre;
    std::string texto;
    std::map<int64_t, std::string> filas;
  };
  const std::vector<Caso> casos = {
      {"real key keeps its text", "3600.0,11,13,10,12,2.5\r\n", {{3600, "3600.0,11,13,10,12,2.5"}}},
      {"later duplicate wins, unsorted, no final line end",
       "7200,1\n3600,a\n7200,2",
       {{3600, "3600,a"}, {7200, "7200,2"}}},
      {"LF, CR LF and CR line ends", "1,a\n2,b\r\n3,c\r4,d", {{1, "1,a"}, {2, "2,b"}, {3, "3,c"}, {4, "4,d"}}},
      {"integer part toward zero, blanks, exponent, underscores",
       "-1.9,x\r\n 7,y\r\n1e3,z\r\n1_001,w\r\n+5,v\r\n",
       {{-1, "-1.9,x"}, {7, " 7,y"}, {1000, "1e3,z"}, {1001, "1_001,w"}, {5, "+5,v"}}},
      {"quotes removed, written back with minimal quoting",
       "\"3600\",a\"b,\"x\"y,\"c,d\",\"e\"\"f\"\r\n",
       {{3600, "3600,\"a\"\"b\",xy,\"c,d\",\"e\"\"f\""}}},
      {"line break inside quotes", "1,\"a\r\nb\",c\n2,d\n", {{1, "1,\"a\r\nb\",c"}, {2, "2,d"}}},
      {"unclosed quote at the end", "1,\"abc", {{1, "1,abc"}}},
      {"empty file", "", {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    pruebas::CarpetaTemporal dir;
    pruebas::escribir(dir.ruta() / "a.csv", c.texto);
    EXPECT_EQ(como_mapa(descargar::_leer(dir.ruta() / "a.csv")), c.filas);
  }
}

TEST(DescargaLeer, BadLinesAreErrorsNamingFileAndLine) {
  struct Caso {
    std::string texto;
    std::string mensaje;
  };
  const std::vector<Caso> casos = {
      {"1,2\r\n\r\n3,4\r\n", "a.csv, línea 2: línea vacía"},
      {"1,2\r\r\n3,4\r\n", "a.csv, línea 2: línea vacía"},
      {"\n1,2\n", "a.csv, línea 1: línea vacía"},
      {"1,2\ntiempo,open\n", "a.csv, línea 2: could not convert string to float: 'tiempo'"},
      {"1,\"x\ny\"\n,3\n", "a.csv, línea 3: could not convert string to float: ''"},
      {"1,2\n\"x\ny\",3\n", "a.csv, línea 2: could not convert string to float: 'x\\ny'"},
      {"inf,1\n", "a.csv, línea 1: el tiempo no es un número finito: 'inf'"},
      {"nan,1\n", "a.csv, línea 1: el tiempo no es un número finito: 'nan'"},
      {"1e300,1\n", "a.csv, línea 1: tiempo fuera de rango: '1e300'"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    pruebas::CarpetaTemporal dir;
    pruebas::escribir(dir.ruta() / "a.csv", c.texto);
    try {
      descargar::_leer(dir.ruta() / "a.csv");
      ADD_FAILURE() << "no error";
    } catch (const comun::ErrorPy& e) {
      EXPECT_EQ(e.tipo(), "ValueError");
      EXPECT_EQ(std::string(e.what()), c.mensaje);
    }
  }
}

TEST(DescargaGuardar, RowsInTimeOrderWithCrLfAndPythonNumbers) {
  struct Caso {
    const char* nombre;
    std::function<void(Filas&)> llenar;
    std::string texto;
  };
  const std::vector<Caso> casos = {
      {"keys 3600, 0, 7200",
       [](Filas& f) {
         f.poner(3600, {3600, 1});
         f.poner(0, {0, 2});
         f.poner(7200, {7200, 3});
       },
       "0,2\r\n3600,1\r\n7200,3\r\n"},
      {"integers and a real volume",
       [](Filas& f) {
         f.poner(3600, {3600, 11, 13, 10, 12, 2.5});
       },
       "3600,11,13,10,12,2.5\r\n"},
      {"whole, tiny and huge reals",
       [](Filas& f) {
         f.poner(-60, {int64_t{-60}, 100.0, 1e-05, 1e16, 0.1, -0.0});
       },
       "-60,100.0,1e-05,1e+16,0.1,-0.0\r\n"},
      {"text fields unchanged, quoted only when needed",
       [](Filas& f) {
         f.poner(1, {"1", "42283.58000000", "a,b", "c\"d", " e", ""});
       },
       "1,42283.58000000,\"a,b\",\"c\"\"d\", e,\r\n"},
      {"a later row replaces",
       [](Filas& f) {
         f.poner(5, {5, 1.5});
         f.poner(5, {5, 2});
       },
       "5,2\r\n"},
      {"empty map", [](Filas&) {}, ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    pruebas::CarpetaTemporal dir;
    Filas f;
    c.llenar(f);
    descargar::guardar(dir.ruta() / "a.csv", f);
    EXPECT_EQ(pruebas::leer(dir.ruta() / "a.csv"), c.texto);
    EXPECT_EQ(nombres_en(dir.ruta()), std::vector<std::string>{"a.csv"});  // no temporary file left
  }
}

TEST(DescargaGuardar, RowsReadFromDiskKeepTheirTextsNextToNewRows) {
  pruebas::CarpetaTemporal dir;
  const fs::path r = dir.ruta() / "forex_EURUSD.csv";
  pruebas::escribir(r, "7200,1.10,1.2,1.0,1.15,0\n3600.0,1.1000,1.2,1.0,1.15,0\n10800,\"9\",1,1,1,1");
  Filas f = descargar::_leer(r);
  f.poner(7200, {7200, 108345, 108390, 108301, 108360, 12.5});  // a download replaces a disk row
  f.poner(0, {0, 1, 2, 3, 4, 5.0});
  descargar::guardar(r, f);
  EXPECT_EQ(pruebas::leer(r),
            "0,1,2,3,4,5.0\r\n"
            "3600.0,1.1000,1.2,1.0,1.15,0\r\n"
            "7200,108345,108390,108301,108360,12.5\r\n"
            "10800,9,1,1,1,1\r\n");
  // A second round trip changes nothing.
  descargar::guardar(r, descargar::_leer(r));
  EXPECT_EQ(como_mapa(descargar::_leer(r)), como_mapa(f));
}

TEST(DescargaGuardar, FailedReplaceThrowsAndLeavesNoTemporaryFile) {
  pruebas::CarpetaTemporal dir;
  const fs::path r = dir.ruta() / "a.csv";
  pruebas::escribir(r / "ocupado", "");  // a folder stands where the file goes
  Filas f;
  f.poner(2, {2, "nuevo"});
  EXPECT_THROW(descargar::guardar(r, f), std::exception);
  EXPECT_EQ(nombres_en(dir.ruta()), std::vector<std::string>{"a.csv"});
  EXPECT_EQ(nombres_en(r), std::vector<std::string>{"ocupado"});
}

TEST(DescargaFilas, MergeQuitAndCompaction) {
  Filas f;
  for (int64_t t = 0; t < 10; ++t) f.poner(t * 60, {t * 60, "disco"});
  Filas pieza;
  for (int64_t t = 5; t < 15; ++t) pieza.poner(t * 60, {t * 60, "pieza"});
  f.mezclar(pieza);
  ASSERT_EQ(f.size(), 15u);
  EXPECT_EQ(*f.linea(240), "240,disco");
  EXPECT_EQ(*f.linea(300), "300,pieza");
  EXPECT_EQ(f.campos(840), (std::vector<std::string>{"840", "pieza"}));
  EXPECT_THROW(f.campos(1), comun::ErrorPy);
  EXPECT_EQ(f.quitar_si([](int64_t t) { return t % 120 == 0; }), 8u);
  EXPECT_TRUE(f.quitar(60));
  EXPECT_FALSE(f.quitar(60));
  EXPECT_EQ(*f.primera(), 180);
  EXPECT_EQ(*f.ultima(), 780);
  // Rewriting the same rows many times keeps the buffer bounded and the texts right.
  const std::string largo(200, 'x');
  for (int i = 0; i < 20000; ++i) f.poner(180 + 120 * (i % 5), {i, largo});
  EXPECT_EQ(f.size(), 6u);
  EXPECT_EQ(*f.linea(180), "19995," + largo);
  EXPECT_EQ(*f.linea(660), "19999," + largo);
  EXPECT_EQ(*f.linea(780), "780,pieza");
}

TEST(DescargaGuardar, DownloadedIntegerRowsLoadInTheEngine) {
  pruebas::CarpetaTemporal dir;
  const fs::path r = dir.ruta() / "forex_EURUSD.csv";
  Filas f;
  const int64_t t0 = 1451606400;
  for (int64_t i = 0; i < 50; ++i) {
    int64_t o = 108345 + i;
    f.poner(t0 + 3600 * i, {t0 + 3600 * i, o, o + 45, o - 44, o + 15, 12.5 + static_cast<double>(i)});
  }
  descargar::guardar(r, f);
  auto d = motor::_leer(r);
  ASSERT_EQ(d->filas(), 50u);
  for (size_t i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    const double o = 108345.0 + static_cast<double>(i);
    EXPECT_EQ(d->t[i], (t0 + 3600 * static_cast<int64_t>(i)) * 1000000000);
    EXPECT_EQ(d->open[i], o);
    EXPECT_EQ(d->high[i], o + 45);
    EXPECT_EQ(d->low[i], o - 44);
    EXPECT_EQ(d->close[i], o + 15);
    EXPECT_EQ(d->volume[i], 12.5 + static_cast<double>(i));
  }
}

TEST(DescargaNombreArchivoVelas, FolderAndNameBySize) {
  pruebas::DatosTemporales datos;
  struct Caso {
    const char *clase, *sim, *velas;
    fs::path esperado;
  };
  const std::vector<Caso> casos = {
      {"forex", "EURUSD", "1h", rutas::MERCADOS() / "forex_EURUSD.csv"},
      {"etf", "SPY", "1d", rutas::MERCADOS() / "etf_Y-SPY.csv"},
      {"materia", "XAUUSD", "1m", rutas::MINUTOS() / "materia_XAUUSD_1m.csv"},
      {"cripto", "BTCUSDT", "5m", rutas::MINUTOS() / "cripto_BTCUSDT_5m.csv"},
      {"accion", "BRK_B", "1h", rutas::MERCADOS() / "accion_BRK_B.csv"},
      {"indice", "^GSPC", "1d", rutas::MERCADOS() / "indice_Y-^GSPC.csv"},
  };
  for (const auto& c : casos) EXPECT_EQ(descargar::nombre_archivo_velas(c.clase, c.sim, c.velas), c.esperado);
  for (const char* sim : {"../x", "a/b", "a\\b"}) {
    SCOPED_TRACE(sim);
    EXPECT_THROW(descargar::nombre_archivo_velas("forex", sim, "1h"), comun::ErrorPy);
  }
  EXPECT_THROW(descargar::nombre_archivo_velas("forex", std::string("a\0b", 3), "1h"), comun::ErrorPy);
}

TEST(DescargaVacios, SideFileContents) {
  struct Caso {
    const char* nombre;
    std::optional<std::string> contenido;
    std::set<std::string> claves;
  };
  const std::vector<Caso> casos = {
      {"missing", std::nullopt, {}},
      {"valid", "[\"2016-01\", \"2016-02\"]", {"2016-01", "2016-02"}},
      {"not JSON", "[\"2016-01\", ", {}},
      {"array of arrays", "[[\"2016-01\"], \"2016-02\"]", {}},
      {"array with an object", "[\"2016-02\", {\"a\": 1}]", {}},
      {"not an array", "{\"2016-01\": 1}", {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    pruebas::CarpetaTemporal dir;
    if (c.contenido) pruebas::escribir(dir.ruta() / "forex_EURUSD.csv.vacios", *c.contenido);
    EXPECT_EQ(descargar::_vacios(dir.ruta() / "forex_EURUSD.csv"), c.claves);
  }
}

TEST(DescargaMeses, WalkBetweenTwoMonths) {
  using descargar::Mes;
  auto lista = [](Mes a, Mes b) {
    std::vector<Mes> v;
    for (Mes m : descargar::meses(a, b)) v.push_back(m);
    return v;
  };
  EXPECT_EQ(lista({2016, 11}, {2017, 2}), (std::vector<Mes>{{2016, 11}, {2016, 12}, {2017, 1}, {2017, 2}}));
  EXPECT_EQ(lista({2017, 3}, {2017, 2}), std::vector<Mes>{});
  EXPECT_EQ(lista({2020, 12}, {2020, 12}), (std::vector<Mes>{{2020, 12}}));
  EXPECT_THROW(descargar::meses({2017, 13}, {2018, 1}), comun::ErrorPy);
  EXPECT_THROW(descargar::meses({2017, 1}, {2018, 0}), comun::ErrorPy);
}
