// The batch exam, the evaluation of every account and the quick score.
#include <gtest/gtest.h>

#include "fondeo/fondeo.hpp"
#include "fondeo/interno.hpp"
#include "fondeo/tests/tramo.hpp"
#include "pruebas/pruebas.hpp"

namespace {

using comun::Json;
using fondeo::EstadisticaExamen;
using fondeo::FilaFondeo;

using tramo_prueba::Tramo;
using tramo_prueba::tramo;

// Trades on 45 % of the days with a small upward drift.
std::vector<double> serie(size_t n, std::uint64_t semilla) {
  comun::Azar azar(semilla);
  std::vector<double> x(n, 0.0);
  for (double& d : x)
    if (azar.random() < 0.45) d = azar.uniform(-0.02, 0.023);
  return x;
}

const Json& plantilla(std::string_view id) {
  for (const Json& r : fondeo::PLANTILLAS())
    if (r.at("id") == id) return r;
  throw std::runtime_error("no such template");
}

// Every built-in account at every multiplier, linear and as a loop, on the
// random series of the exam's own test: the batch gives the single exam's
// figures, in template and multiplier order.
TEST(ExamenLote, IgualQueElExamenDeCadaPlantilla) {
  const Json& todas = fondeo::PLANTILLAS();
  comun::Azar azar(2026);
  for (size_t n : {15, 200, 700, 2610}) {
    std::vector<double> x(n, 0.0);
    for (double& d : x)
      if (azar.random() < 0.45) d = azar.uniform(-0.02, 0.022);
    for (bool circular : {false, true}) {
      const fondeo::Lote lote = fondeo::examen_lote(x, todas, fondeo::MULTIPLICADORES, circular);
      ASSERT_EQ(lote.entradas.size(), todas.size() * fondeo::MULTIPLICADORES.size());
      size_t e = 0;
      for (const Json& r : todas) {
        for (double m : fondeo::MULTIPLICADORES) {
          const fondeo::EntradaLote& entrada = lote.entradas[e++];
          EXPECT_EQ(entrada.id, r["id"].get<std::string>());
          EXPECT_EQ(entrada.multiplicador, m);
          EXPECT_EQ(entrada.estadistica, fondeo::examen(x, r, m, circular))
              << r["id"] << " x" << m << " n=" << n << (circular ? " circular" : "");
        }
      }
      EXPECT_EQ(lote.buscar("fn2_50k", 3.0), &lote.entradas[13 * 9 + 6]);
      EXPECT_EQ(lote.buscar("fn2_50k", 3.5), nullptr);
    }
  }
  EXPECT_THROW(fondeo::examen_lote(std::vector<double>(30, 0.01), Json::parse(R"([{"capital": 1000, "fases": [10],
      "perdida_max": 10}])"), fondeo::MULTIPLICADORES), comun::ErrorPy);
}

// A template with the given rules and price.
Json cuenta(const char* id, const char* reglas, const Json& precio = 100) {
  Json r = Json::parse(reglas);
  r["id"] = id;
  r["nombre"] = std::string("Cuenta ") + id;
  r["capital"] = 10000;
  if (!precio.is_null()) r["precio"] = precio;
  return r;
}

std::vector<std::string> ids(const std::vector<FilaFondeo>& filas) {
  std::vector<std::string> r;
  for (const FilaFondeo& f : filas) r.push_back(f.id.get<std::string>());
  return r;
}

TEST(Evaluar, CuentasDeUnaFirmaYOrden) {
  pruebas::DatosTemporales datos;
  const Tramo t = tramo(serie(783, 5));
  const std::vector<FilaFondeo> filas = fondeo::evaluar(t.ops, t.desde, t.hasta);
  ASSERT_EQ(filas.size(), 43u);

  // Best pass rate first; equal rates keep the list order.
  std::vector<std::string> en_lista;
  for (const Json& r : fondeo::PLANTILLAS()) en_lista.push_back(r["id"].get<std::string>());
  for (size_t i = 1; i < filas.size(); ++i) {
    const double a = filas[i - 1].mejor ? filas[i - 1].mejor->aprueba : 0.0;
    const double b = filas[i].mejor ? filas[i].mejor->aprueba : 0.0;
    ASSERT_GE(a, b);
    if (a == b) {
      const auto pos = [&](const FilaFondeo& f) {
        return std::find(en_lista.begin(), en_lista.end(), f.id.get<std::string>()) - en_lista.begin();
      };
      EXPECT_LT(pos(filas[i - 1]), pos(filas[i]));
    }
  }
  const auto fila = [&](std::string_view id) {
    for (const FilaFondeo& f : filas)
      if (f.id.get<std::string>() == id) return f;
    throw std::runtime_error("no such row");
  };

  // Two sizes of one programme: every figure alike, the cost in proportion to the price.
  const FilaFondeo a = fila("ftmo2_10k"), b = fila("ftmo2_200k");
  ASSERT_TRUE(a.mejor && b.mejor);
  ASSERT_GT(a.mejor->aprueba, 0.0);
  EstadisticaExamen sin_coste = *b.mejor;
  sin_coste.coste_por_aprobada = a.mejor->coste_por_aprobada;
  EXPECT_EQ(sin_coste, *a.mejor);
  EXPECT_EQ(a.curva, b.curva);
  EXPECT_EQ(a.mejor->coste_por_aprobada, static_cast<std::int64_t>(std::nearbyint(89 * 100 / a.mejor->aprueba)));
  EXPECT_EQ(b.mejor->coste_por_aprobada, static_cast<std::int64_t>(std::nearbyint(1080 * 100 / a.mejor->aprueba)));

  // The row as the interface gets it.
  const Json j = a.json();
  std::vector<std::string> claves;
  for (const auto& [k, v] : j.items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"id", "nombre", "empresa", "programa", "cuenta", "moneda", "capital",
                                              "precio", "multiplicador", "intentos", "aprueba", "diaria", "maxima",
                                              "tiempo", "dias_mediana", "coste_por_aprobada", "curva"}));
  EXPECT_EQ(j["moneda"], "EUR");
  EXPECT_EQ(comun::dumps(j["capital"]), "10000");
  EXPECT_EQ(j["curva"].size(), a.curva.size());
  EXPECT_EQ(comun::dumps(j["curva"][0]), "[" + comun::py_repr(a.curva[0].first) + ", " +
                                             comun::py_repr(a.curva[0].second) + "]");

  // The built-in list is the one in force when none is given.
  EXPECT_EQ(ids(fondeo::evaluar(t.ops, t.desde, t.hasta, Json::array())), ids(filas));
  EXPECT_TRUE(fondeo::evaluar({}, t.desde, t.hasta).empty());
}

