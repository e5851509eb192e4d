// The generation loop: a genetic search over genomes on the election stretch
// of one market or portfolio, with the bank admission of every new genome
// that passes the user's filters and gains on the blind stretch.

#include "generador/busqueda/generar.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <optional>
#include <set>
#include <unordered_map>

#include "generador/banco/banco.hpp"
#include "generador/banco/archivo.hpp"
#include "generador/genoma/configuracion.hpp"
#include "generador/busqueda/registro_banco.hpp"
#include "generador/evaluacion/medidas.hpp"
#include "generador/evaluacion/curva.hpp"
#include "generador/evaluacion/nota.hpp"
#include "generador/evaluacion/filtros_usuario.hpp"
#include "generador/genoma/mutacion.hpp"
#include "generador/banco/admision.hpp"
#include "generador/banco/archivar.hpp"
#include "generador/banco/vaciar.hpp"
#include "generador/banco/migrar.hpp"
#include "generador/banco/curvas.hpp"
#include "tareas/tareas.hpp"

namespace generador {

namespace {

// Share of fresh random children, in a normal and in a restart generation.
constexpr double NUEVOS = 0.15;
constexpr double NUEVOS_REINICIO = 0.6;
// Score of a genome whose evaluation failed.
constexpr double FALLO = -99.0;
// Below this score a genome had no trades (or failed): left out of the mean.
constexpr double SIN_OPERACIONES = -9.0;
// Fewest trades for a nearest-miss candidate.
constexpr std::int64_t OPS_CERCA = 5;
// The score cache: past the cap, only the newest entries stay.
constexpr std::size_t CACHE_MAX = 150000;
constexpr std::size_t CACHE_QUEDAN = 50000;
constexpr double MARGEN_RECORD = 1e-9;

// A whole number from a hand-edited value within [lo, hi]; `defecto` when it
// is not a number.
std::int64_t entero_en(const Json& v, std::int64_t defecto, std::int64_t lo, std::int64_t hi) {
  std::int64_t n = defecto;
  if (comun::es_numero(v) && (v.is_number_integer() || std::isfinite(v.get<double>()))) {
    const double x = v.get<double>();
    n = v.is_number_integer() ? v.get<std::int64_t>()
        : x >= 9.2e18         ? hi
        : x <= -9.2e18        ? lo
                              : static_cast<std::int64_t>(x);
  }
  return std::clamp(n, lo, hi);
}

// Seed of the run's random source from the configuration's "semilla": a
// number as its integer, a text by its bytes (FNV-1a); none from entropy.
std::unique_ptr<comun::Azar> azar_de(const Json& semilla) {
  if (semilla.is_null()) return std::make_unique<comun::Azar>();
  if (semilla.is_string()) {
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char ch : semilla.get_ref<const std::string&>()) h = (h ^ ch) * 1099511628211ULL;
    return std::make_unique<comun::Azar>(h);
  }
  return std::make_unique<comun::Azar>(static_cast<std::uint64_t>(comun::py_int(semilla)));
}

// A score as stored: the failure score is the integer -99.
struct Nota {
  double v = FALLO;
  bool fallo = true;
  Json redondeada() const { return fallo ? Json(-99) : Json(comun::py_round(v, 3)); }
};

struct Evaluado {
  Nota nota;
  std::optional<Json> m;  // measures of the election stretch; none after a failure
};

// Score cache by genome key, trimmed to the newest entries added.
class Cache {
 public:
  const Evaluado* buscar(const std::string& k) const {
    auto it = mapa_.find(k);
    return it == mapa_.end() ? nullptr : &it->second;
  }
  void poner(const std::string& k, Evaluado e) {
    if (mapa_.emplace(k, std::move(e)).second) orden_.push_back(k);
  }
  void recortar() {
    if (mapa_.size() <= CACHE_MAX) return;
    while (orden_.size() > CACHE_QUEDAN) {
      mapa_.erase(orden_.front());
      orden_.pop_front();
    }
  }

