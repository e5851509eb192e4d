// The lab of genome strategies: masks and their cache, members, sizing.
#include <gtest/gtest.h>

#include <thread>

#include "generador/evaluacion/despacho.hpp"
#include "generador/genoma/catalogo.hpp"
#include "generador/genoma/configuracion.hpp"
#include "generador/genoma/genoma.hpp"
#include "generador/genoma/mutacion.hpp"
#include "generador/evaluacion/estrategia.hpp"
#include "generador/evaluacion/labgen.hpp"
#include "generador/tests/datos_prueba.hpp"
#include "pruebas/pruebas.hpp"

using generador::Json;
using generador::LabGen;
using motor::Clave;
using motor::Mascara;

namespace {

motor::TablaPtr tabla(int n, unsigned semilla) { return pruebas::paseo(n, semilla); }

// A lab whose signal fires on the bars listed in p (buys) or every 7th bar
// from p's first member (sells), and whose filter "par" keeps even bars.
struct LabGuion : LabGen {
  using LabGen::LabGen;
  int calculos = 0;

  Mascara senal(const motor::Datos& D, const Json& fam, const Json& p, int lado) override {
    if (fam != "guion") return LabGen::senal(D, fam, p, lado);
    ++calculos;
    Mascara m(D.n, 0);
    if (lado > 0)
      for (const auto& i : p) m[i.get<std::size_t>()] = 1;
    else
      for (std::int64_t i = p[0].get<std::int64_t>(); i < D.n; i += 7) m[i] = 1;
    return m;
  }
  Mascara filtro(const motor::Datos& D, const Json& f) override {
    if (f["t"] != "par") return LabGen::filtro(D, f);
    Mascara m(D.n, 0);
    for (std::int64_t i = 0; i < D.n; i += 2) m[i] = 1;
    return m;
  }
};

const Clave EURUSD{"forex", "EURUSD"};

motor::Mercados mercados() {
  return {{EURUSD, tabla(400, 1)},
          {{"forex", "GBPUSD"}, tabla(400, 2)},
          {{"forex", "Y-AUDUSD"}, tabla(400, 3)},
          {{"indice", "EURUSD"}, tabla(400, 4)}};
}

Json genoma(Json p = {250, 260, 300}) {
  return {{"fam", "guion"}, {"p", p},      {"filtros", Json::array()}, {"salida", "fija"},
          {"stop", 2.0},    {"tp", 2.0},   {"barras", 12},             {"entrada", nullptr}};
}

Json estrategia(const Json& x, const Json& cambios = Json::object()) {
  Json cfg = {{"clase", "forex"}, {"sim", "EURUSD"}, {"tf", "1h"}, {"lado", 1}};
  cfg.update(cambios);
  return generador::dic(cfg, x);
}

TEST(LabGen, MascarasSeGuardanPorMercadoGenomaYLado) {
  LabGuion lab(mercados(), nullptr);
  auto D = lab.datos(EURUSD, "1h");
  const Json x = genoma();
  auto a = lab.mascaras(EURUSD, *D, x, 1);
  EXPECT_EQ(lab.mascaras(EURUSD, *D, x, 1).get(), a.get());
  EXPECT_EQ(lab.calculos, 1);
  EXPECT_TRUE((*a)[250] && (*a)[260] && !(*a)[251]);
  lab.mascaras(EURUSD, *D, x, -1);
  Json otra = x;
  otra["tp"] = 3.0;  // another duplicate key, computed again
  EXPECT_NE(lab.mascaras(EURUSD, *D, otra, 1).get(), a.get());
  EXPECT_EQ(lab.calculos, 3);

  // Filters are ANDed in; one with a "tf" goes to the higher timeframe.
  Json filtrado = x;
  filtrado["filtros"] = {{{"t", "par"}, {"tf", ""}}};
  auto f = lab.mascaras(EURUSD, *D, filtrado, 1);
  EXPECT_TRUE((*f)[250] && (*f)[260] && (*f)[300]);
  filtrado["p"] = {251, 260};
  f = lab.mascaras(EURUSD, *D, filtrado, 1);
  EXPECT_TRUE(!(*f)[251] && (*f)[260]);
  // On 4-hour candles (the even ones kept): bar 260 (20:00) sees the 16:00
  // candle, the 64th; bar 263 (23:00) sees the 20:00 candle, the 65th.
  filtrado["filtros"][0]["tf"] = "4h";
  filtrado["p"] = {260, 263};
  f = lab.mascaras(EURUSD, *D, filtrado, 1);
  EXPECT_TRUE((*f)[260] && !(*f)[263]);

  // Past 300 masks the cache starts again; masks handed out stay valid.
  auto& cache = generador::anexo(*D).masc;
  for (int i = 0; cache.size() < 301; ++i) lab.mascaras(EURUSD, *D, genoma({i}), 1);
  lab.mascaras(EURUSD, *D, genoma({399}), 1);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_TRUE((*a)[250]);
}

TEST(LabGen, SenalSinReglaYEstrategiaDelMotor) {
  LabGuion lab(mercados(), nullptr);
  auto D = lab.datos(EURUSD, "1h");
  try {
    lab.senal(*D, "abc", Json::array(), 1);
    FAIL();
  } catch (const comun::ErrorPy& e) {
    EXPECT_EQ(comun::texto_error(e), "ValueError: señal desconocida abc");
  }
  // Building the dispatch checks the rule tables: catalogue keys only, once each.
  EXPECT_EQ(generador::regla_senal("no_existe"), nullptr);
  // A map without "gen" gets the engine's masks of its family.
  const Json motor_c = {{"clase", "forex"}, {"sim", "EURUSD"}, {"tf", "1h"}, {"fam", "rsi"}, {"p", {14, 30}}};
  const auto s = lab.sen(EURUSD, motor_c, *D);
  const auto propio = motor::senales(*D, "rsi", Json{14, 30});
  EXPECT_EQ(Mascara(s->de_compra().begin(), s->de_compra().end()), propio.compra);
  EXPECT_EQ(Mascara(s->de_venta().begin(), s->de_venta().end()), propio.venta);
}

TEST(LabGen, SenDaLaMascaraDelLadoYLaOpuesta) {
  LabGuion lab(mercados(), nullptr);
  auto D = lab.datos(EURUSD, "1h");
  const Json x = genoma();
  const Mascara compra = *lab.mascaras(EURUSD, *D, x, 1), venta = *lab.mascaras(EURUSD, *D, x, -1);
  const Mascara nada(D->n, 0);
  struct Caso {
    int lado;
    const char* salida;
    const Mascara &compra, &venta;
  } casos[] = {{1, "fija", compra, nada},
               {-1, "fija", nada, venta},
               {1, "contraria", compra, venta},
               {-1, "contraria", compra, venta}};
  for (const auto& k : casos) {
    Json g = x;
    g["salida"] = k.salida;
    const auto s = lab.sen(EURUSD, estrategia(g, {{"lado", k.lado}}), *D);
    EXPECT_EQ(Mascara(s->de_compra().begin(), s->de_compra().end()), k.compra) << k.lado << k.salida;
    EXPECT_EQ(Mascara(s->de_venta().begin(), s->de_venta().end()), k.venta) << k.lado << k.salida;
  }
}

TEST(LabGen, MiembrosDeUnaCarteraEnElOrdenDelLab) {
  LabGuion lab(mercados(), nullptr);
  auto c = estrategia(genoma(), {{"cartera", {"Y-AUDUSD", "GBPUSD", "USDJPY", "EURUSD"}}});
  // The daily-only market has no hourly data; "indice" is another class.
  EXPECT_EQ(lab.miembros(c), (std::vector<Clave>{EURUSD, {"forex", "GBPUSD"}}));
  EXPECT_EQ(lab.miembros(estrategia(genoma())), std::vector<Clave>{EURUSD});
}

// Loose portfolio maps: list entries that are not text match no market, a
// class that is not text has none, a timeframe that is not text fails once a
// listed market is met, and a list without its class or timeframe fails.
TEST(LabGen, MiembrosDeUnaCarteraSuelta) {
  LabGuion lab(mercados(), nullptr);
  const Json c = estrategia(genoma(), {{"cartera", {5, nullptr, "GBPUSD"}}});
  EXPECT_EQ(lab.miembros(c), (std::vector<Clave>{{"forex", "GBPUSD"}}));
  auto con = [&c](const char* k, const Json& v) {
    Json r = c;
    r[k] = v;
    return r;
  };
  EXPECT_TRUE(lab.miembros(con("clase", 1)).empty());
  auto sin = [&c](const char* k) {
    Json r = c;
    r.erase(k);
    return r;
  };
  struct Caso {
    Json c;
    const char* error;
  } casos[] = {{con("tf", 60), "TypeError: 'tf' must be text"},
               {sin("clase"), "KeyError: 'clase'"},
               {sin("tf"), "KeyError: 'tf'"}};
  for (const auto& k : casos) {
    try {
      lab.miembros(k.c);
      ADD_FAILURE() << k.error;
    } catch (const comun::ErrorPy& e) {
      EXPECT_EQ(comun::texto_error(e), k.error);
    }
  }
  // Without a listed market of the class the timeframe is never looked at.
  Json sin_miembros = con("tf", 60);
  sin_miembros["cartera"] = {"USDJPY"};
  EXPECT_TRUE(lab.miembros(sin_miembros).empty());
}

TEST(LabGen, FraccionYCoste) {
  pruebas::DatosTemporales carpeta;  // the capital setting is read from a fresh data folder
  motor::iniciar();
  // Risk 1 %, stop 2 ATR, ATR 1.5, next open 100: 3 % away, a third of the slot.
  auto D = prueba::datos({.o = {100, 100, 100}, .h = {}, .l = {}, .c = {100, 100, 100}, .atr = {1.5, 0.1, 0},
                          .e200 = {}, .ts = {}});
  LabGuion lab(mercados(), nullptr);
  auto c = estrategia(genoma(), {{"tamano", "riesgo"}, {"riesgo_pct", 1.0}});
  EXPECT_DOUBLE_EQ(lab.fraccion(*D, 0, c), 1.0 / 3);
  EXPECT_DOUBLE_EQ(lab.fraccion(*D, 1, c), 5.0);  // forex caps at 30
  c["clase"] = "cripto";
  EXPECT_DOUBLE_EQ(lab.fraccion(*D, 1, c), 2.0);  // 0.2 % away: 5, capped at 2
  EXPECT_EQ(lab.fraccion(*D, 2, c), 0.0);         // no stop distance (last bar: its own open)
  c["tamano"] = "capital";
  EXPECT_EQ(lab.fraccion(*D, 2, c), 1.0);
  // A whole slot costs what the engine charges for it.
  for (std::int64_t M : {1, 3})
    EXPECT_DOUBLE_EQ(lab.coste_f(EURUSD, 1.0, M, 2.0), 2 * motor::coste("forex", motor::CAP() / M));
}

TEST(LabGen, CorrerConRiesgoSoloCambiaLaAportacionNeta) {
  pruebas::DatosTemporales carpeta;
  motor::iniciar();
  LabGuion lab(mercados(), nullptr);
  const Json x = genoma({220, 240, 260, 280, 300, 320});
  const std::vector<Clave> uno{EURUSD}, dos{EURUSD, {"forex", "GBPUSD"}};
  for (const auto& mb : {uno, dos}) {
    const auto capital = lab.correr(estrategia(x), mb, 0, INT64_MAX, 1.5);
    ASSERT_GE(capital.size(), 6u);
    const auto riesgo = lab.correr(estrategia(x, {{"tamano", "riesgo"}, {"riesgo_pct", 0.5}}), mb, 0, INT64_MAX, 1.5);
    ASSERT_EQ(riesgo.size(), capital.size());
    const double pl = static_cast<double>(mb.size());
    for (std::size_t t = 0; t < riesgo.size(); ++t) {
      const auto &r = riesgo[t], &k = capital[t];
      EXPECT_EQ(std::tie(r.entrada, r.salida, r.mercado, r.lado, r.vela, r.bruto),
                std::tie(k.entrada, k.salida, k.mercado, k.lado, k.vela, k.bruto));
      const auto D = lab.datos(r.mercado, "1h");
      const double d = 2.0 * D->atr[r.vela] / D->o[r.vela + 1];
      const double f = std::min(0.005 / d, 30.0);
      const double coste = (0.0001 * f + 4.0 * pl / motor::CAP()) * 1.5;
      EXPECT_DOUBLE_EQ(r.neto, (f * r.bruto - coste) / pl);
    }
  }
  EXPECT_TRUE(lab.correr(estrategia(x), {}, 0, INT64_MAX).empty());
}

TEST(MemoriaAcotada, GuardaDentroDelTopeYSueltaLaMenosUsada) {
  generador::MemoriaAcotada m;
  auto valor = [](int v) { return std::make_shared<const int>(v); };
  auto de = [&](const char* k) { auto v = m.buscar(k); return v ? *std::static_pointer_cast<const int>(v) : -1; };
  m.poner("a", valor(1), 40, 100);
  m.poner("b", valor(2), 40, 100);
  EXPECT_EQ(de("a"), 1);                                   // "b" is now the least recently used
  m.poner("c", valor(3), 40, 100);                         // 120 > 100: "b" leaves
  EXPECT_EQ(de("b"), -1);
  EXPECT_EQ(de("a") + de("c"), 4);
  EXPECT_EQ(m.bytes(), 80u);
  EXPECT_EQ(*std::static_pointer_cast<const int>(m.poner("a", valor(9), 40, 100)), 1);  // the kept one wins
  auto grande = m.poner("d", valor(4), 101, 100);          // larger than the budget: handed back, not kept
  EXPECT_EQ(*std::static_pointer_cast<const int>(grande), 4);
  EXPECT_EQ(de("d"), -1);
  EXPECT_EQ(m.size(), 2u);
  m.poner("e", valor(5), 100, 100);                        // everything else leaves
  EXPECT_EQ(m.size(), 1u);
  EXPECT_EQ(m.bytes(), 100u);
}

// One budget for every owner: a new value pushes out the least recently used
// one of whichever owner; an owner's values leave with it.
TEST(MemoriaAcotada, UnTopeParaTodosLosDuenos) {
  generador::MemoriaAcotada m;
  auto valor = [](int v) { return std::make_shared<const int>(v); };
  m.poner("a", valor(1), 40, 100, 1);
  m.poner("a", valor(2), 40, 100, 2);  // the same key of another owner is another value
  EXPECT_EQ(*std::static_pointer_cast<const int>(m.buscar("a", 2)), 2);
  m.poner("b", valor(3), 40, 100, 2);  // 120 > 100: owner 1's "a" leaves
  EXPECT_EQ(m.buscar("a", 1), nullptr);
  EXPECT_EQ(m.size_de(1), 0u);
  EXPECT_EQ(m.size_de(2), 2u);
  EXPECT_EQ(m.bytes_de(2), 80u);
  m.poner("c", valor(4), 10, 100, 3);
  m.soltar(2);
  EXPECT_EQ(m.size(), 1u);
  EXPECT_EQ(m.bytes(), 10u);
  EXPECT_EQ(m.buscar("b", 2), nullptr);
}

// With a list for them, what a new value pushes out (and a value that loses
// to the one kept) is handed to the caller alive, to be freed outside its lock.
TEST(MemoriaAcotada, LoQueSaleVaALaListaDelQueLlama) {
  generador::MemoriaAcotada m;
  auto valor = [](int v) { return std::make_shared<const int>(v); };
  std::vector<generador::MemoriaAcotada::Valor> fuera;
  m.poner("a", valor(1), 60, 100, 0, &fuera);
  m.poner("a", valor(9), 60, 100, 0, &fuera);  // loses to the kept one
  m.poner("b", valor(2), 60, 100, 0, &fuera);  // 120 > 100: "a" leaves
  ASSERT_EQ(fuera.size(), 2u);
  EXPECT_EQ(*std::static_pointer_cast<const int>(fuera[0]), 9);
  EXPECT_EQ(*std::static_pointer_cast<const int>(fuera[1]), 1);
  EXPECT_EQ(fuera[1].use_count(), 1);  // the memory no longer holds it
  EXPECT_EQ(m.buscar("a"), nullptr);
  EXPECT_EQ(m.bytes(), 60u);
}

// Every signal of the catalogue and every filter kind, a mutation of each and
// some random genomes.
std::vector<Json> genomas_del_catalogo() {
  Json cfg = generador::CONFIG_INICIAL();
  cfg["clase"] = "forex";
  cfg["sim"] = "EURUSD";
  cfg["tf"] = "1h";
  cfg["_vol"] = true;
  cfg["multi_tf"] = true;
  comun::Azar g(31);
  std::vector<Json> xs;
  for (const auto& s : generador::SENALES) {
    Json x = generador::al_azar(cfg, g);
    x["fam"] = s.clave;
    x["p"] = generador::p_al_azar(s.clave, g);
    xs.push_back(x);
  }
  for (const auto& f : generador::FILTROS) {
    Json fl = generador::filtro_al_azar(f.clave, g, cfg);
    if (fl.is_null()) continue;
    Json x = xs[xs.size() % generador::SENALES.size()];
    x["filtros"] = Json::array({generador::con_tf(fl, g, cfg)});
    xs.push_back(x);
  }
  for (std::size_t i = 0, n = xs.size(); i < n; ++i) xs.push_back(generador::mutar(xs[i], cfg, g));
  for (int i = 0; i < 20; ++i) xs.push_back(generador::al_azar(cfg, g));
  return xs;
}

// The mask, or the error text, of genome x on side `lado` of D.
std::string mascara_o_error(LabGen& lab, const motor::Datos& D, const Json& x, int lado) {
  try {
    return comun::dumps(Json(*lab.mascaras(EURUSD, D, x, lado)));
  } catch (const std::exception& e) {
    return comun::texto_error(e);
  }
}

// Both sides of every genome with nothing kept: a budget of one byte computes
// every array afresh for every rule that asks.
std::vector<std::string> sin_memoria(const motor::TablaPtr& tabla, const std::vector<Json>& xs) {
  LabGen lab(motor::Mercados{{EURUSD, tabla}}, nullptr);
  const motor::Datos R(tabla);
  generador::anexo(R).tope = 1;
  std::vector<std::string> r;
  for (const Json& x : xs)
    for (int lado : {1, -1}) r.push_back(mascara_o_error(lab, R, x, lado));
  EXPECT_EQ(generador::valores_guardados(R), 0u);
  return r;
}

// The masks computed on one data object, whose memory they share (with a
// budget so small that it drops values all the time, and with the usual one),
// equal those computed with nothing kept, errors included.
TEST(LabGen, MascarasConIndicadoresCompartidosComoRecienCalculadas) {
  const auto tabla = pruebas::paseo(2500, 5, pruebas::utc(2024, 1, 2), pruebas::HORA, 1000, true);
  const std::vector<Json> xs = genomas_del_catalogo();
  const std::vector<std::string> solos = sin_memoria(tabla, xs);
  LabGen lab(motor::Mercados{{EURUSD, tabla}}, nullptr);
  for (std::size_t tope : {std::size_t{150'000}, std::size_t{0}}) {
    const motor::Datos D(tabla);
    generador::anexo(D).tope = tope;
    std::size_t k = 0;
    for (const Json& x : xs)
      for (int lado : {1, -1}) EXPECT_EQ(mascara_o_error(lab, D, x, lado), solos[k++]) << comun::dumps(x) << " " << lado;
    if (tope) {
      EXPECT_LE(generador::bytes_guardados(D), tope);
    }
  }
}

// Four labs on four threads share one data object and its small memory, each
// going through the genomes from another starting point: the masks stay those
// computed with nothing kept.
TEST(LabGen, MascarasCompartidasEntreHilos) {
  const auto tabla = pruebas::paseo(1500, 6, pruebas::utc(2024, 1, 2), pruebas::HORA, 1000, true);
  const std::vector<Json> xs = genomas_del_catalogo();
  const std::vector<std::string> solos = sin_memoria(tabla, xs);
  const motor::Datos D(tabla);
  generador::anexo(D).tope = 100'000;
  constexpr std::size_t HILOS = 4;
  std::vector<std::vector<std::string>> vistas(HILOS, std::vector<std::string>(solos.size()));
  std::vector<std::thread> hilos;
  for (std::size_t h = 0; h < HILOS; ++h)
    hilos.emplace_back([&, h] {
      LabGen propio(motor::Mercados{{EURUSD, tabla}}, nullptr);
      for (std::size_t j = 0; j < xs.size(); ++j) {
        const std::size_t i = (j + h * xs.size() / HILOS) % xs.size();
        for (int s = 0; s < 2; ++s) vistas[h][2 * i + s] = mascara_o_error(propio, D, xs[i], s == 0 ? 1 : -1);
      }
    });
  for (auto& t : hilos) t.join();
  for (std::size_t h = 0; h < HILOS; ++h) EXPECT_EQ(vistas[h], solos) << h;
}

}  // namespace