TEST(Evaluar, SinDatosPasoCeroYSinPrecio) {
  // A small steady gain most days: a 1 % target passes everywhere; a daily
  // limit of 0.01 % fails on the first losing day; a 500 % target with a 50 %
  // floor never ends within the series.
  std::vector<double> x = serie(200, 9);
  for (double& d : x) d /= 10;
  const Tramo t = tramo(x);
  const char* facil = R"({"fases": [1], "perdida_max": 50})";
  const char* imposible = R"({"fases": [500], "perdida_diaria": 0.01, "perdida_max": 50})";
  const char* eterna = R"({"fases": [500], "perdida_max": 50})";
  const Json lista = Json::array({cuenta("c1", eterna), cuenta("cero", imposible), cuenta("gana", facil, nullptr),
                                  cuenta("c2", eterna)});
  const std::vector<FilaFondeo> filas = fondeo::evaluar(t.ops, t.desde, t.hasta, lista);
  EXPECT_EQ(ids(filas), (std::vector<std::string>{"gana", "c1", "cero", "c2"}));

  // Without a price: null in the row, and a cost of 0.
  const FilaFondeo& gana = filas[0];
  ASSERT_TRUE(gana.mejor);
  EXPECT_GT(gana.mejor->aprueba, 0);
  EXPECT_EQ(gana.mejor->coste_por_aprobada, 0);
  EXPECT_TRUE(gana.json()["precio"].is_null());
  EXPECT_EQ(gana.json()["moneda"], "USD");

  EXPECT_FALSE(filas[1].mejor);
  EXPECT_EQ(comun::dumps_utf8(filas[1].json()),
            R"({"id": "c1", "nombre": "Cuenta c1", "empresa": null, "programa": null, "cuenta": null, "sin_datos": true})");
  // No pass at any multiplier: no cost, and the multiplier 1.
  ASSERT_TRUE(filas[2].mejor);
  EXPECT_EQ(filas[2].mejor->aprueba, 0.0);
  EXPECT_FALSE(filas[2].mejor->coste_por_aprobada);
  EXPECT_EQ(filas[2].mejor->multiplicador, 1.0);
  EXPECT_EQ(filas[2].curva.size(), 9u);

  // As a loop every attempt ends: as many attempts as days.
  for (const FilaFondeo& f : fondeo::evaluar(t.ops, t.desde, t.hasta, lista, true)) {
    ASSERT_TRUE(f.mejor) << f.id;
    EXPECT_EQ(f.mejor->intentos, 200) << f.id;
  }
  // Fewer than 20 days: no data anywhere.
  const Tramo corto = tramo(std::vector<double>(x.begin(), x.begin() + 19));
  for (const FilaFondeo& f : fondeo::evaluar(corto.ops, corto.desde, corto.hasta, lista)) EXPECT_FALSE(f.mejor);

  // A template without a name or a capital cannot be shown.
  for (const char* k : {"id", "nombre", "capital"}) {
    Json mala = lista;
    mala[2].erase(k);
    try {
      fondeo::evaluar(t.ops, t.desde, t.hasta, mala);
      ADD_FAILURE() << k;
    } catch (const std::exception& e) {
      EXPECT_EQ(comun::texto_error(e), "KeyError: '" + std::string(k) + "'");
    }
  }
}

