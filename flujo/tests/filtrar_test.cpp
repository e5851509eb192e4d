// The blind-stretch filter: each threshold at its edge, the best "nota" first,
// at most "top", and the log line.
#include "flujo/tests/ayuda.hpp"

namespace {

using namespace flujo_prueba;

struct FlujoFiltro : ConDatos {
  // Filters `ids` over the bank `banco` with the default filter changed by `filtro`.
  std::vector<std::string> filtrar(const Json& banco, const std::vector<std::string>& ids, const Json& filtro = {}) {
    generador::escribir(generador::BANCO(), banco);
    const Json f = definicion(Json{{"filtro", filtro.is_null() ? Json::object() : filtro}});
    return flujo::filtrar("demo", f, e, ids);
  }
  Json e = Json::object();
};

TEST_F(FlujoFiltro, EachThresholdAtItsEdge) {
  const Json borde = {{"ops", 30}, {"anual", 10.0}, {"pf", 1.3}, {"caida", -24.9}};
  auto con = [&](Json cambios) {
    Json c = borde;
    for (auto it = cambios.begin(); it != cambios.end(); ++it) c[it.key()] = *it;
    return c;
  };
  struct Caso {
    const char* nombre;
    Json filtro;
    Json ciegas;
    bool pasa;
  };
  const std::vector<Caso> casos = {
      {"todo en su borde", {}, borde, true},
      {"caída igual al límite", {}, con({{"caida", -25.0}}), false},
      {"una operación de menos", {}, con({{"ops", 29}}), false},
      {"anual por debajo", {}, con({{"anual", 9.99}}), false},
      {"pf por debajo", {}, con({{"pf", 1.29}}), false},
      {"min_anual 0 aún pide 0.01", {{"min_anual", 0}}, con({{"anual", 0.009}}), false},
      {"min_anual negativo aún pide 0.01", {{"min_anual", -5.0}}, con({{"anual", 0.0}}), false},
      {"0.01 exacto pasa", {{"min_anual", 0}}, con({{"anual", 0.01}}), true},
      {"min_sqn null no mira sqn", {}, borde, true},
      {"min_sqn sin sqn", {{"min_sqn", 1.5}}, borde, false},
      {"min_sqn con sqn null", {{"min_sqn", 1.5}}, con({{"sqn", nullptr}}), false},
      {"sqn en su borde", {{"min_sqn", 1.5}}, con({{"sqn", 1.5}}), true},
      {"sqn por debajo", {{"min_sqn", 1.5}}, con({{"sqn", 1.49}}), false},
      {"estabilidad en su borde", {{"min_estabilidad", 0.5}}, con({{"estabilidad", 0.5}}), true},
      {"sin estabilidad", {{"min_estabilidad", 0.5}}, borde, false},
      {"sin ciegas", {}, nullptr, false},
      {"ciegas vacías", {}, Json::object(), false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    Json r = registro("G00001", 1.0, c.ciegas);
    if (c.ciegas.is_null()) r.erase("ciegas");
    EXPECT_EQ(filtrar(Json::array({r}), {"G00001"}, c.filtro).size(), c.pasa ? 1u : 0u);
  }
}

TEST_F(FlujoFiltro, TheBestByNotaUpToTop) {
  // G00005 has already left the bank: it is judged on its archived line.
  Json banco = Json::array();
  for (auto [id, nota] : {std::pair{"G00001", 1.0}, {"G00002", 5.0}, {"G00003", 3.0}, {"G00004", 4.0}})
    banco.push_back(registro(id, nota, ciegas_buenas()));
  generador::anexar_archivo(generador::BASE() / generador::ARCHIVO_SUSPENDIDAS,
                            registro("G00005", 2.0, ciegas_buenas()));
  banco.push_back(registro("G00006", 9.0, {{"ops", 3}}));
  const std::vector<std::string> ids = {"G00001", "G00002", "G00003", "G00004", "G00005", "G00006", "G00099"};

  EXPECT_EQ(filtrar(banco, ids, {{"top", 3}}), (std::vector<std::string>{"G00002", "G00004", "G00003"}));
  EXPECT_EQ(ultima(e), "Filtro a ciegas: pasan 3 de 7 (G00002, G00004, G00003)");
  EXPECT_EQ(filtrar(banco, ids), (std::vector<std::string>{"G00002", "G00004", "G00003", "G00005", "G00001"}));
}

TEST_F(FlujoFiltro, TopZeroKeepsTenAndEqualNotasKeepTheOrderOfIds) {
  Json banco = Json::array();
  std::vector<std::string> ids;
  for (int i = 12; i >= 1; --i) {
    ids.push_back(generador::ident(i));
    banco.push_back(registro(ids.back(), 1.0, ciegas_buenas()));
  }
  const auto r = filtrar(banco, ids, {{"top", 0}});
  EXPECT_EQ(r, std::vector<std::string>(ids.begin(), ids.begin() + 10));
}

TEST_F(FlujoFiltro, NonePassesOrNoIds) {
  const Json banco = Json::array({registro("G00001", 1.0, {{"ops", 3}})});
  EXPECT_TRUE(filtrar(banco, {"G00001", "G00002"}).empty());
  EXPECT_EQ(ultima(e), "Filtro a ciegas: pasan 0 de 2");
  EXPECT_TRUE(filtrar(banco, {}).empty());
  EXPECT_EQ(ultima(e), "Filtro a ciegas: pasan 0 de 0");
}

// A threshold or a measure that is no number is an error for the round loop.
TEST_F(FlujoFiltro, AValueThatIsNoNumberIsAnError) {
  const Json banco = Json::array({registro("G00001", 1.0, ciegas_buenas())});
  EXPECT_THROW(filtrar(banco, {"G00001"}, {{"min_pf", "alto"}}), comun::ErrorPy);
  Json malo = ciegas_buenas();
  malo["ops"] = nullptr;
  EXPECT_THROW(filtrar(Json::array({registro("G00001", 1.0, malo)}), {"G00001"}), comun::ErrorPy);
}

}  // namespace
