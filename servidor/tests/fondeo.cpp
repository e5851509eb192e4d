// Funding exams from the interface: the trades of a strategy and their cache,
// the exam routes, the templates, the free-source refresh order and the live
// challenges, on the real simulator with a scripted lab and clock.
#include <atomic>
#include <cstdlib>
#include <map>

#include "descargar/descargar.hpp"
#include "fondeo/fondeo.hpp"
#include "generador/generador.hpp"
#include "motor/motor.hpp"
#include "pruebas/mercados.hpp"
#include "rutas/rutas.hpp"
#include "servidor/acciones/descargas.hpp"
#include "servidor/estado/fondeo.hpp"
#include "servidor/estado/retos.hpp"
#include "servidor/tests/ayuda.hpp"
#include "traer_metatrader/traer_metatrader.hpp"

using namespace prueba_servidor;

namespace {

// Times here are nanoseconds since 1970 in UTC, held in 64 bits; DIA is one day in that unit.
constexpr std::int64_t NS = 1000000000LL, DIA = 86400LL * NS;
constexpr std::int64_t ENE_2022 = 18995 * DIA;  // 2022-01-03, a Monday

// One trade a weekday over `dias` days from `desde`: +0.6 % three days in
// five, -0.5 % the others, each closing the day after its signal.
std::vector<motor::Operacion> operaciones(std::int64_t desde, int dias) {
  std::vector<motor::Operacion> ops;
  for (int i = 0; i < dias; ++i) {
    std::int64_t t = desde + i * DIA;
    // Skips the sixth and seventh day of each week counted from `desde`, which are Saturday and
    // Sunday only if `desde` is a Monday.
    if ((i % 7) >= 5) continue;
    // The pattern follows the calendar day, not the number of trades: days 0, 1 and 2 win, 3 and 4
    // lose, 5 and 6 are skipped, and day 7 wins because 7 % 5 is 2.
    ops.push_back(motor::Operacion{t, t + DIA, i % 5 < 3 ? 0.006 : -0.005, {}, 1, 0, 0.0});
  }
  return ops;
}

// The same history on each call, so a test can work out the expected reply by itself. The trades
// stop at day 725, which lets the last one close before `hasta` at day 730; the blind part starts
// at day 500.
servidor::OpsEstrategia historia() {
  servidor::OpsEstrategia o;
  o.desde = ENE_2022;
  o.corte = ENE_2022 + 500 * DIA;
  o.hasta = ENE_2022 + 730 * DIA;
  o.ops = operaciones(o.desde, 725);
  return o;
}

// The lab the routes use: scripted trades, every run counted with the record it got.
struct LabFalso {
  // The services are called from the server's threads while the test reads the lists and counters.
  std::mutex m;
  std::vector<Json> corridas;
  std::map<std::string, servidor::OpsEstrategia> por_mercado;  // by the record's "mercado"
  // When set, both kinds of run throw a ValueError with this text.
  std::optional<std::string> fallo;
  // The time of the last candle that a live run reports; trades that enter after it are left out.
  std::int64_t fin = ENE_2022 + 730 * DIA;
  std::vector<Json> directos;
  // The scripted clock, in seconds since 1970, unlike the nanoseconds of the trades.
  double ahora = 0;

