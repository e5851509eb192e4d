// The one-time move of a bank folder to the blind-stretch rule.
#include <algorithm>

#include "generador/tests/vida_ayuda.hpp"
#include "generador/banco/leer.hpp"
#include "generador/banco/escribir.hpp"
#include "generador/banco/rutas_banco.hpp"

namespace generador::prueba {
namespace {

using Migrar = Vida;

Json ciegas(double anual) { return {{"ops", 40}, {"anual", anual}}; }

// An archive line of a blind-stretch winner.
Json ganadora(const std::string& id, const Json& nota, const Json& resto = Json::object()) {
  Json l = {{"id", id}, {"clave", "k" + id}, {"nota", nota}, {"ciegas", ciegas(7.5)}};
  if (nota.is_null()) l.erase("nota");
  for (auto it = resto.begin(); it != resto.end(); ++it) l[it.key()] = it.value();
  l["archivada"] = "01/02/2025 10:00";
  return l;
}

std::string texto(const std::vector<Json>& lineas) {
  std::string t;
  for (const Json& l : lineas) t += comun::dumps_utf8(l) + "\n";
  return t;
}

fs::path marca() { return BASE() / MARCA_MIGRACION; }

// A bank of `n` blind-stretch winners (or protected strategies) plus two that
// leave, and an archive of winners, losers and a damaged line.
struct Carpeta {
  Json banco = Json::array();
  std::vector<Json> perdedoras, ganadoras;
  const std::string danada = "{\"id\": \"G00900\", \"clave\": \"cortada";

