// The generation loop: a genetic search over genomes on the election stretch
// of one market or portfolio, with the bank admission of every new genome
// that passes the user's filters and gains on the blind stretch.

#include "generador/busqueda/generar.hpp"
#include "fondeo/fondeo.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "generador/banco/banco.hpp"
#include "generador/banco/archivo.hpp"
#include "generador/genoma/configuracion.hpp"
#include "generador/busqueda/registro_banco.hpp"
#include "generador/busqueda/editor.hpp"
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
#include "generador/banco/cerrojo.hpp"
#include "generador/banco/resultados.hpp"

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

// The ids of the bank in their order: the loop only adds and removes whole
// entries, so a change of its own shows here.
std::vector<std::string> ids_de(const Json& banco) {
  std::vector<std::string> ids;
  ids.reserve(banco.size());
  for (const Json& e : banco) {
    auto id = e.find("id");
    ids.push_back(id == e.end() ? std::string() : id->is_string() ? id->get<std::string>() : comun::py_str(*id));
  }
  return ids;
}

// Writes `datos` to `ruta` unless the file already holds exactly its bytes:
// a full bank is megabytes, and most generations change nothing in it.
void escribir_si_cambia(const fs::path& ruta, const Json& datos) {
  std::optional<std::string> actual;
  try {
    actual = comun::leer_texto(ruta);
  } catch (const std::exception&) {
    // unreadable: written again
  }
  if (!actual || *actual != comun::dumps_utf8(datos)) escribir(ruta, datos);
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

// The lab over the instruments the search can use: its market and the
// portfolio's, with their hourly, daily and minute files (the daily twin
// decides which file serves "1d"). The class's other files are not read: the
// loop's results do not depend on them, and a large one costs time and memory.
// A portfolio given other than as a list takes every market of the class.
std::unique_ptr<LabGen> lab_de_la_busqueda(const std::string& clase, const Json& cfg) {
  const Json cartera = cfg.value("cartera", Json());
  if (comun::py_truthy(cartera) && !cartera.is_array()) return std::make_unique<LabGen>(clase);
  std::set<std::string> bases{motor::base(motor::Clave{clase, comun::py_str(cfg.value("sim", Json()))})};
  if (cartera.is_array())
    for (const Json& s : cartera)
      if (s.is_string()) bases.insert(motor::base(motor::Clave{clase, s.get<std::string>()}));
  motor::Mercados ms = motor::mercados_de_instrumentos(clase, bases);
  return std::make_unique<LabGen>(std::move(ms), motor::minutos());
}

// Why the funding template `regla` cannot score a run; nullopt when it can.
std::optional<std::string> plantilla_inservible(const std::string& regla) {
  try {
    const std::optional<Json> r = fondeo::buscar_regla(regla);
    if (!r) return "No existe la plantilla de fondeo «" + regla + "»";
    fondeo::Plantilla::leer(*r);
    return std::nullopt;
  } catch (const comun::ErrorPy& e) {
    return e.tipo() == "ValueError" ? std::string(e.what()) : comun::texto_error(e);
  }
}

}  // namespace

Json config_generar() {
  return Configuracion::leer(leer_config(CONFIG())).json();
}

namespace {

// One generation run, step by step: the configuration, lab, members and
// stretches fixed at the start, and what the loop carries from one generation
// to the next.
class Corrida {
 public:
  explicit Corrida(const OpcionesGenerar& op) : op_(op) {}

  // Start-up: the configuration, the state file, the members with usable
  // data, the stretches, the bank and the first population. False when the
  // market has no usable data (the state file then says so).
  bool iniciar();
  // Another generation is due: within the configured count and no PARAR file.
  bool sigue() const { return G_ >= 0 && (G_ == 0 || gen_ < G_) && !fs::exists(PARAR()); }
  void generacion();
  // The state of a finished run; PARAR is deleted.
  void cerrar();
  // The state of a run ended by an error.
  void fallar(const std::exception& e);