 private:
  std::unordered_map<std::string, Evaluado> mapa_;
  std::deque<std::string> orden_;
};

struct Punto {
  Nota nota;
  Json x;
  std::string kx;
};

bool vacio(const std::optional<Json>& m) { return !m || !comun::py_truthy(*m); }

std::int64_t ops_de(const Json& m) {
  auto it = m.find("ops");
  return it == m.end() ? 0 : comun::py_int(*it);
}

// The bank blocks that other processes add to an entry while the loop runs.
// Exam and reserve protect an entry; a breakeven adoption replaced its genome,
// rules and base measures, which must not go back to the genome not examined.
void traer_de_disco(Json& banco) {
  const Json disco = leer_banco();
  std::unordered_map<std::string, const Json*> por_id;
  for (const Json& e : disco)
    if (e.is_object() && e.contains("id") && e["id"].is_string()) por_id.emplace(e["id"].get<std::string>(), &e);
  for (Json& e : banco) {
    if (!e.contains("id") || !e["id"].is_string()) continue;
    auto it = por_id.find(e["id"].get<std::string>());
    if (it == por_id.end()) continue;
    const Json& d = *it->second;
    for (const char* k : {"examen", "reserva"})
      if (d.contains(k) && comun::py_truthy(d[k])) e[k] = d[k];
    if (d.contains("breakeven_ajustado") && comun::py_truthy(d["breakeven_ajustado"]))
      for (const char* k : {"gen", "reglas", "eleccion", "ciegas", "breakeven_ajustado"})
        if (d.contains(k)) e[k] = d[k];
  }
}

Json cerca_de(double dist, const Json& m, const std::vector<Falta>& fallos) {
  Json c = Json::object();
  c["distancia"] = comun::py_round(dist, 4);
  for (const char* k : {"anual", "pf", "caida", "ops"}) c[k] = m.contains(k) ? m[k] : Json(nullptr);
  Json lista = Json::array();
  for (const Falta& f : fallos) lista.push_back(Json::array({f.texto, f.valor, f.requisito}));
  c["fallos"] = std::move(lista);
  return c;
}

}  // namespace

Json config_generar() {
  Json cfg = leer_config(CONFIG());
  // A population below 3 leaves the tournament without players and a bad
  // count would end the run with the state still saying it runs.
  cfg["poblacion"] = entero_en(cfg["poblacion"], CONFIG_INICIAL()["poblacion"].get<std::int64_t>(), POBLACION_MIN,
                               POBLACION_MAX);
  cfg["generaciones"] = entero_en(cfg["generaciones"], 0, 0, GENERACIONES_MAX);
  return cfg;
}

double nota_rapida_provisional(const std::vector<motor::Operacion>& ops, std::int64_t desde, std::int64_t hasta,
                               const std::string&) {
  if (ops.empty() || hasta <= desde) return 0.0;
  constexpr double MES = 30.4375 * 86400e9;
  const auto meses = static_cast<std::size_t>(std::ceil(static_cast<double>(hasta - desde) / MES));
  std::vector<double> suma(meses, 0.0);
  for (const motor::Operacion& o : ops) {
    if (o.salida < desde || o.salida >= hasta) continue;
    const auto i = std::min(meses - 1, static_cast<std::size_t>(static_cast<double>(o.salida - desde) / MES));
    suma[i] += o.neto;
  }
  std::size_t ganados = 0;
  for (double s : suma) ganados += s > 0 ? 1 : 0;
  return static_cast<double>(ganados) / static_cast<double>(meses);
}