  // The functions keep a bare `this`, so the lab must outlive the services they are put in.
  void poner(servidor::Servicios& s) {
    s.fondeo.hasta_reserva = [this](const Json& r) {
      std::lock_guard<std::mutex> g(m);
      // Noted before the failure check, so a run that throws is counted as well.
      corridas.push_back(r);
      if (fallo) throw comun::ValueError(*fallo);
      // A market without a script of its own gets the standard history.
      auto it = por_mercado.find(r.value("mercado", ""));
      return it != por_mercado.end() ? it->second : historia();
    };
    s.fondeo.directo = [this](const Json& r, std::int64_t inicio) {
      std::lock_guard<std::mutex> g(m);
      directos.push_back(r);
      if (fallo) throw comun::ValueError(*fallo);
      servidor::OpsDirecto d;
      d.fin = fin;
      for (const auto& o : historia().ops)
        if (o.entrada >= inicio && o.entrada <= fin) d.ops.push_back(o);
      return d;
    };
    s.fondeo.ahora = [this] {
      std::lock_guard<std::mutex> g(m);
      return ahora;
    };
  }
  // Counts the runs of the exam history, which tells a cache hit from a miss; live runs are kept
  // apart in `directos`.
  size_t n() {
    std::lock_guard<std::mutex> g(m);
    return corridas.size();
  }
};

Json entrada(const std::string& id, const std::string& mercado = "EURUSD", const std::string& clase = "forex") {
  // "nota", "examen" and "reserva" are the fields that the copy inside a challenge must leave out,
  // as CrearYBorrarRetos checks.
  return Json{{"id", id}, {"clase", clase}, {"mercado", mercado}, {"tf", "1h"}, {"lado", "largo"},
              {"gen", {{"fam", "x"}}}, {"nota", 1.0}, {"examen", nullptr}, {"reserva", nullptr}};
}

// Replaces the whole bank: entries written by an earlier call are gone.
void banco(const std::vector<Json>& entradas) { pruebas::escribir(generador::BANCO(), comun::dumps_utf8(Json(entradas))); }

Json filas(const std::vector<fondeo::FilaFondeo>& f) {
  Json r = Json::array();
  for (const auto& x : f) r.push_back(x.json());
  return r;
}

std::vector<std::string> claves(const Json& o) {
  std::vector<std::string> k;
  for (const auto& [c, _] : o.items()) k.push_back(c);
  return k;
}


class Fondeo : public ::testing::Test {
 protected:
  // The services hold a bare pointer to the lab, so it is built before the server and released
  // after it. The shorter period keeps the waits for the download watchers brief.
  void SetUp() override {
    lab = std::make_shared<LabFalso>();
    srv = std::make_unique<ServidorDePrueba>([l = lab](servidor::OpcionesServidor& op) {
      l->poner(op.servicios);
      op.servicios.mercado.periodo_descarga = std::chrono::milliseconds(10);
    });
  }
  void TearDown() override {
    {
      // The fake download must stop being alive before the wait below, or its watcher would go on
      // and the loop would never end. The lock is released first, as the watcher may need it.
      std::lock_guard<std::mutex> g(srv->falsos().m);
      srv->falsos().vivas.erase("descargar");
    }
    while (servidor::acciones::vigilantes_activos() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    srv.reset();
  }
  Json get(const std::string& objetivo) {
    auto r = srv->get(objetivo);
    // EXPECT and not ASSERT: a fatal assertion of GoogleTest returns without a value, so it can't
    // be used in a function that returns one.
    EXPECT_EQ(r.estado, 200) << objetivo;
    return Json::parse(r.cuerpo);
  }
  Json accion(const Json& peticion) {
    auto r = srv->post("/api/accion", comun::dumps_utf8(peticion));
    EXPECT_EQ(r.estado, 200);
    return Json::parse(r.cuerpo);
  }
  // The fake download task ends with these error lines in its status file;
  // returns once its watcher is gone.
  void terminar_descarga(const std::vector<std::string>& errores) {
    // The final status is written while the task still counts as alive, so its error lines are
    // already in place when the watcher sees it end.
    pruebas::escribir(descargar::ESTADO(), comun::dumps_utf8(Json{{"en_marcha", false}, {"total", 3}, {"hechos", 3},
                                                                   {"actual", ""}, {"errores", errores}}));
    {
      std::lock_guard<std::mutex> g(srv->falsos().m);
      srv->falsos().vivas.erase("descargar");
    }
    while (servidor::acciones::vigilantes_activos() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::vector<std::string> descargas() {
    std::lock_guard<std::mutex> g(srv->falsos().m);
    std::vector<std::string> r;
    // Other tasks may share the list of starts; rfind at position 0 keeps those that begin with
    // "descargar ".
    for (const auto& l : srv->falsos().lanzadas)
      if (l.rfind("descargar ", 0) == 0) r.push_back(l);
    return r;
  }

  std::shared_ptr<LabFalso> lab;
  std::unique_ptr<ServidorDePrueba> srv;
};

}  // namespace

TEST_F(Fondeo, DeDondeSalenLasOperaciones) {
  const servidor::Servicios s = [&] {
    // Starts from the real services and swaps the lab alone, so the look-up and the cache under
    // test are the real ones.
    servidor::Servicios x = servidor::servicios_reales();
    lab->poner(x);
    return x;
  }();
  auto h = historia();
  Json ops = Json::array();
  // Each stored trade has two more columns after entry, exit and net result, and reading must
  // accept them.
  for (int i = 0; i < 3; ++i) ops.push_back({h.ops[i].entrada, h.ops[i].salida, h.ops[i].neto, "x", 1});
  // E1 is also put in the bank, to show which source wins. E2 lacks "corte", and an external
  // strategy without it counts as not found.
  pruebas::escribir(servidor::estado().EXTERNAS,
                    comun::dumps_utf8(Json{{"E1", {{"ops", ops}, {"desde", 1}, {"corte", h.ops[1].entrada}, {"hasta", 9}}},
                                           {"E2", {{"ops", ops}, {"desde", 1}, {"hasta", 9}}}}));
  banco({entrada("E1"), entrada("G00001")});
  const std::string linea = R"({"id": "G00020", "mercado": ")";
  pruebas::escribir(generador::BASE() / generador::ARCHIVO_PROBADAS,
                    linea + "primera\"}\n" + linea + "segunda\"}\n{\"id\": \"G00020\", \"mercado\": roto\n" +
                        R"({"mercado": "xxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "id": "G00030"})" + "\n");
  pruebas::escribir(generador::BASE() / generador::ARCHIVO_SUSPENDIDAS,
                    linea + "suspendida\"}\n" + R"({"id": "G00021", "mercado": "solo_suspendida"})" + "\n");

  // External before the bank, never cached.
  auto e = servidor::ops_de("E1", s);
  EXPECT_EQ(e->ops.size(), 3u);
  EXPECT_EQ(e->corte, h.ops[1].entrada);
  // The cut falls on the entry of the second trade, so trades two and three are blind: one that
  // enters exactly at the cut belongs to the blind part.
  EXPECT_EQ(servidor::ciegas(*e).size(), 2u);
  EXPECT_EQ(lab->n(), 0u);
  EXPECT_THROW(servidor::ops_de("E2", s), servidor::EstrategiaNoEncontrada);