 private:
  bool elegir_miembros();
  void medir_volumen();
  void leer_banco_y_poblar();
  void quitar_ya_archivadas();
  void siguiente_id(std::set<std::string> usados);
  std::vector<Punto> puntuar();
  Evaluado evaluar(const Json& x);
  void avisar_fallo(const std::exception& e);
  void mas_cercano(const std::vector<Punto>& puntos);
  void admitir(const std::vector<Punto>& puntos);
  void anotar_generacion(const std::vector<Punto>& puntos);
  void sincronizar_con_disco();
  void criar(const std::vector<Punto>& puntos);

  const OpcionesGenerar& op_;
  Json cfg_, est_, banco_, cart_;
  std::unique_ptr<comun::Azar> g_;
  std::unique_ptr<LabGen> lab_;
  motor::Clave k_;
  std::string tf_, regla_;
  std::int64_t G_ = 0, poblacion_ = 0;
  bool fondeo_ = false;
  std::vector<motor::Clave> mb0_, mb_;
  std::int64_t ta_ = 0, corte_ = 0, tr_ = 0;
  std::set<std::string> vistos_;
  Cache cache_;
  std::int64_t sig_ = 0;
  std::vector<Json> pobl_;
  std::int64_t gen_ = 0, quieta_ = 0, evaluadas_ = 0;
  // The bank file as this loop last left it, its ids, and the results file
  // read then: while all three stand, there is nothing on disk to bring in.
  std::optional<FirmaArchivo> firma_banco_;
  std::vector<std::string> ids_banco_;
  std::weak_ptr<const Json> resultados_vistos_;
  double record_ = -99.0;
  // Failure texts of genome evaluations already written to the task log.
  std::set<std::string> fallos_;
};

bool Corrida::iniciar() {
  cfg_ = config_generar();
  g_ = azar_de(cfg_["semilla"]);
  const std::string clase = comun::py_str(cfg_["clase"]);
  motor::CLASE(clase);
  lab_ = op_.lab ? op_.lab(clase) : lab_de_la_busqueda(clase, cfg_);
  k_ = motor::Clave{clase, comun::py_str(cfg_["sim"])};
  G_ = cfg_["generaciones"].get<std::int64_t>();
  poblacion_ = cfg_["poblacion"].get<std::int64_t>();
  cart_ = comun::py_truthy(cfg_["cartera"]) ? cfg_["cartera"] : Json(nullptr);
  tf_ = comun::py_str(cfg_["tf"]);

  est_ = leer(ESTADO(), Json::object());
  estado_inicio(est_, cfg_);
  escribir(ESTADO(), est_);
  if (!elegir_miembros()) return false;
  medir_volumen();

  // One sample strategy fixes the members and the stretches of the run.
  const Json c0 = dic(cfg_, al_azar(cfg_, *g_));
  mb_ = lab_->miembros(c0);
  const motor::Tiempos t = lab_->tiempos(c0, mb_);
  ta_ = t[0], corte_ = t[1], tr_ = t[2];
  leer_banco_y_poblar();
  // A funding template that is missing or cannot be played ends the run
  // before any genome is scored against it.
  if (std::optional<std::string> error = fondeo_ ? plantilla_inservible(regla_) : std::nullopt) {
    est_["en_marcha"] = false;
    est_["error"] = *error;
    escribir(ESTADO(), est_);
    return false;
  }
  return true;
}

// Markets with usable data; without them the state says so and the run ends.
bool Corrida::elegir_miembros() {
  if (!cart_.is_null()) {
    Json c = Json::object();
    c["clase"] = cfg_["clase"];
    c["sim"] = cfg_["sim"];
    c["tf"] = cfg_["tf"];
    c["cartera"] = cart_;
    mb0_ = lab_->miembros(c);
  } else if (lab_->ms.count(k_) && motor::usable(k_, tf_, lab_->ms)) {
    mb0_.push_back(k_);
  }
  if (mb0_.empty() || (!cart_.is_null() && mb0_.size() < 2)) {
    est_["en_marcha"] = false;
    est_["error"] = sin_datos(cfg_);
    escribir(ESTADO(), est_);
    return false;
  }
  return true;
}

// Volume-based pieces only when every market has volume on most bars.
void Corrida::medir_volumen() {
  bool vol = true;
  for (const motor::Clave& m : mb0_) {
    motor::DatosPtr D = lab_->datos(m, tf_);
    std::int64_t con = 0;
    for (double v : D->v) con += v > 0 ? 1 : 0;
    vol = vol && D->n > 0 && static_cast<double>(con) / static_cast<double>(D->n) > 0.5;
  }
  cfg_["_vol"] = vol;
  est_["config"] = cfg_;
}

void Corrida::leer_banco_y_poblar() {
  // The loop rewrites the bank from this copy: a bank file that exists but
  // cannot be read ends the run rather than being replaced by an empty bank.
  banco_ = leer_banco(Lectura::estricta);
  quitar_ya_archivadas();
  for (const Json& e : banco_)
    if (e.contains("clave") && e["clave"].is_string()) vistos_.insert(e["clave"].get<std::string>());
  Archivadas arch = archivadas();
  vistos_.merge(arch.claves);
  siguiente_id(arch.ids);

  for (std::int64_t i = 0; i < poblacion_; ++i) pobl_.push_back(al_azar(cfg_, *g_));
  fondeo_ = cfg_["ranking"] == "fondeo";
  regla_ = comun::py_truthy(cfg_["fondeo_regla"]) ? comun::py_str(cfg_["fondeo_regla"]) : std::string("ftmo2_100k");
}

// A strategy pushed out of the bank is appended to the suspended archive at
// once, while the bank file is rewritten only at the end of the generation:
// after a kill in between it stands in both. The archive line is the truth.
void Corrida::quitar_ya_archivadas() {
  std::set<std::pair<std::string, std::string>> fuera;
  for (LineaArchivada& l : lineas_archivadas(_arch().first)) fuera.emplace(std::move(l.id), std::move(l.clave));
  if (fuera.empty()) return;
  Json queda = Json::array();
  for (Json& e : banco_) {
    auto id = e.find("id");
    auto cv = e.find("clave");
    const bool archivada = id != e.end() && id->is_string() && cv != e.end() && cv->is_string() &&
                           fuera.count({id->get<std::string>(), cv->get<std::string>()});
    if (!archivada) queda.push_back(std::move(e));
  }
  banco_ = std::move(queda);
}

// New ids go above every id ever given, so that a lost state file cannot
// hand out the id of an archived strategy (the loop would drop the newcomer
// as archived): the bank, both archives, the archived ids, the results keys
// and the state's "siguiente".
void Corrida::siguiente_id(std::set<std::string> usados) {
  for (const fs::path& archivo : {_arch().first, BASE() / ARCHIVO_PROBADAS})
    for (LineaArchivada& l : lineas_archivadas(archivo)) usados.insert(std::move(l.id));
  Json estado = Json::object();
  if (est_.contains("siguiente") && !est_["siguiente"].is_null()) estado["siguiente"] = est_["siguiente"];
  sig_ = siguiente_numero_editor(banco_, usados, leer(RESULTADOS(), Json::object()), estado);
}

void Corrida::generacion() {
  std::vector<Punto> puntos = puntuar();
  // Best first; equal scores keep the population order.
  std::stable_sort(puntos.begin(), puntos.end(), [](const Punto& a, const Punto& b) { return a.nota.v > b.nota.v; });
  mas_cercano(puntos);
  admitir(puntos);
  anotar_generacion(puntos);
  // Bounded score cache.
  cache_.recortar();
  sincronizar_con_disco();
  criar(puntos);
  ++gen_;
}

// Scoring on the election stretch; each genome key is backtested once.
std::vector<Punto> Corrida::puntuar() {
  std::vector<Punto> puntos;
  puntos.reserve(pobl_.size());
  for (Json& x : pobl_) {
    std::string kx = clave(x);
    if (!cache_.buscar(kx)) {
      cache_.poner(kx, evaluar(x));
      ++evaluadas_;
      est_["evaluadas"] = evaluadas_;
    }
    puntos.push_back(Punto{cache_.buscar(kx)->nota, std::move(x), std::move(kx)});
  }
  return puntos;
}

// The score and election measures of one genome; a genome whose evaluation
// fails scores FALLO, and its failure text goes to the task log once a run.
Evaluado Corrida::evaluar(const Json& x) {
  Evaluado e;
  try {
    auto [m, o] = medir_tramo(*lab_, dic(cfg_, x), mb_, ta_, corte_);
    if (fondeo_ && comun::a_double(m.at("ops")) >= comun::a_double(cfg_["min_ops"]))
      m["fondeo"] = op_.nota_rapida(o, ta_, corte_, regla_);
    e.nota = Nota{nota(m, cfg_), false};
    e.m = std::move(m);
  } catch (const std::exception& ex) {
    e = Evaluado{};
    avisar_fallo(ex);
  }
  // A score that is not a number would break the sort: it counts as failed.
  if (std::isnan(e.nota.v)) e = Evaluado{};
  return e;
}

void Corrida::avisar_fallo(const std::exception& e) {
  const std::string texto = comun::texto_error(e);
  if (!fallos_.insert(texto).second) return;
  std::cout << comun::hora_local("%d/%m %H:%M") << " error al evaluar un genoma (nota -99): " << texto << std::endl;
}

// The nearest miss of the user's minimum filters.
void Corrida::mas_cercano(const std::vector<Punto>& puntos) {
  for (const Punto& p : puntos) {
    const Evaluado* e = cache_.buscar(p.kx);
    if (!e || vacio(e->m) || ops_de(*e->m) < OPS_CERCA) continue;
    auto [dist, fallos] = falta_para_filtros(*e->m, cfg_);
    const Json& cerca = est_["cerca"];
    const double actual = cerca.is_object() && cerca.contains("distancia") ? comun::a_double(cerca["distancia"]) : 1e9;
    if (!fallos.empty() && dist < actual) est_["cerca"] = cerca_de(dist, *e->m, fallos);
  }
}

// Bank admission, best first.
void Corrida::admitir(const std::vector<Punto>& puntos) {
  for (const Punto& p : puntos) {
    const Evaluado* e = cache_.buscar(p.kx);
    if (!e || vacio(e->m)) continue;
    const std::string cv = clave_banco(cfg_, p.kx);
    if (vistos_.count(cv) || vistos_.count(p.kx) || p.nota.v <= FALLO) continue;
    const Json m = *e->m;
    // Not marked as seen: tried again in later generations.
    if (!pasa_filtros(m, cfg_)) continue;
    const Json c = dic(cfg_, p.x);
    auto [m2, o2] = medir_tramo(*lab_, c, mb_, corte_, tr_);
    const Json* anual = m2.is_object() && m2.contains("anual") ? &m2["anual"] : nullptr;
    if (!comun::py_truthy(m2) || !(anual ? comun::a_double(*anual) > 0 : false)) {
      vistos_.insert(cv);
      continue;
    }
    std::vector<motor::Operacion> todas = lab_->correr(c, mb_, ta_, corte_);
    todas.insert(todas.end(), o2.begin(), o2.end());
    const Hallazgo h{sig_, p.x, m, m2, p.nota.v, gen_ + 1, curva(todas), corte_};
    const bool entro = al_banco(banco_, registro_banco(cfg_, h));
    vistos_.insert(cv);
    if (entro) ++sig_;
  }
}

// The generation record: the mean of the scores of genomes with trades, the
// run's record, and the state after this generation.
void Corrida::anotar_generacion(const std::vector<Punto>& puntos) {
  const Punto& mejor = puntos.front();
  std::vector<double> validas;
  for (const Punto& p : puntos)
    if (p.nota.v > SIN_OPERACIONES) validas.push_back(p.nota.v);
  if (mejor.nota.v > record_ + MARGEN_RECORD) {
    record_ = mejor.nota.v;
    quieta_ = 0;
  } else {
    ++quieta_;
  }

  est_["generacion"] = gen_ + 1;
  anotar_historia(est_, "mejor", mejor.nota.redondeada());
  anotar_historia(est_, "media",
                  validas.empty() ? Json(0)
                                  : Json(comun::py_round(comun::suma_compensada(validas) /
                                                             static_cast<double>(validas.size()),
                                                         3)));
  est_["hora"] = comun::hora_local(FORMATO_HORA);
  est_["en_banco"] = banco_.size();
  est_["siguiente"] = sig_;
  est_["record"] = comun::py_round(record_, 3);
}

// What other processes did meanwhile: result blocks and adoptions, the
// month's reserve attempts, strategies they archived; then the files. The
// bank's file lock is held from the re-read to the write, so a change another
// process makes in between cannot be overwritten. The bank is read again only
// when its file or the results file changed since the loop's last write, and
// written only when its bytes change.
void Corrida::sincronizar_con_disco() {
  const CerrojoArchivo cerrojo_banco(BANCO());
  const std::optional<FirmaArchivo> firma = firma_archivo(BANCO());
  const std::shared_ptr<const Json> resultados = resultados_leidos(Lectura::tolerante);
  const bool al_dia = firma && firma == firma_banco_ && resultados == resultados_vistos_.lock();
  if (!al_dia) traer_de_disco(banco_);
  est_["intentos_reserva"] = intentos_usados();
  Archivadas fuera = archivadas();
  Json queda = Json::array();
  for (Json& e : banco_) {
    const bool archivada = e.contains("id") && e["id"].is_string() && fuera.ids.count(e["id"].get<std::string>());
    if (!archivada) queda.push_back(std::move(e));
  }
  banco_ = std::move(queda);
  vistos_.merge(fuera.claves);

  escribir(ESTADO(), est_);
  std::vector<std::string> ids = ids_de(banco_);
  if (!al_dia) {
    escribir_si_cambia(BANCO(), banco_);
  } else if (ids != ids_banco_) {
    escribir(BANCO(), banco_);
  }
  firma_banco_ = firma_archivo(BANCO());
  ids_banco_ = std::move(ids);
  resultados_vistos_ = resultados;
}

// The next population: the elite, then random genomes, mutations and
// crossovers of tournament winners.
void Corrida::criar(const std::vector<Punto>& puntos) {
  const std::size_t n_elite = std::max<std::size_t>(2, puntos.size() / 10);
  std::vector<Json> hijos;
  for (std::size_t i = 0; i < n_elite && i < puntos.size(); ++i) hijos.push_back(puntos[i].x);
  auto torneo = [&]() -> const Json& {
    const std::vector<std::size_t> tres = g_->sample(puntos.size(), 3);
    std::size_t gana = tres[0];
    for (std::size_t i = 1; i < tres.size(); ++i)
      if (puntos[tres[i]].nota.v > puntos[gana].nota.v) gana = tres[i];
    return puntos[gana].x;
  };
  double nuevos = NUEVOS;
  if (quieta_ >= ESTANCADA) {
    nuevos = NUEVOS_REINICIO;
    quieta_ = 0;
    est_["reinicios"] = comun::py_int(est_["reinicios"]) + 1;
  }
  while (static_cast<std::int64_t>(hijos.size()) < poblacion_) {
    const double r = g_->random();
    if (r < nuevos) {
      hijos.push_back(al_azar(cfg_, *g_));
    } else if (r < nuevos + (1 - nuevos) * 0.5) {
      hijos.push_back(mutar(torneo(), cfg_, *g_));
    } else {
      const Json& a = torneo();
      const Json& b = torneo();
      hijos.push_back(cruzar(a, b, *g_));
    }
  }
  pobl_ = std::move(hijos);
}

// A run that dies must not leave a state that says it runs: the state the run
// holds (or the file's, when it failed before reading it) takes the error.
void Corrida::fallar(const std::exception& e) {
  try {
    Json est = est_.is_object() && !est_.empty() ? est_ : leer(ESTADO(), Json::object());
    if (!est.is_object()) est = Json::object();
    est["en_marcha"] = false;
    est["error"] = comun::texto_error(e);
    est["hora"] = comun::hora_local(FORMATO_HORA);
    escribir(ESTADO(), est);
  } catch (const std::exception& otro) {
    std::cout << "(no se pudo escribir el error en el estado: " << comun::texto_error(otro) << ")" << std::endl;
  }
}

void Corrida::cerrar() {
  est_["en_marcha"] = false;
  est_["fin"] = comun::ahora();
  est_["hora"] = comun::hora_local(FORMATO_HORA);
  escribir(ESTADO(), est_);
  if (fs::exists(PARAR())) fs::remove(PARAR());
}

}  // namespace

void generar(const OpcionesGenerar& op) {
  Corrida corrida(op);
  try {
    if (!corrida.iniciar()) return;
    while (corrida.sigue()) corrida.generacion();
  } catch (const std::exception& e) {
    corrida.fallar(e);
    throw;
  }
  corrida.cerrar();
}

}  // namespace generador