EstadisticaExamen cifras(double m, double aprueba, std::optional<std::int64_t> dias) {
  EstadisticaExamen e;
  e.multiplicador = m;
  e.aprueba = aprueba;
  e.dias_mediana = dias;
  return e;
}

TEST(Evaluar, MejorMultiplicador) {
  struct Caso {
    const char* que;
    std::vector<EstadisticaExamen> curva;
    double mejor;
  };
  const std::vector<Caso> casos{
      {"the highest pass rate", {cifras(0.5, 30.1, 40), cifras(1.0, 45.2, 30), cifras(2.0, 45.3, 90)}, 2.0},
      {"equal rates: fewer days", {cifras(0.5, 10, 5), cifras(1.0, 45.3, 30), cifras(2.0, 45.3, 20)}, 2.0},
      {"no passes: the multiplier 1", {cifras(0.5, 0, {}), cifras(1.0, 0, {}), cifras(2.0, 0, {})}, 1.0},
      {"no median counts as 9999 days", {cifras(0.5, 0, 9998), cifras(1.0, 0, {})}, 0.5},
      {"nearest to 1, 0.5 before 1.5", {cifras(0.25, 0, {}), cifras(0.5, 0, {}), cifras(1.5, 0, {})}, 0.5},
      {"1.5 before 3", {cifras(1.5, 0, {}), cifras(3.0, 0, {})}, 1.5},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(c.curva[fondeo::interno::mejor_entrada(c.curva)].multiplicador, c.mejor) << c.que;
}

TEST(NotaRapida, PlantillaYCasosSinNota) {
  pruebas::DatosTemporales datos;
  const std::vector<double> x = serie(783, 5);
  const Tramo t = tramo(x);

  // The short id names ftmo2_100k: its best pass rate at 0.5, 1 and 2, over 100, to three decimals.
  const fondeo::Lote lote =
      fondeo::examen_lote(x, Json::array({plantilla("ftmo2_100k")}), fondeo::MULTIPLICADORES_RAPIDA);
  double mejor = 0;
  for (const fondeo::EntradaLote& e : lote.entradas) mejor = std::max(mejor, e.estadistica.value().aprueba);
  ASSERT_GT(mejor, 0);
  const double nota = fondeo::nota_rapida(t.ops, t.desde, t.hasta);
  EXPECT_EQ(nota, comun::py_round(mejor / 100, 3));
  EXPECT_EQ(fondeo::nota_rapida(t.ops, t.desde, t.hasta, "ftmo2_100k"), nota);
  EXPECT_EQ(fondeo::nota_rapida(t.ops, t.desde, t.hasta, "ftmo2"), nota);

  // An id no template has scores the first template in force.
  Json propia = Json::array({cuenta("mia", R"({"empresa": "Yo", "fases": [2], "perdida_max": 20})"),
                             plantilla("ftmo2_100k")});
  fondeo::guardar_reglas(propia);
  const fondeo::Lote suya = fondeo::examen_lote(x, Json::array({propia[0]}), fondeo::MULTIPLICADORES_RAPIDA);
  double mejor_suya = 0;
  for (const fondeo::EntradaLote& e : suya.entradas) mejor_suya = std::max(mejor_suya, e.estadistica.value().aprueba);
  EXPECT_NE(mejor_suya, mejor);
  EXPECT_EQ(fondeo::nota_rapida(t.ops, t.desde, t.hasta, "nada"), comun::py_round(mejor_suya / 100, 3));
  EXPECT_EQ(fondeo::nota_rapida(t.ops, t.desde, t.hasta, "ftmo2"), nota);

  // No trades, or fewer than 20 days: 0.0.
  EXPECT_EQ(fondeo::nota_rapida({}, t.desde, t.hasta, "ftmo2"), 0.0);
  const Tramo corto = tramo(std::vector<double>(x.begin(), x.begin() + 19));
  EXPECT_EQ(fondeo::nota_rapida(corto.ops, corto.desde, corto.hasta, "mia"), 0.0);
}

}  // namespace