  explicit Carpeta(int n) {
    for (int i = 1; i <= n - 2; ++i) {
      char id[16];
      std::snprintf(id, sizeof id, "G%05d", i);
      banco.push_back(estrategia(id, "rsi", 1.0, {{"ciegas", ciegas(i % 3 + 0.5)}}));
    }
    banco.push_back(estrategia("G00401", "ema", 1.0, {{"ciegas", ciegas(0)}, {"examen", {{"aprobado", true}}}}));
    banco.push_back(estrategia("G00402", "ema", 1.0, {{"ciegas", ciegas(-5)}, {"reserva", {{"aprobada", false}}}}));
    banco.insert(banco.begin() + 1, estrategia("G00403", "ema", 9.0, {{"ciegas", ciegas(0)}}));
    banco.insert(banco.begin() + 2, estrategia("G00404", "ema", 9.0, {{"ciegas", ciegas(-3)}, {"examen", {{"aprobado", false}}}}));

    perdedoras = {
        {{"id", "A00001"}, {"nota", 50.0}, {"ciegas", ciegas(-2)}, {"archivada", "x"}},
        {{"id", "A00002"}, {"nota", 60.0}, {"archivada", "x"}},  // no blind block
    };
    // Winners by score: C06 4, then C02, C04, C09 tied at 3, C03 and C07 tied
    // at 2.5 (C03 first in the file), C10, C01, C05, C08 (no score: 0).
    ganadoras = {
        ganadora("C00001", 1.0),
        ganadora("C00002", 3.0),
        ganadora("C00003", 2.5),
        ganadora("C00004", 3.0),
        ganadora("C00005", 0.5),
        ganadora("C00006", 4.0, {{"vaciada", true}, {"motivo_archivo", "sin sitio en el banco"}}),
        ganadora("C00007", 2.5),
        ganadora("C00008", nullptr),
        ganadora("C00009", 3.0),
        ganadora("C00010", 1.5),
        ganadora("G00001", 100.0),  // already in the bank: stays in the archive
    };
    escribir(BANCO(), banco);
    pruebas::escribir(_arch().first, comun::dumps_utf8(perdedoras[0]) + "\n" + danada + "\n" +
                                         texto({ganadoras[0], ganadoras[1], ganadoras[2]}) + "\r\n" +
                                         comun::dumps_utf8(perdedoras[1]) + "\r\n" +
                                         texto({ganadoras.begin() + 3, ganadoras.end()}));
    escribir(_arch().second, {"C00006", "A00001", "C00002", "G99999", "C00004", "C00009", "C00003", "C00001"});
  }
  Json quedan() const {  // the bank entries that stay, in their order
    Json q = banco;
    q.erase(2);
    q.erase(1);
    return q;
  }
};

TEST_F(Migrar, VuelvenLasMejoresGanadorasHastaLlenarElBanco) {
  const std::vector<std::string> orden = {"C00006", "C00002", "C00004", "C00009", "C00003"};
  struct Caso {
    int en_banco;
    size_t vuelven;
  };
  for (Caso c : {Caso{395, 5}, Caso{398, 2}, Caso{400, 0}}) {
    SCOPED_TRACE(c.en_banco);
    pruebas::DatosTemporales datos;
    Carpeta carpeta(c.en_banco);

    EXPECT_EQ(migrar_banco_ciegas(), static_cast<int>(c.vuelven));

    Json esperado = carpeta.quedan();
    std::set<std::string> vuelven(orden.begin(), orden.begin() + c.vuelven);
    for (size_t i = 0; i < c.vuelven; ++i) {
      for (const Json& g : carpeta.ganadoras) {
        if (g["id"] != orden[i]) continue;
        Json b = g;
        b.erase("archivada");
        b["curva"] = Json::array();
        esperado.push_back(b);
      }
    }
    EXPECT_EQ(leer(BANCO(), nullptr), esperado);

    std::vector<Json> resto = carpeta.perdedoras;
    for (const Json& g : carpeta.ganadoras)
      if (!vuelven.count(g["id"].get<std::string>())) resto.push_back(g);
    std::string archivo = pruebas::leer(_arch().first);
    EXPECT_EQ(archivo, comun::dumps_utf8(resto[0]) + "\n" + carpeta.danada + "\n" +
                           texto({resto.begin() + 1, resto.end()}));

    std::set<std::string> ids = {"A00001", "C00001", "C00002", "C00003", "C00004", "C00006", "C00009", "G99999"};
    for (const std::string& id : vuelven) ids.erase(id);
    EXPECT_EQ(leer(_arch().second, nullptr), Json(ids));
    EXPECT_TRUE(es_hora(pruebas::leer(marca())));
  }
}

TEST_F(Migrar, CarpetaNuevaYMarcaPresente) {
  EXPECT_EQ(migrar_banco_ciegas(), 0);
  EXPECT_EQ(pruebas::leer(BANCO()), "[]");
  EXPECT_EQ(pruebas::leer(_arch().second), "[]");
  EXPECT_TRUE(fs::exists(_arch().first));
  EXPECT_EQ(pruebas::leer(_arch().first), "");
  EXPECT_TRUE(es_hora(pruebas::leer(marca())));  // no line end

  // Once the marker exists nothing is read or written, whatever the folder holds.
  Carpeta carpeta(10);
  const std::string banco = pruebas::leer(BANCO()), archivo = pruebas::leer(_arch().first),
                    hora = pruebas::leer(marca());
  ConEscritor contar;
  EXPECT_EQ(migrar_banco_ciegas(), 0);
  EXPECT_EQ(Escrituras::n, 0);
  EXPECT_EQ(pruebas::leer(BANCO()), banco);
  EXPECT_EQ(pruebas::leer(_arch().first), archivo);
  EXPECT_EQ(pruebas::leer(marca()), hora);
}

// Two archive lines of one strategy (an archiving that stopped after its
// append and ran again): the better one comes back, once; the other copy stays
// in the archive.
TEST_F(Migrar, UnaEstrategiaRepetidaEnElArchivoVuelveUnaVez) {
  const Json mejor = ganadora("G00005", 2.0), copia = ganadora("G00005", 1.0, {{"vaciada", true}}),
             otra = ganadora("G00006", 1.5);
  escribir(BANCO(), Json::array());
  pruebas::escribir(_arch().first, texto({copia, mejor, otra}));
  escribir(_arch().second, {"G00005", "G00006"});

  EXPECT_EQ(migrar_banco_ciegas(), 2);

  EXPECT_EQ(ids_de(leer(BANCO(), nullptr)), (std::vector<std::string>{"G00005", "G00006"}));
  EXPECT_EQ(leer(BANCO(), nullptr)[0]["nota"], 2.0);
  EXPECT_EQ(pruebas::leer(_arch().first), texto({copia}));
  EXPECT_EQ(leer(_arch().second, nullptr), Json::array());
}

// A run stopped between two of its writes leaves every strategy in the bank or
// the archive, without the marker; the next run completes the move.
TEST_F(Migrar, UnaFallaEntreEscriturasNoPierdeEstrategias) {
  struct Caso {
    const char* archivo;
    bool despues;
  };
  for (Caso c : {Caso{ARCHIVADAS_IDS, false}, Caso{"banco.json", false}, Caso{"banco.json", true}}) {
    SCOPED_TRACE(std::string(c.archivo) + (c.despues ? " after" : " before"));
    pruebas::DatosTemporales datos;
    Carpeta carpeta(395);
    {
      ConEscritor fallar(c.archivo, c.despues);
      EXPECT_THROW(migrar_banco_ciegas(), std::runtime_error);
    }
    EXPECT_FALSE(fs::exists(marca()));
    std::vector<std::string> todas = ids_de(leer(BANCO(), nullptr));
    for (const Json& l : lineas(_arch().first, true)) todas.push_back(l["id"].get<std::string>());
    for (const Json& g : carpeta.ganadoras) EXPECT_NE(std::count(todas.begin(), todas.end(), g["id"].get<std::string>()), 0) << g["id"];

    migrar_banco_ciegas();
    Json banco = leer(BANCO(), nullptr);
    EXPECT_EQ(banco.size(), 400u);
    std::vector<std::string> ids = ids_de(banco);
    for (const char* id : {"C00006", "C00002", "C00004", "C00009", "C00003"})
      EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 1) << id;
    EXPECT_TRUE(fs::exists(marca()));
  }
}

}  // namespace
}  // namespace generador::prueba