  // The bank, once.
  servidor::ops_de("G00001", s);
  servidor::ops_de("G00001", s);
  // Two requests and one run: the second was served from the cache.
  EXPECT_EQ(lab->n(), 1u);
  // Tested archive's last parsing line; the suspended one only when the first has nothing.
  servidor::ops_de("G00020", s);
  servidor::ops_de("G00021", s);
  // Entry 0 is the run of G00001. G00020 has two good lines and a broken last one, so "segunda"
  // wins, and its line in the suspended archive is not used.
  EXPECT_EQ(lab->corridas[1]["mercado"], "segunda");
  EXPECT_EQ(lab->corridas[2]["mercado"], "solo_suspendida");
  // The quoted id past the 40th character is not looked at.
  EXPECT_THROW(servidor::ops_de("G00030", s), servidor::EstrategiaNoEncontrada);
  EXPECT_THROW(servidor::ops_de("G99", s), servidor::EstrategiaNoEncontrada);
  // The cache lists its ids from oldest to newest. The external strategy and the failed look-ups
  // have left nothing in it.
  EXPECT_EQ(servidor::estado()._OPS.ids(), (std::vector<std::string>{"G00001", "G00020", "G00021"}));
}

TEST_F(Fondeo, LaCacheGuarda13YEchaLaMasAntigua) {
  servidor::Servicios s = servidor::servicios_reales();
  lab->poner(s);
  std::vector<Json> b;
  for (int i = 1; i <= 14; ++i) b.push_back(entrada("G" + std::to_string(i)));
  banco(b);
  for (int i = 1; i <= 13; ++i) servidor::ops_de("G" + std::to_string(i), s);
  servidor::ops_de("G1", s);  // a hit does not move it
  // Thirteen strategies fill the cache, and asking again for G1 added no run.
  EXPECT_EQ(lab->n(), 13u);
  servidor::ops_de("G14", s);
  EXPECT_EQ(lab->n(), 14u);
  // G14 pushed out G1 although G1 had just been used: entries leave in the order they came in. Had
  // the hit renewed G1, G2 would have gone and G3 would be first here.
  EXPECT_EQ(servidor::estado()._OPS.ids().front(), "G2");
  servidor::ops_de("G1", s);
  // G1 was pushed out before, so it has to be run again, and it takes the place of G2.
  EXPECT_EQ(lab->n(), 15u);
  EXPECT_EQ(servidor::estado()._OPS.ids().size(), 13u);
}

TEST(FondeoFechas, FechaUtcDeNanosegundos) {
  // Times before 1970 must round down: one nanosecond before zero is already 1969-12-31, while a
  // plain integer division would cut towards zero and give 1970-01-01.
  const std::vector<std::pair<std::int64_t, std::string>> casos = {
      {0, "1970-01-01"},
      {-1, "1969-12-31"},
      {-DIA, "1969-12-31"},
      {ENE_2022 + 86399 * NS, "2022-01-03"},  // 23:59:59 UTC stays that day in any zone
      {ENE_2022 + DIA, "2022-01-04"},
  };
  for (const auto& [t, f] : casos) EXPECT_EQ(servidor::pd_fecha(t), f) << t;
}

TEST_F(Fondeo, ExamenDeTodasLasCuentas) {
  banco({entrada("G00001")});
  Json r = get("/api/fondeo?id=G00001");
  EXPECT_EQ(claves(r), (std::vector<std::string>{"ok", "ciegas", "ops_ciegas", "todo", "desde", "hasta"}));
  auto h = historia();
  auto c = servidor::ciegas(h);
  EXPECT_EQ(r["ops_ciegas"], c.size());
  // The expected rows come from calling the simulator directly: the blind part runs from the cut
  // to the end and passes `true`, while the whole history starts at `desde` and uses the defaults.
  EXPECT_EQ(r["ciegas"], filas(fondeo::evaluar(c, h.corte, h.hasta, Json(), true)));
  EXPECT_EQ(r["todo"], filas(fondeo::evaluar(h.ops, h.desde, h.hasta)));
  EXPECT_EQ(r["desde"], servidor::pd_fecha(h.corte));
  EXPECT_EQ(r["hasta"], servidor::pd_fecha(h.hasta));
  // Without this, two empty lists would pass the comparisons above.
  EXPECT_FALSE(r["ciegas"].empty());

  // An unknown strategy is still a 200 with "ok" false, and the two routes word it differently.
  Json no = get("/api/fondeo?id=G77");
  EXPECT_EQ(no["ok"], false);
  EXPECT_EQ(no["texto"].get<std::string>().rfind("No se pudo calcular: ", 0), 0u);
  EXPECT_EQ(get("/api/fondeo_detalle?id=G77"), par(false, "Estrategia no encontrada"));

  // Longer than the 200 allowed for the reply, with a first letter of two bytes, so the cut is
  // tested on text that isn't plain ASCII.
  lab->fallo = "ñ" + std::string(300, 'x');
  // A new id is needed: G00001 is in the cache by now, so it would be answered without running the
  // lab and would not fail.
  banco({entrada("G00002")});
  Json largo = get("/api/fondeo?id=G00002");
  EXPECT_EQ(largo["texto"], comun::cortar("No se pudo calcular: ValueError: " + *lab->fallo, 200));
  EXPECT_EQ(get("/api/fondeo_detalle?id=G00002")["texto"], largo["texto"]);
}

TEST_F(Fondeo, UnaCuentaEnDetalle) {
  banco({entrada("G00001"), entrada("G00002", "SIN_CIEGAS"), entrada("G00003", "POCAS")});
  auto h = historia();
  servidor::OpsEstrategia sin_ciegas = h, pocas = h;
  // With the cut at the end of the history no trade enters the blind part, so G00002 has none.
  sin_ciegas.corte = h.hasta;
  pocas.ops.resize(3);
  // With the cut at the start all three remaining trades are blind: few, but not zero.
  pocas.corte = h.desde;
  pocas.hasta = h.desde + 10 * DIA;
  lab->por_mercado = {{"SIN_CIEGAS", sin_ciegas}, {"POCAS", pocas}};
  const Json primera = fondeo::reglas()[0];
  // Builds the reply that the route should give: "ok", then the fields of the simulator's detail,
  // then the number of trades and an empty text. It takes the simulator's result for granted, so
  // it suits only stretches with enough trades.
  auto detalle = [&](bool en_ciegas, const Json& m, const Json& regla) {
    auto ops = en_ciegas ? servidor::ciegas(h) : h.ops;
    Json d = *fondeo::detalle(ops, en_ciegas ? h.corte : h.desde, h.hasta, regla, en_ciegas, m);
    Json r = {{"ok", true}};
    for (const auto& [k, v] : d.items()) r[k] = v;
    r["ops"] = ops.size();
    r["texto"] = nullptr;
    return r;
  };
  // What a request with nothing but an id gets: the blind part, no multiplier and the first rule.
  // The next check shows that an unreadable "m" and an unknown rule fall back to the same.
  const Json ciegas_mejor = detalle(true, Json(), primera);
  EXPECT_EQ(get("/api/fondeo_detalle?id=G00001"), ciegas_mejor);
  EXPECT_EQ(get("/api/fondeo_detalle?id=G00001&m=x&regla=no_existe"), ciegas_mejor);
  EXPECT_EQ(get("/api/fondeo_detalle?id=G00001&tramo=ciegas&m=2"), detalle(true, 2.0, primera));
  const Json otra = fondeo::reglas()[3];
  EXPECT_EQ(get("/api/fondeo_detalle?id=G00001&tramo=todo&regla=" + otra["id"].get<std::string>()),
            detalle(false, Json(), otra));
  // A "tramo" that is sent but isn't "ciegas" is read as the whole history.
  EXPECT_EQ(get("/api/fondeo_detalle?id=G00001&tramo=otro"), detalle(false, Json(), primera));

  const std::string pocas_texto = "Pocas operaciones en ese tramo para simular el examen.";
  EXPECT_EQ(get("/api/fondeo_detalle?id=G00002&regla=no_existe"),
            (Json{{"ok", false}, {"ops", 0}, {"texto", pocas_texto}}));
  // Three trades give the same sentence as none, but with "sin_datos" added; the reply for zero
  // trades above doesn't have that key.
  EXPECT_EQ(get("/api/fondeo_detalle?id=G00003"),
            (Json{{"ok", false}, {"sin_datos", true}, {"ops", 3}, {"texto", pocas_texto}}));
  // An empty blind part is no error for the route of all accounts, which still answers and counts
  // 0.
  EXPECT_EQ(get("/api/fondeo?id=G00002")["ops_ciegas"], 0);
}

TEST_F(Fondeo, PlantillasGuardadasYRestauradas) {
  EXPECT_EQ(accion({{"accion", "fondeo_reglas_guardar"}}), par(false, "No hay ninguna empresa."));
  EXPECT_FALSE(fs::exists(fondeo::ARCHIVO()));
  const Json p = fondeo::PLANTILLAS();
  // The first two templates belong to one company, so the sentence counts 1 company and 2
  // accounts.
  EXPECT_EQ(accion({{"accion", "fondeo_reglas_guardar"}, {"reglas", {p[0], p[1]}}}),
            par(true, "Reglas guardadas (1 empresas, 2 cuentas). Se usan en los próximos cálculos."));
  EXPECT_EQ(get("/api/fondeo_reglas")["reglas"].size(), 2u);
  // The whole built-in list, as the interface shows it, can be saved back.
  std::set<std::string> empresas;
  // A set, because several accounts share a company and the sentence counts each company once.
  for (const Json& r : p) empresas.insert(r["empresa"].get<std::string>());
  EXPECT_EQ(accion({{"accion", "fondeo_reglas_guardar"}, {"reglas", p}}),
            par(true, "Reglas guardadas (" + std::to_string(empresas.size()) + " empresas, " +
                          std::to_string(p.size()) + " cuentas). Se usan en los próximos cálculos."));
  // A shorter list is saved first, so that the restore has something to undo.
  EXPECT_EQ(accion({{"accion", "fondeo_reglas_guardar"}, {"reglas", {p[0]}}})["ok"], true);
  EXPECT_EQ(accion({{"accion", "fondeo_reglas_restaurar"}}), par(true, "Reglas de serie restauradas."));
  Json r = get("/api/fondeo_reglas");
  EXPECT_EQ(claves(r), (std::vector<std::string>{"reglas", "plantillas"}));
  EXPECT_EQ(r["reglas"], r["plantillas"]);
  EXPECT_EQ(r["plantillas"], p);
}

TEST_F(Fondeo, OrdenDeRefrescoDeFuenteGratis) {
  servidor::Servicios s = servidor::servicios_reales();
  struct Caso {
    const char* clase;
    const char* mercado;
    const char* tf;
    std::vector<std::string> orden;
  };
  // The size ordered may be finer than the strategy's own: forex at 15m asks for 1m, crypto at 4h
  // for 1h, and a share at 30m for 5m. Y-SPY loses its prefix and is ordered by day. An empty list
  // means that no free source can refresh the market.
  const std::vector<Caso> casos = {
      {"forex", "EURUSD", "1h", {"duka:forex:EURUSD:1h"}},
      {"forex", "EURUSD", "15m", {"duka:forex:EURUSD:1m"}},
      {"cripto", "BTCUSDT", "5m", {"binance:cripto:BTCUSDT:5m"}},
      {"cripto", "BTCUSDT", "4h", {"binance:cripto:BTCUSDT:1h"}},
      {"etf", "Y-SPY", "15m", {"yahoo:etf:SPY:1d"}},
      {"forex", "GBPUSD", "1h", {}},  // imported from MetaTrader 5
      {"accion", "AAPL", "1h", {}},   // downloaded from Interactive Brokers
      {"accion", "ZZZQ", "30m", {"yahoo:accion:ZZZQ:5m"}},
      {"accion", "A B", "1h", {}},
  };
  // The source is looked up by class and market joined with "_". A null entry, as for EURUSD,
  // counts as no imported source, so its free refresh stays.
  pruebas::escribir(traer_metatrader::FUENTES(),
                    R"({"forex_GBPUSD": {"fuente": "mt5"}, "accion_AAPL": {"fuente": "ib"}, "forex_EURUSD": null})");
  for (const auto& c : casos)
    EXPECT_EQ(servidor::fuente_gratis(Json{{"clase", c.clase}, {"mercado", c.mercado}, {"tf", c.tf}}, s.banco), c.orden)
        << c.mercado << " " << c.tf;
  // Without "tf" no size can be chosen, and the call throws instead of guessing one.
  EXPECT_THROW(servidor::fuente_gratis(Json{{"clase", "forex"}, {"mercado", "EURUSD"}}, s.banco), std::exception);
}

namespace {

// TZ set for one scope, then put back.
class Zona {
 public:
  explicit Zona(const char* tz) {
    // The value is copied before setenv, which may invalidate the pointer that getenv returned.
    if (const char* v = std::getenv("TZ")) antes_ = v;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~Zona() {
    // TZ belongs to the whole process, so it must be put back or removed when the scope ends, also
    // after a failed assertion; tzset then makes the C library read it again.
    if (antes_) setenv("TZ", antes_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  // Empty when TZ wasn't set at all, which is restored differently from a TZ set to an empty text.
  std::optional<std::string> antes_;
};

}  // namespace

TEST_F(Fondeo, CrearYBorrarRetos) {
  Json b = entrada("G00001", "Y-SPY", "etf");
  // "tamano" must reach the copy in the challenge and "curva" must not; the check of "copia" below
  // depends on both.
  b["tamano"] = "riesgo";
  b["curva"] = {1, 2};
  banco({b});
  const double ahora = 1797435000;  // 2026-12-16 15:30 UTC, 17/12 00:30 in Tokyo
  lab->ahora = ahora;
  EXPECT_EQ(accion({{"accion", "fondeo_directo_crear"}, {"estrategia", "G9"}}), par(false, "Elige una estrategia del banco o de las probadas."));
  // A refused creation must not leave even an empty file behind.
  EXPECT_FALSE(fs::exists(servidor::estado().RETOS));

  const Json primera = fondeo::reglas()[0];
  struct Caso {
    Json m;
    double guardado;
  };
  // Numbers and numeric texts are accepted, while 0, 5, "abc" and null are all stored as 1.0.
  const std::vector<Caso> casos = {{1.5, 1.5}, {"1.5", 1.5}, {0, 1.0}, {5, 1.0}, {"abc", 1.0}, {nullptr, 1.0}, {"2", 2.0}};
  {
    // Tokyo is already on the 17th when UTC is on the 16th, so the date shown and the start used
    // for the trades can be told apart.
    Zona tokio("Asia/Tokyo");
    for (const auto& c : casos) {
      auto r = accion({{"accion", "fondeo_directo_crear"}, {"estrategia", "G00001"}, {"regla", "ftmo2"}, {"m", c.m}});
      EXPECT_EQ(r, par(true, "Reto en directo creado: G00001 en " + fondeo::regla_por_id("ftmo2")["nombre"].get<std::string>() +
                                 ". Empieza hoy; se pone al día solo cuando hay datos nuevos."));
    }
  }
  Json retos = Json::parse(pruebas::leer(servidor::estado().RETOS));
  ASSERT_EQ(retos.size(), casos.size());
  for (size_t i = 0; i < casos.size(); ++i) EXPECT_EQ(retos[i]["m"], casos[i].guardado) << casos[i].m;
  const Json& r0 = retos[0];
  EXPECT_EQ(claves(r0), (std::vector<std::string>{"rid", "estrategia", "regla", "m", "inicio_ns", "inicio", "copia"}));
  EXPECT_EQ(r0["rid"].get<std::string>().size(), 8u);
  EXPECT_EQ(r0["regla"], fondeo::regla_por_id("ftmo2")["id"]);
  // 1797435000 seconds are 20803 whole days and 15.5 hours; the start is cut down to midnight UTC,
  // whatever the local zone.
  EXPECT_EQ(r0["inicio_ns"], 20803 * DIA);  // 2026-12-16 00:00 UTC
  // The date for the reader follows the local zone, here one day ahead of the UTC start above.
  EXPECT_EQ(r0["inicio"], "17/12/2026");
  EXPECT_EQ(r0["copia"], (Json{{"id", "G00001"}, {"clase", "etf"}, {"mercado", "Y-SPY"}, {"tf", "1h"}, {"lado", "largo"},
                               {"gen", {{"fam", "x"}}}, {"tamano", "riesgo"}}));
  // An unknown rule doesn't stop the creation. This is the eighth challenge, which is why the loop
  // below starts at 8 and adds twelve more to reach 20.
  EXPECT_EQ(accion({{"accion", "fondeo_directo_crear"}, {"estrategia", "G00001"}, {"regla", "no_existe"}})["ok"], true);

  // At most 20; a deletion makes room.
  for (size_t i = casos.size() + 1; i < servidor::MAX_RETOS; ++i)
    EXPECT_EQ(accion({{"accion", "fondeo_directo_crear"}, {"estrategia", "G00001"}})["ok"], true);
  EXPECT_EQ(accion({{"accion", "fondeo_directo_crear"}, {"estrategia", "G00001"}}),
            par(false, "Como mucho 20 retos a la vez: borra alguno."));
  EXPECT_EQ(accion({{"accion", "fondeo_directo_borrar"}, {"rid", "zzzz"}}), par(false, "No encontrado."));
  // Copied as a string because `r0` refers into `retos`, which is assigned anew two lines below.
  const std::string rid = r0["rid"];
  EXPECT_EQ(accion({{"accion", "fondeo_directo_borrar"}, {"rid", rid}}), par(true, "Reto borrado."));
  retos = Json::parse(pruebas::leer(servidor::estado().RETOS));
  EXPECT_EQ(retos.size(), 19u);
  EXPECT_NE(retos[0]["rid"], rid);
  // A tested strategy that left the bank for its archive plays too, from its line.
  pruebas::escribir(generador::BASE() / generador::ARCHIVO_PROBADAS,
                    comun::dumps_utf8(entrada("G00002", "QQQ", "etf")) + "\n");
  // G00002 is in the archive and not in the bank. There are 19 challenges at this point, so it
  // takes the place that the deletion freed.
  EXPECT_EQ(accion({{"accion", "fondeo_directo_crear"}, {"estrategia", "G00002"}})["ok"], true);
  retos = Json::parse(pruebas::leer(servidor::estado().RETOS));
  EXPECT_EQ(retos.back()["copia"]["mercado"], "QQQ");

  // A damaged file is never written over.
  pruebas::escribir(servidor::estado().RETOS, "[{\"rid\": ");
  // The file can't be parsed, so the deletion fails. Writing a fresh list instead would lose the
  // challenges still readable in it.
  EXPECT_EQ(accion({{"accion", "fondeo_directo_borrar"}, {"rid", rid}})["ok"], false);
  EXPECT_EQ(pruebas::leer(servidor::estado().RETOS), "[{\"rid\": ");
}

TEST_F(Fondeo, RetosEvaluadosYRefrescoDeSusMercados) {
  auto h = historia();
  lab->fin = h.hasta;
  const double fin_s = static_cast<double>(h.hasta) / 1e9;
  // The age of the data is the clock minus the last candle: 1.9 hours here, which orders no
  // download, against 2.5 hours further down, which does.
  lab->ahora = fin_s + 1.9 * 3600;
  banco({entrada("G00001"), entrada("G00002", "Y-SPY", "etf")});
  const std::int64_t inicio = h.hasta - 60 * DIA;
  // "copia" is added only when given, so a challenge without it depends on finding its strategy in
  // the bank.
  auto reto = [&](const char* rid, const char* estrategia, Json copia) {
    Json r = {{"rid", rid}, {"estrategia", estrategia}, {"regla", "ftmo2"}, {"m", 1.0}, {"inicio_ns", inicio},
              {"inicio", "01/01/2024"}};
    if (!copia.is_null()) r["copia"] = copia;
    return r;
  };
  Json copia = entrada("G00003", "Y-QQQ", "etf");
  // The five cover the cases: a and b share one strategy, c has another market, d lives from its
  // copy alone, and e has neither a copy nor a strategy in the bank.
  pruebas::escribir(servidor::estado().RETOS,
                    comun::dumps_utf8(Json::array({reto("a", "G00001", nullptr), reto("b", "G00001", nullptr),
                                                   reto("c", "G00002", nullptr), reto("d", "G00003", copia),
                                                   reto("e", "G00004", nullptr)})));
  Json r = get("/api/fondeo_directo");
  ASSERT_EQ(claves(r), (std::vector<std::string>{"ok", "retos"}));
  const Json& l = r["retos"];
  ASSERT_EQ(l.size(), 5u);
  const Json regla = fondeo::regla_por_id("ftmo2");
  std::vector<motor::Operacion> ops;
  for (const auto& o : h.ops)
    if (o.entrada >= inicio) ops.push_back(o);
  // The reply is the stored challenge, then the simulator's state, then the names, the market and
  // the age of the data. A rule without a currency counts as USD.
  Json esperado = reto("a", "G00001", nullptr);
  const Json estado_reto = fondeo::directo(ops, inicio, h.hasta, regla, 1.0);
  for (const auto& [k, v] : estado_reto.items()) esperado[k] = v;
  esperado["regla_nombre"] = regla["nombre"];
  esperado["capital"] = regla["capital"];
  esperado["moneda"] = regla.value("moneda", Json("USD"));
  esperado["mercado"] = "EURUSD";
  esperado["tf"] = "1h";
  esperado["ultima_vela"] = servidor::pd_fecha(h.hasta);
  esperado["horas_sin_datos"] = 1.9;
  esperado["gratis"] = true;
  EXPECT_EQ(l[0], esperado);
  // The prefix "Y-" is dropped for the reader, though the record keeps Y-SPY.
  EXPECT_EQ(l[2]["mercado"], "SPY");
  EXPECT_EQ(l[3]["mercado"], "QQQ");  // from its copy: the strategy left the bank
  // The fourth live run got d's copy, so a and b were each evaluated although they share a
  // strategy; e never reached the lab.
  EXPECT_EQ(lab->directos[3], copia);
  EXPECT_EQ(l[4], (Json{{"rid", "e"}, {"estrategia", "G00004"}, {"regla", "ftmo2"}, {"m", 1.0}, {"inicio_ns", inicio},
                        {"inicio", "01/01/2024"}, {"error", "La estrategia ya no está en el banco."}}));
  EXPECT_TRUE(descargas().empty());  // 1.9 hours: fresh enough

  // 2.5 hours: one order of the distinct ids, sorted, for one year.
  lab->ahora = fin_s + 2.5 * 3600;
  get("/api/fondeo_directo");
  // a and b give the same id and it is ordered once. e has no market to refresh, so three ids
  // remain, joined by commas; the last argument is the year.
  EXPECT_EQ(descargas(), std::vector<std::string>{"descargar descargar duka:forex:EURUSD:1h,yahoo:etf:QQQ:1d,"
                                                  "yahoo:etf:SPY:1d 1.0"});
  // Within 1800 s nothing more, and after them nothing while the download runs.
  lab->ahora += 1700;
  get("/api/fondeo_directo");
  lab->ahora += 200;
  get("/api/fondeo_directo");
  EXPECT_EQ(descargas().size(), 1u);
  EXPECT_FALSE(get("/api/fondeo_directo")["retos"][0].contains("refresco_fallido"));

  // The download ends with the Dukascopy id failed: the challenges on that
  // market say why, the others nothing.
  const std::string sin_red = "Sin conexión a internet: no se pudo llegar a datafeed.dukascopy.com";
  // Error lines come in two forms, with market and size or with the full id. Both must be matched
  // to their market, and the part that names it is removed from the message.
  terminar_descarga({"EURUSD 1h: " + sin_red, "yahoo:etf:QQQ:1d: ValueError: no"});
  Json tras = get("/api/fondeo_directo")["retos"];
  EXPECT_EQ(tras[0]["refresco_fallido"], sin_red);
  EXPECT_EQ(tras[1]["refresco_fallido"], sin_red);
  // No error line names SPY, so its challenge says nothing even though it was in the same order.
  EXPECT_FALSE(tras[2].contains("refresco_fallido")) << tras[2];
  EXPECT_EQ(tras[3]["refresco_fallido"], "ValueError: no");
  // Fresh data again (a download by hand): nothing to say.
  lab->ahora = fin_s + 3600;
  EXPECT_FALSE(get("/api/fondeo_directo")["retos"][0].contains("refresco_fallido"));

  // The next refresh goes well: the failure is forgotten.
  lab->ahora = fin_s + 2.5 * 3600 + 1900 + 1801;
  get("/api/fondeo_directo");
  EXPECT_EQ(descargas().size(), 2u);
  EXPECT_EQ(get("/api/fondeo_directo")["retos"][0]["refresco_fallido"], sin_red);  // still running
  // A download that ends without error lines clears the failure.
  terminar_descarga({});
  EXPECT_FALSE(get("/api/fondeo_directo")["retos"][0].contains("refresco_fallido"));

  // A failing evaluation is reported on its challenge alone.
  lab->fallo = "sin velas";
  Json f = get("/api/fondeo_directo")["retos"];
  EXPECT_EQ(f[0]["error"], "No se pudo calcular: ValueError: sin velas");
  // e has no strategy to run, so it keeps its own message and the lab's failure doesn't touch it.
  EXPECT_EQ(f[4]["error"], "La estrategia ya no está en el banco.");

  // A challenge or a file of the wrong kind is left out; the route still answers.
  pruebas::escribir(servidor::estado().RETOS, comun::dumps_utf8(Json::array({7, reto("e", "G00004", nullptr), "x"})));
  f = get("/api/fondeo_directo")["retos"];
  ASSERT_EQ(f.size(), 1u) << f;
  EXPECT_EQ(f[0]["rid"], "e");
  // An object or a number where a list should be counts as no challenges, not as an error.
  for (const char* malo : {R"({"rid": "a"})", "3"}) {
    pruebas::escribir(servidor::estado().RETOS, malo);
    EXPECT_EQ(get("/api/fondeo_directo"), (Json{{"ok", true}, {"retos", Json::array()}})) << malo;
  }
}

// A refresh download killed half-way refreshed nothing it was asked for: its
// markets say so, and the failure of an earlier refresh stays until one ends well.
TEST_F(Fondeo, UnRefrescoInterrumpidoCuentaComoFallido) {
  auto h = historia();
  lab->fin = h.hasta;
  const double fin_s = static_cast<double>(h.hasta) / 1e9;
  lab->ahora = fin_s + 2.5 * 3600;
  banco({entrada("G00001"), entrada("G00002", "Y-SPY", "etf")});
  Json retos = Json::array();
  // Neither challenge has a copy; both take their strategy from the bank, one market each, so the
  // order holds two ids.
  for (const char* e : {"G00001", "G00002"})
    retos.push_back({{"rid", e}, {"estrategia", e}, {"regla", "ftmo2"}, {"m", 1.0}, {"inicio_ns", h.hasta - 60 * DIA},
                     {"inicio", "01/01/2024"}});
  pruebas::escribir(servidor::estado().RETOS, comun::dumps_utf8(retos));
  // The first refresh fails for EURUSD.
  get("/api/fondeo_directo");
  ASSERT_EQ(descargas().size(), 1u);
  const std::string sin_red = "Sin conexión a internet: no se pudo llegar a datafeed.dukascopy.com";
  // SPY isn't named, so the first refresh leaves a failure for EURUSD alone.
  terminar_descarga({"EURUSD 1h: " + sin_red});
  // The second one is killed after its first market: its status file still
  // says it runs, and no line names either market.
  lab->ahora += 1801;
  get("/api/fondeo_directo");
  ASSERT_EQ(descargas().size(), 2u);
  // The sign of an interruption is the contradiction set up here: the file says that it runs and
  // has no errors, while the task is about to disappear.
  pruebas::escribir(descargar::ESTADO(),
                    comun::dumps_utf8(Json{{"en_marcha", true}, {"total", 2}, {"hechos", 1},
                                           {"actual", "EURUSD 1 h · meses · 3 de 132"}, {"errores", Json::array()}}));
  {
    std::lock_guard<std::mutex> g(srv->falsos().m);
    // Ended by hand and not with terminar_descarga(), which would write a finished status over the
    // one above.
    srv->falsos().vivas.erase("descargar");
  }
  while (servidor::acciones::vigilantes_activos() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const Json tras = get("/api/fondeo_directo")["retos"];
  const std::string cortada = "la descarga que los refrescaba se interrumpió antes de terminar";
  // EURUSD now gives the interruption as its reason, in place of the network failure of the first
  // refresh.
  EXPECT_EQ(tras[0]["refresco_fallido"], cortada) << tras[0];
  // SPY had no earlier failure, so this message can only come from the interrupted download.
  EXPECT_EQ(tras[1]["refresco_fallido"], cortada) << tras[1];
}

// The real lab on a generated market: the exam routes and a live challenge
// of a bank strategy, as the interface asks for them.
TEST(FondeoDeVerdad, ExamenYRetoDeUnaEstrategiaDelBanco) {
  generador::instalar();
  // The lab is left as the real one; the shorter period alone is changed, for the wait at the end.
  ServidorDePrueba srv([](servidor::OpcionesServidor& op) { op.servicios.mercado.periodo_descarga = std::chrono::milliseconds(10); });
  pruebas::mercado_en_datos("forex", "EURUSD", 6000);
  Json b = {{"id", "G00001"}, {"clase", "forex"}, {"mercado", "EURUSD"}, {"tf", "1h"}, {"lado", 1},
            {"gen", {{"fam", "ema"}, {"p", {9, 30}}, {"filtros", Json::array()}, {"stop", 2.0}, {"barras", 24},
                     {"salida", "fija"}, {"tp", 2.0}, {"be", 0}, {"sesion", false}}},
            {"examen", nullptr}, {"reserva", nullptr}};
  banco({b});
  {
    // The labs are kept for the whole process and could hold data from other folders; the
    // generator's own lock is taken because they are shared.
    std::lock_guard<std::mutex> g(generador::CERROJO());
    generador::_LABS().clear();  // labs of earlier tests' folders
  }
  auto get = [&](const std::string& o) { return Json::parse(srv.get(o).cuerpo); };
  Json f = get("/api/fondeo?id=G00001");
  ASSERT_EQ(f["ok"], true) << f;
  // The exam gives one row for each rule in force.
  EXPECT_EQ(f["ciegas"].size(), fondeo::reglas().size());
  Json d = get("/api/fondeo_detalle?id=G00001&tramo=todo");
  // The blind part is a piece of the whole history, so the whole must have more trades.
  EXPECT_GT(d["ops"].get<int>(), f["ops_ciegas"].get<int>()) << d;

  auto r = Json::parse(srv.post("/api/accion", R"({"accion": "fondeo_directo_crear", "estrategia": "G00001"})").cuerpo);
  ASSERT_EQ(r["ok"], true) << r;
  Json l = get("/api/fondeo_directo");
  ASSERT_EQ(l["retos"].size(), 1u);
  const Json& reto = l["retos"][0];
  EXPECT_FALSE(reto.contains("error")) << reto;
  // The challenge starts today and the candles end years before, so it has no trades and can be
  // neither passed nor lost.
  EXPECT_EQ(reto["estado"], "en_curso");  // no candle after today's start
  EXPECT_EQ(reto["gratis"], true);
  // The generated hours end in 2023: a refresh of the market was ordered.
  {
    std::lock_guard<std::mutex> g(srv.falsos().m);
    EXPECT_EQ(srv.falsos().lanzadas.back(), "descargar descargar duka:forex:EURUSD:1h 1.0");
    // This test has no fixture, so it does the work of Fondeo::TearDown itself: end the fake
    // download, then wait for its watcher before the server is destroyed.
    srv.falsos().vivas.erase("descargar");
  }
  while (servidor::acciones::vigilantes_activos() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