void generar(const OpcionesGenerar& op) {
  // Start-up.
  Json cfg = config_generar();
  std::unique_ptr<comun::Azar> g = azar_de(cfg["semilla"]);
  const std::string clase = comun::py_str(cfg["clase"]);
  motor::CLASE(clase);
  std::unique_ptr<LabGen> lab_propio = op.lab ? op.lab(clase) : std::make_unique<LabGen>(clase);
  LabGen& lab = *lab_propio;
  const motor::Clave k{clase, comun::py_str(cfg["sim"])};
  const std::int64_t G = cfg["generaciones"].get<std::int64_t>();
  const std::int64_t poblacion = cfg["poblacion"].get<std::int64_t>();
  const Json cart = comun::py_truthy(cfg["cartera"]) ? cfg["cartera"] : Json(nullptr);
  const std::string tf = comun::py_str(cfg["tf"]);

  Json est = leer(ESTADO(), Json::object());
  estado_inicio(est, cfg);
  escribir(ESTADO(), est);

  // Markets with usable data.
  std::vector<motor::Clave> mb0;
  if (!cart.is_null()) {
    Json c = Json::object();
    c["clase"] = cfg["clase"];
    c["sim"] = cfg["sim"];
    c["tf"] = cfg["tf"];
    c["cartera"] = cart;
    mb0 = lab.miembros(c);
  } else if (lab.ms.count(k) && motor::usable(k, tf, lab.ms)) {
    mb0.push_back(k);
  }
  if (mb0.empty() || (!cart.is_null() && mb0.size() < 2)) {
    est["en_marcha"] = false;
    est["error"] = sin_datos(cfg);
    escribir(ESTADO(), est);
    return;
  }

  // Volume-based pieces only when every market has volume on most bars.
  bool vol = true;
  for (const motor::Clave& m : mb0) {
    motor::DatosPtr D = lab.datos(m, tf);
    std::int64_t con = 0;
    for (double v : D->v) con += v > 0 ? 1 : 0;
    vol = vol && D->n > 0 && static_cast<double>(con) / static_cast<double>(D->n) > 0.5;
  }
  cfg["_vol"] = vol;
  est["config"] = cfg;

  // One sample strategy fixes the members and the stretches of the run.
  const Json c0 = dic(cfg, al_azar(cfg, *g));
  const std::vector<motor::Clave> mb = lab.miembros(c0);
  const motor::Tiempos t = lab.tiempos(c0, mb);
  const std::int64_t ta = t[0], corte = t[1], tr = t[2];

  // The loop rewrites the bank from this copy: a bank file that exists but
  // cannot be read ends the run rather than being replaced by an empty bank.
  Json banco = leer_banco(Lectura::estricta);
  std::set<std::string> vistos;
  for (const Json& e : banco)
    if (e.contains("clave") && e["clave"].is_string()) vistos.insert(e["clave"].get<std::string>());
  vistos.merge(archivadas().claves);
  Cache cache;

  std::int64_t sig = 0;
  for (const Json& e : banco) sig = std::max(sig, numero_de(id_de(e)));
  if (est.contains("siguiente") && !est["siguiente"].is_null()) sig = std::max(sig, comun::py_int(est["siguiente"]));
  sig += 1;

  std::vector<Json> pobl;
  for (std::int64_t i = 0; i < poblacion; ++i) pobl.push_back(al_azar(cfg, *g));
  std::int64_t gen = 0, quieta = 0, evaluadas = 0;
  double record = -99.0;
  const bool fondeo = cfg["ranking"] == "fondeo";
  const std::string regla =
      comun::py_truthy(cfg["fondeo_regla"]) ? comun::py_str(cfg["fondeo_regla"]) : std::string("ftmo2_100k");

  while ((G == 0 || gen < G) && !fs::exists(PARAR())) {
    // 1. Scoring on the election stretch; each genome key is backtested once.
    std::vector<Punto> puntos;
    puntos.reserve(pobl.size());
    for (Json& x : pobl) {
      std::string kx = clave(x);
      if (!cache.buscar(kx)) {
        Evaluado e;
        try {
          auto [m, o] = medir_tramo(lab, dic(cfg, x), mb, ta, corte);
          if (fondeo && comun::a_double(m.at("ops")) >= comun::a_double(cfg["min_ops"]))
            m["fondeo"] = op.nota_rapida(o, ta, corte, regla);
          e.nota = Nota{nota(m, cfg), false};
          e.m = std::move(m);
        } catch (const std::exception&) {
          e = Evaluado{};
        }
        // A score that is not a number would break the sort: it counts as failed.
        if (std::isnan(e.nota.v)) e = Evaluado{};
        cache.poner(kx, std::move(e));
        ++evaluadas;
        est["evaluadas"] = evaluadas;
      }
      puntos.push_back(Punto{cache.buscar(kx)->nota, std::move(x), std::move(kx)});
    }

    // 2. Best first; equal scores keep the population order.
    std::stable_sort(puntos.begin(), puntos.end(), [](const Punto& a, const Punto& b) { return a.nota.v > b.nota.v; });
    const Punto& mejor = puntos.front();

    // 3. Nearest miss of the user's minimum filters.
    for (const Punto& p : puntos) {
      const Evaluado* e = cache.buscar(p.kx);
      if (!e || vacio(e->m) || ops_de(*e->m) < OPS_CERCA) continue;
      auto [dist, fallos] = falta_para_filtros(*e->m, cfg);
      const Json& cerca = est["cerca"];
      const double actual = cerca.is_object() && cerca.contains("distancia") ? comun::a_double(cerca["distancia"]) : 1e9;
      if (!fallos.empty() && dist < actual) est["cerca"] = cerca_de(dist, *e->m, fallos);
    }

    // 4. Bank admission, best first.
    for (const Punto& p : puntos) {
      const Evaluado* e = cache.buscar(p.kx);
      if (!e || vacio(e->m)) continue;
      const std::string cv = clave_banco(cfg, p.kx);
      if (vistos.count(cv) || vistos.count(p.kx) || p.nota.v <= FALLO) continue;
      const Json m = *e->m;
      // Not marked as seen: tried again in later generations.
      if (!pasa_filtros(m, cfg)) continue;
      const Json c = dic(cfg, p.x);
      auto [m2, o2] = medir_tramo(lab, c, mb, corte, tr);
      const Json* anual = m2.is_object() && m2.contains("anual") ? &m2["anual"] : nullptr;
      if (!comun::py_truthy(m2) || !(anual ? comun::a_double(*anual) > 0 : false)) {
        vistos.insert(cv);
        continue;
      }
      std::vector<motor::Operacion> todas = lab.correr(c, mb, ta, corte);
      todas.insert(todas.end(), o2.begin(), o2.end());
      const Hallazgo h{sig, p.x, m, m2, p.nota.v, gen + 1, curva(todas), corte};
      const bool entro = al_banco(banco, registro_banco(cfg, h));
      vistos.insert(cv);
      if (entro) ++sig;
    }

    // 5-6. Mean of the scores of genomes with trades; the run's record.
    std::vector<double> validas;
    for (const Punto& p : puntos)
      if (p.nota.v > SIN_OPERACIONES) validas.push_back(p.nota.v);
    if (mejor.nota.v > record + MARGEN_RECORD) {
      record = mejor.nota.v;
      quieta = 0;
    } else {
      ++quieta;
    }

    // 7. The state after this generation.
    est["generacion"] = gen + 1;
    anotar_historia(est, "mejor", mejor.nota.redondeada());
    anotar_historia(est, "media",
                    validas.empty() ? Json(0)
                                    : Json(comun::py_round(comun::suma_compensada(validas) /
                                                               static_cast<double>(validas.size()),
                                                           3)));
    est["hora"] = comun::hora_local(FORMATO_HORA);
    est["en_banco"] = banco.size();
    est["siguiente"] = sig;
    est["record"] = comun::py_round(record, 3);

    // 8. Bounded score cache.
    cache.recortar();

    // 9-11. What other processes did meanwhile: result blocks and adoptions,
    // the month's reserve attempts, strategies they archived. The bank's file
    // lock is held from the re-read to the write, so a change another process
    // makes in between cannot be overwritten.
    {
      const tareas::candado cerrojo_banco(BANCO());
      traer_de_disco(banco);
      est["intentos_reserva"] = intentos_usados();
      Archivadas fuera = archivadas();
      Json queda = Json::array();
      for (Json& e : banco) {
        const bool archivada = e.contains("id") && e["id"].is_string() && fuera.ids.count(e["id"].get<std::string>());
        if (!archivada) queda.push_back(std::move(e));
      }
      banco = std::move(queda);
      vistos.merge(fuera.claves);

      // 12. Files.
      escribir(ESTADO(), est);
      escribir(BANCO(), banco);
    }

    // 13. Next population: the elite, then random genomes, mutations and
    // crossovers of tournament winners.
    const std::size_t n_elite = std::max<std::size_t>(2, puntos.size() / 10);
    std::vector<Json> hijos;
    for (std::size_t i = 0; i < n_elite && i < puntos.size(); ++i) hijos.push_back(puntos[i].x);
    auto torneo = [&]() -> const Json& {
      const std::vector<std::size_t> tres = g->sample(puntos.size(), 3);
      std::size_t gana = tres[0];
      for (std::size_t i = 1; i < tres.size(); ++i)
        if (puntos[tres[i]].nota.v > puntos[gana].nota.v) gana = tres[i];
      return puntos[gana].x;
    };
    double nuevos = NUEVOS;
    if (quieta >= ESTANCADA) {
      nuevos = NUEVOS_REINICIO;
      quieta = 0;
      est["reinicios"] = comun::py_int(est["reinicios"]) + 1;
    }
    while (static_cast<std::int64_t>(hijos.size()) < poblacion) {
      const double r = g->random();
      if (r < nuevos) {
        hijos.push_back(al_azar(cfg, *g));
      } else if (r < nuevos + (1 - nuevos) * 0.5) {
        hijos.push_back(mutar(torneo(), cfg, *g));
      } else {
        const Json& a = torneo();
        const Json& b = torneo();
        hijos.push_back(cruzar(a, b, *g));
      }
    }
    pobl = std::move(hijos);
    ++gen;
  }

  est["en_marcha"] = false;
  est["fin"] = comun::ahora();
  est["hora"] = comun::hora_local(FORMATO_HORA);
  escribir(ESTADO(), est);
  if (fs::exists(PARAR())) fs::remove(PARAR());
}

}  // namespace generador
