// The generation loop: a genetic search over genomes on the election stretch
// of one market or portfolio, with the bank admission of every new genome
// that passes the user's filters and gains on the blind stretch.

#include "generador/busqueda/generar.hpp"
#include "fondeo/fondeo.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "generador/banco/banco.hpp"
#include "generador/banco/archivo.hpp"
#include "generador/genoma/configuracion.hpp"
#include "generador/busqueda/registro_banco.hpp"
#include "generador/busqueda/editor.hpp"
#include "generador/busqueda/cuadrilla.hpp"
#include "generador/evaluacion/cache_labs.hpp"
#include "generador/evaluacion/medidas.hpp"
#include "generador/evaluacion/curva.hpp"
#include "generador/evaluacion/nota.hpp"
#include "generador/evaluacion/filtros_usuario.hpp"
#include "generador/genoma/mutacion.hpp"
#include "generador/banco/admision.hpp"
#include "generador/banco/archivar.hpp"
#include "generador/banco/vaciar.hpp"
#include "tareas/tareas.hpp"
#include "generador/banco/migrar.hpp"
#include "generador/banco/curvas.hpp"
#include "generador/banco/cerrojo.hpp"
#include "generador/banco/resultados.hpp"
#include "generador/banco/leer.hpp"
#include "generador/banco/escribir.hpp"
#include "generador/banco/texto_banco.hpp"
#include "generador/banco/archivadas_al_dia.hpp"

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

// A genome's score and what the loop reads of its election measures in every
// later generation, worked out once by the worker that evaluated it. The
// measures themselves stay packed (MessagePack) and are unpacked only where
// an admission or a new nearest miss needs them: the score cache holds up to
// 150,000 of these, and a map of measures takes several times its packed size.
struct Evaluado {
  Nota nota;
  // The packed measures; empty when there are none (a failure) or they are
  // an empty map.
  std::string medidas;
  // Their trades, whether they meet the user's filters, and how far they
  // are from them; each with the error working it out gave, raised where the
  // loop needs the value.
  std::int64_t ops = 0;
  bool pasa = false;
  double distancia = 0;
  bool con_fallos = false;
  std::exception_ptr error_ops, error_pasa, error_falta;
  bool con_medidas() const { return !medidas.empty(); }
};

// The blind-stretch check of an admission candidate: its measures and, when
// the blind stretch gains, its bank record made ahead, with the equity curve
// of the election and blind trades. An error is kept and raised where the
// admission reaches the candidate.
struct Ciega {
  Json m2;
  std::optional<RegistroPrevio> previo;
  std::exception_ptr error;
};

// What the sync hands to the writer: the archive lines of the strategies the
// admission pushed out, the state, and the bank's texts when its file must be
// written (only if its bytes change, or at once).
struct Escritura {
  enum class Banco { nada, si_cambia, siempre };
  std::vector<Json> salientes;
  fs::path ruta_estado, ruta_banco;
  Json estado;
  Banco banco = Banco::nada;
  FotoBanco foto;
};

// What a worker finds of one new genome: its evaluation, the text of the
// evaluation's error for the task log, an error that must end the run, and
// the blind-stretch check when the genome is an admission candidate.
struct Hecho {
  Evaluado e;
  std::string fallo;
  std::exception_ptr error;
  std::optional<Ciega> ciega;
};

using EvaluadoP = std::shared_ptr<const Evaluado>;

// Score cache by genome key, trimmed to the newest entries added. A point of
// the population holds its evaluation too, so trimming never pulls one from
// under the generation that scored it.
//
// The cache holds a genome key by its print: two 64-bit hashes of its text by
// two unrelated functions. Among 150,000 genomes two keys share a print with
// a chance of about 10^-28, far below that of a memory fault, while the texts
// (up to a few hundred bytes each) took more room than the entries they name.
class Cache {
 public:
  struct Huella {
    std::uint64_t a, b;
    bool operator==(const Huella&) const = default;
    static Huella de(std::string_view k) {
      std::uint64_t fnv = 1469598103934665603ULL;  // FNV-1a
      for (unsigned char ch : k) fnv = (fnv ^ ch) * 1099511628211ULL;
      return {static_cast<std::uint64_t>(std::hash<std::string_view>{}(k)), fnv};
    }
    struct Dispersar {
      std::size_t operator()(const Huella& h) const noexcept { return static_cast<std::size_t>(h.a); }
    };
  };

  EvaluadoP buscar(const Huella& h) const {
    auto it = mapa_.find(h);
    return it == mapa_.end() ? nullptr : it->second;
  }
  bool tiene(const Huella& h) const { return mapa_.count(h) != 0; }
  EvaluadoP poner(const Huella& h, Evaluado e) {
    auto [it, nuevo] = mapa_.emplace(h, nullptr);
    if (nuevo) {
      it->second = std::make_shared<const Evaluado>(std::move(e));
      orden_.push_back(h);
    }
    return it->second;
  }
  void recortar() {
    if (mapa_.size() <= CACHE_MAX) return;
    while (orden_.size() > CACHE_QUEDAN) {
      mapa_.erase(orden_.front());
      orden_.pop_front();
    }
  }

 private:
  std::unordered_map<Huella, EvaluadoP, Huella::Dispersar> mapa_;
  std::deque<Huella> orden_;  // in the order they came in
};

struct Punto {
  Nota nota;
  Json x;
  std::string kx;
  EvaluadoP e;
};

// The evaluations of one population: the genome key of each member and its
// print, both written by the worker that takes the member, and, for each key
// the cache lacks, the population index of the member evaluated for it (once
// a key), where `hechos` holds what the worker found. `vistos` is the set of
// seen keys the workers judge candidates by.
struct Lote {
  std::vector<std::string> claves;
  std::vector<Cache::Huella> huellas;
  std::mutex cerrojo;  // over `nuevo`, while the workers fill it
  std::unordered_map<Cache::Huella, std::size_t, Cache::Huella::Dispersar> nuevo;
  std::vector<Hecho> hechos;
  std::shared_ptr<const std::set<std::string>> vistos;
  std::exception_ptr error;
};

// How many members of the population being bred are drawn: the workers take
// member j once it is below the count. ROTA: the breeding failed; the workers
// take no more. The loop draws a member every few microseconds, so a worker
// that is ahead first yields its core for a moment (to the loop among
// others); only when the member is still missing does it sleep until it is
// drawn. Waking every sleeping worker at each member cost more than the
// evaluations of a long search with many cached members.
class Crianza {
 public:
  static constexpr std::size_t ROTA = std::numeric_limits<std::size_t>::max();
  void publicar(std::size_t n) {
    listos_.store(n, std::memory_order_seq_cst);
    if (esperan_.load(std::memory_order_seq_cst) == 0) return;
    { std::lock_guard<std::mutex> l(m_); }
    hay_mas_.notify_all();
  }
  // Waits for member j; false when the breeding failed.
  bool esperar(std::size_t j) {
    std::size_t v = listos_.load(std::memory_order_acquire);
    for (int vuelta = 0; v <= j && vuelta < VUELTAS; ++vuelta) {
      std::this_thread::yield();
      v = listos_.load(std::memory_order_acquire);
    }
    if (v <= j) {
      std::unique_lock<std::mutex> l(m_);
      esperan_.fetch_add(1, std::memory_order_seq_cst);
      hay_mas_.wait(l, [&] { return (v = listos_.load(std::memory_order_seq_cst)) > j; });
      esperan_.fetch_sub(1, std::memory_order_seq_cst);
    }
    return v != ROTA;
  }

 private:
  static constexpr int VUELTAS = 200;
  std::atomic<std::size_t> listos_{0};
  std::atomic<int> esperan_{0};
  std::mutex m_;
  std::condition_variable hay_mas_;
};

// The elite of a population of n, copied as it is into the next: the best
// tenth, at least two.
std::size_t n_elite(std::size_t n) { return std::min(n, std::max<std::size_t>(2, n / 10)); }

bool vacio(const std::optional<Json>& m) { return !m || !comun::py_truthy(*m); }

Json medidas(const Evaluado& e) { return Json::from_msgpack(e.medidas); }

// Whether the blind-stretch measures `m2` gain: a map whose "anual" is above 0.
bool gana(const Json& m2) {
  const auto anual = m2.is_object() ? m2.find("anual") : m2.end();
  return comun::py_truthy(m2) && anual != m2.end() && comun::a_double(*anual) > 0;
}

// The value under `k` of a map read by several threads: none when missing.
const Json& valor_de(const Json& mapa, const char* k) {
  static const Json nada;
  const auto it = mapa.find(k);
  return it == mapa.end() ? nada : *it;
}

std::int64_t ops_de(const Json& m) {
  auto it = m.find("ops");
  return it == m.end() ? 0 : comun::py_int(*it);
}

// Packs the measures `m` into `e` with what the loop reads of them.
void resumir(Evaluado& e, const Json& m, const Json& cfg) {
  const auto guardar_error = [](std::exception_ptr& error, auto&& calcular) {
    try {
      calcular();
    } catch (...) {
      error = std::current_exception();
    }
  };
  guardar_error(e.error_ops, [&] { e.ops = ops_de(m); });
  guardar_error(e.error_pasa, [&] { e.pasa = pasa_filtros(m, cfg); });
  guardar_error(e.error_falta, [&] {
    const auto [dist, fallos] = falta_para_filtros(m, cfg);
    e.distancia = dist;
    e.con_fallos = !fallos.empty();
  });
  Json::to_msgpack(m, e.medidas);
  e.medidas.shrink_to_fit();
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

// Writes `texto` to `ruta` unless the file already holds exactly its bytes:
// a full bank is megabytes, and most generations change nothing in it.
void escribir_si_cambia(const fs::path& ruta, const std::string& texto) {
  std::optional<std::string> actual;
  try {
    actual = comun::leer_texto(ruta);
  } catch (const std::exception&) {
    // unreadable: written again
  }
  if (!actual || *actual != texto) escribir_texto(ruta, texto);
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

int hilos_de(double cpu) {
  if (!(cpu >= 1)) return 1;
  // No more workers than processors the task may run on: more would only
  // queue for them and cost CPU in switching.
  const int tope = static_cast<int>(std::min<unsigned>(tareas::procesadores_usables(), HILOS_MAX));
  return cpu >= tope ? tope : static_cast<int>(cpu);
}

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
  ~Corrida();
  Corrida(const Corrida&) = delete;
  Corrida& operator=(const Corrida&) = delete;

  // Start-up: the configuration, the state file, the members with usable
  // data, the stretches, the bank and the first population. False when the
  // market has no usable data (the state file then says so).
  bool iniciar();
  // Another generation is due: within the configured count and no PARAR file.
  bool sigue() const { return G_ >= 0 && (G_ == 0 || gen_ < G_) && !fs::exists(PARAR()); }
  void generacion();
  // Waits for the files of the last generation; raises the writer's error.
  void esperar_escritura();
  // Waits for the files in flight, then writes those of the generations whose
  // sync was put off while they were written.
  void terminar_escritura();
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
  void preparar_trabajadores();
  // The loop's thread, when it helps the workers, takes the number after
  // theirs and the loop's lab.
  LabGen& lab_de(std::size_t w) { return w < labs_.size() && labs_[w] ? *labs_[w] : *lab_; }
  void evaluar_lote(Lote& lote, Crianza* crianza);
  std::vector<Punto> puntuar(Lote& lote);
  // Run by the workers: they only read the run's fixed values.
  Hecho evaluar(LabGen& lab, const Json& x, const std::string& kx, const std::set<std::string>& vistos) const;
  bool candidata(const std::string& kx, const Evaluado& e, const std::set<std::string>& vistos) const;
  std::shared_ptr<const std::set<std::string>> vistos_para_trabajadores();
  Ciega ciegas(LabGen& lab, const Json& x, const Json& m, double nota,
               std::optional<std::vector<motor::Operacion>> eleccion) const;
  void avisar_fallo(const std::string& texto);
  void mas_cercano(const std::vector<Punto>& puntos);
  void admitir(std::vector<Punto>& puntos);
  void seguir_record(const Punto& mejor);
  void anotar_generacion(const std::vector<Punto>& puntos);
  void sincronizar_con_disco();
  int intentos_del_mes(const std::shared_ptr<const Json>& resultados);
  void escribir_archivos(const Escritura& w);
  bool criar(const std::vector<Punto>& puntos, Crianza* crianza);
  // The size of the population bred from one of n: the configured size, or
  // the elite when that is larger.
  std::size_t tamano_cria(std::size_t n) const {
    return std::max(n_elite(n), static_cast<std::size_t>(std::max<std::int64_t>(0, poblacion_)));
  }
  void contar_reinicio();

  const OpcionesGenerar& op_;
  Json cfg_, est_, banco_, cart_;
  Sorteo sorteo_;
  std::unique_ptr<comun::Azar> g_;
  std::unique_ptr<LabGen> lab_;
  // The evaluation workers, each on its lab of labs_. With one, it is the
  // loop's thread on lab_; with several, worker 0 has a lab of its own too,
  // since the admission may check a genome on lab_ while they evaluate.
  std::vector<std::unique_ptr<LabGen>> labs_;
  std::unique_ptr<Cuadrilla> cuadrilla_;
  // Blind-stretch checks the workers made this generation, by genome key.
  std::unordered_map<std::string, Ciega> ciegas_;
  // The next population's evaluations, made while the loop bred it, admitted
  // the genomes of the last one and synced with disk.
  std::unique_ptr<Lote> adelantado_;
  motor::Clave k_;
  std::string tf_, regla_;
  std::int64_t G_ = 0, poblacion_ = 0;
  bool fondeo_ = false;
  std::vector<motor::Clave> mb0_, mb_;
  std::int64_t ta_ = 0, corte_ = 0, tr_ = 0;
  std::set<std::string> vistos_;
  // A copy of vistos_ for the workers, and vistos_'s size when it was made.
  std::shared_ptr<const std::set<std::string>> vistos_copia_;
  std::size_t vistos_al_copiar_ = 0;
  Cache cache_;
  std::int64_t sig_ = 0;
  std::vector<Json> pobl_;
  std::int64_t gen_ = 0, quieta_ = 0, evaluadas_ = 0;
  // The bank file as this loop last left it, its ids, and the results file
  // read then: while all three stand, there is nothing on disk to bring in.
  std::optional<FirmaArchivo> firma_banco_;
  std::vector<std::string> ids_banco_;
  std::weak_ptr<const Json> resultados_vistos_;
  // The results file held no block then (or was missing): each read of a
  // missing file gives a new empty map, which brings nothing either.
  bool resultados_vacios_ = false;
  // The texts of the bank's entries as last written; the loop changes no
  // entry in place but when it brings in what other processes wrote.
  TextoBanco texto_banco_;
  // What the admission reads of each bank entry, in the bank's order.
  IndiceBanco indice_;
  // The archived ids and keys, followed by what changed in their files.
  ArchivadasAlDia archivadas_;
  // The reserve attempts of the month, counted in the results file read then.
  std::weak_ptr<const Json> resultados_intentos_;
  std::string mes_intentos_;
  int intentos_ = 0;
  // With two or more workers the state and bank files of a generation are
  // written on this thread while the loop goes on; one write at a time. A
  // generation that ends while the last write is still in flight does not
  // wait for it: its sync is put off (`sync_pendiente_`) and what it changed
  // goes to disk with the next one.
  std::thread escritura_;
  std::atomic<bool> escrita_{true};
  bool sync_pendiente_ = false;
  std::exception_ptr error_escritura_;
  // With the writer: the archive lines of the strategies pushed out of the
  // bank since the last sync, appended by the writer before the bank file.
  std::vector<Json> salientes_;
  double record_ = -99.0;
  // Failure texts of genome evaluations already written to the task log.
  std::set<std::string> fallos_;
};

bool Corrida::iniciar() {
  const Configuracion conf = Configuracion::leer(leer_config(CONFIG()));
  cfg_ = conf.json();
  G_ = conf.generaciones;
  poblacion_ = conf.poblacion;
  g_ = azar_de(cfg_["semilla"]);
  const std::string clase = comun::py_str(cfg_["clase"]);
  motor::CLASE(clase);
  lab_ = op_.lab ? op_.lab(clase) : lab_de_la_busqueda(clase, cfg_);
  k_ = motor::Clave{clase, comun::py_str(cfg_["sim"])};
  cart_ = comun::py_truthy(cfg_["cartera"]) ? cfg_["cartera"] : Json(nullptr);
  tf_ = comun::py_str(cfg_["tf"]);

  est_ = leer(ESTADO(), Json::object());
  estado_inicio(est_, cfg_);
  escribir(ESTADO(), est_);
  if (!elegir_miembros()) return false;
  medir_volumen();

  // What every genome draw reads of the configuration, read once for the run.
  sorteo_ = Sorteo::leer(cfg_);
  // One sample strategy fixes the members and the stretches of the run.
  const Json c0 = dic(cfg_, al_azar(sorteo_, *g_));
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
  preparar_trabajadores();
  return true;
}

// The workers' labs over the run's lab's data objects, built by now for the
// members' timeframe, so that the workers share them and what is kept on them.
void Corrida::preparar_trabajadores() {
  const auto n = static_cast<std::size_t>(std::clamp(op_.hilos, 1, HILOS_MAX));
  labs_.resize(n);
  for (std::size_t w = n > 1 ? 0 : 1; w < n; ++w)
    labs_[w] = op_.lab ? op_.lab(k_.clase) : lab_de_trabajador(*lab_);
  cuadrilla_ = std::make_unique<Cuadrilla>(n);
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
  archivadas_.leer();
  vistos_.merge(archivadas_.claves_nuevas());
  siguiente_id(archivadas_.ids());
  indice_.rehacer(banco_);

  for (std::int64_t i = 0; i < poblacion_; ++i) pobl_.push_back(al_azar(sorteo_, *g_));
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

// The next population is bred (admission draws nothing, so the draws keep
// their order) before this one's genomes go to the bank. With several workers
// and another generation due by the count, the workers evaluate it on a thread
// of their own meanwhile, each member as soon as it is drawn; the restart is
// counted after the sync, whose state file does not hold it yet.
void Corrida::generacion() {
  std::unique_ptr<Lote> lote = std::move(adelantado_);
  if (!lote) {
    lote = std::make_unique<Lote>();
    evaluar_lote(*lote, nullptr);
  }
  std::vector<Punto> puntos = puntuar(*lote);
  // Best first; equal scores keep the population order.
  std::stable_sort(puntos.begin(), puntos.end(), [](const Punto& a, const Punto& b) { return a.nota.v > b.nota.v; });
  // Bounded score cache; the points keep their own evaluations.
  cache_.recortar();
  seguir_record(puntos.front());

  std::unique_ptr<Lote> siguiente;
  Crianza crianza;
  std::thread evaluando;
  const auto esperar_evaluacion = [&] {
    if (evaluando.joinable()) evaluando.join();
  };
  bool reinicio = false;
  pobl_.assign(tamano_cria(puntos.size()), Json());
  if (cuadrilla_->tamano() > 1 && (G_ == 0 || gen_ + 1 < G_)) {
    // The workers judge candidates by a copy of the seen keys: the admission
    // and the sync add to them, and the admission looks again.
    siguiente = std::make_unique<Lote>();
    siguiente->vistos = vistos_para_trabajadores();
    evaluando = std::thread([this, &siguiente, &crianza] { evaluar_lote(*siguiente, &crianza); });
    try {
      reinicio = criar(puntos, &crianza);
    } catch (...) {
      crianza.publicar(Crianza::ROTA);
      esperar_evaluacion();
      throw;
    }
  } else {
    reinicio = criar(puntos, nullptr);
  }
  try {
    // A write that failed ends the run before more strategies go to the bank.
    if (escrita_) esperar_escritura();
    mas_cercano(puntos);
    admitir(puntos);
    anotar_generacion(puntos);
    sincronizar_con_disco();
  } catch (...) {
    esperar_evaluacion();
    throw;
  }
  // Its own part done, the loop's thread frees what this generation leaves
  // while the workers still evaluate, then takes what is left of their batch
  // on the loop's lab, which the admission no longer uses.
  puntos.clear();
  lote.reset();
  if (evaluando.joinable()) cuadrilla_->ayudar(cuadrilla_->tamano());
  esperar_evaluacion();
  adelantado_ = std::move(siguiente);
  if (reinicio) contar_reinicio();
  ++gen_;
}

// The workers evaluate the population: each member's genome key, and the
// genome itself when the cache lacks its key and no other member has taken
// it. While the loop breeds the population (`crianza`), a worker waits for
// the member it takes. The keys are texts of whole genomes: writing them is
// work for the workers too.
void Corrida::evaluar_lote(Lote& l, Crianza* crianza) {
  const std::set<std::string>& vistos = l.vistos ? *l.vistos : vistos_;
  try {
    const std::size_t n = pobl_.size();
    l.claves.assign(n, std::string());
    l.huellas.assign(n, Cache::Huella{});
    l.hechos.assign(n, Hecho{});
    cuadrilla_->repartir(n, [&](std::size_t w, std::size_t j) {
      if (crianza && !crianza->esperar(j)) return;
      std::string& kx = l.claves[j];
      kx = clave(pobl_[j]);
      const Cache::Huella h = l.huellas[j] = Cache::Huella::de(kx);
      if (cache_.tiene(h)) return;
      {
        std::lock_guard<std::mutex> cerrado(l.cerrojo);
        if (!l.nuevo.emplace(h, j).second) return;
      }
      l.hechos[j] = evaluar(lab_de(w), pobl_[j], kx, vistos);
    });
  } catch (...) {
    l.error = std::current_exception();
  }
}

// The seen keys the workers judge candidates by. The set only grows, and a
// key missing from the workers' copy costs at most a blind check that the
// admission discards, so the copy is made again only once it lags by more
// than a sixteenth: copying every generation would cost more and more as a
// long run sees more keys.
std::shared_ptr<const std::set<std::string>> Corrida::vistos_para_trabajadores() {
  const std::size_t retraso = vistos_.size() - std::min(vistos_.size(), vistos_al_copiar_);
  if (!vistos_copia_ || retraso > std::max<std::size_t>(256, vistos_al_copiar_ / 16)) {
    vistos_copia_ = std::make_shared<const std::set<std::string>>(vistos_);
    vistos_al_copiar_ = vistos_.size();
  }
  return vistos_copia_;
}

// Scoring on the election stretch; each genome key is backtested once. The
// workers' results for the keys not in the cache enter the cache, the count
// and the task log in population order.
std::vector<Punto> Corrida::puntuar(Lote& lote) {
  if (lote.error) std::rethrow_exception(lote.error);
  ciegas_.clear();
  std::vector<Punto> puntos;
  puntos.reserve(pobl_.size());
  for (std::size_t j = 0; j < pobl_.size(); ++j) {
    std::string& kx = lote.claves[j];
    const Cache::Huella& hx = lote.huellas[j];
    EvaluadoP e = cache_.buscar(hx);
    if (!e) {
      Hecho& h = lote.hechos[lote.nuevo.at(hx)];
      if (h.error) std::rethrow_exception(h.error);
      if (!h.fallo.empty()) avisar_fallo(h.fallo);
      if (h.ciega) ciegas_.emplace(kx, std::move(*h.ciega));
      e = cache_.poner(hx, std::move(h.e));
      ++evaluadas_;
      est_["evaluadas"] = evaluadas_;
    }
    const Nota n = e->nota;
    puntos.push_back(Punto{n, std::move(pobl_[j]), std::move(kx), std::move(e)});
  }
  return puntos;
}

// The score and election measures of one genome; a genome whose evaluation
// fails scores FALLO, and its failure text goes to the task log once a run.
// An admission candidate gets its blind-stretch check here too.
Hecho Corrida::evaluar(LabGen& lab, const Json& x, const std::string& kx,
                       const std::set<std::string>& vistos) const {
  Hecho h;
  try {
    std::vector<motor::Operacion> eleccion;
    std::optional<Json> m;
    try {
      auto [mi, o] = medir_tramo(lab, dic(cfg_, x), mb_, ta_, corte_);
      if (fondeo_ && comun::a_double(mi.at("ops")) >= comun::a_double(valor_de(cfg_, "min_ops")))
        mi["fondeo"] = op_.nota_rapida(o, ta_, corte_, regla_);
      h.e.nota = Nota{nota(mi, cfg_), false};
      m = std::move(mi);
      eleccion = std::move(o);
    } catch (const std::exception& ex) {
      h.e = Evaluado{};
      m.reset();
      h.fallo = comun::texto_error(ex);
    }
    // A score that is not a number would break the sort: it counts as failed.
    if (std::isnan(h.e.nota.v)) {
      h.e = Evaluado{};
      m.reset();
    }
    if (!vacio(m)) resumir(h.e, *m, cfg_);
    if (candidata(kx, h.e, vistos)) h.ciega = ciegas(lab, x, *m, h.e.nota.v, std::move(eleccion));
  } catch (...) {
    h.error = std::current_exception();
  }
  return h;
}

// Whether the admission will check the genome on the blind stretch, as far as
// the start of the generation tells: not seen, a score, measures that pass the
// user's filters. A check that fails is left to the admission, which makes it
// again in its place.
bool Corrida::candidata(const std::string& kx, const Evaluado& e, const std::set<std::string>& vistos) const {
  try {
    if (!e.con_medidas() || e.nota.v <= FALLO) return false;
    if (vistos.count(clave_banco(cfg_, kx)) || vistos.count(kx)) return false;
    return !e.error_pasa && e.pasa;
  } catch (const std::exception&) {
    return false;
  }
}

// The blind-stretch measures of genome `x`, whose election measures are `m`
// and score `nota`, and, when they gain, its bank record but for id, time and
// generation, with the equity curve of its election trades (`eleccion`, or
// backtested when not given) and its blind trades.
Ciega Corrida::ciegas(LabGen& lab, const Json& x, const Json& m, double nota,
                      std::optional<std::vector<motor::Operacion>> eleccion) const {
  Ciega r;
  try {
    const Json c = dic(cfg_, x);
    auto [m2, o2] = medir_tramo(lab, c, mb_, corte_, tr_);
    r.m2 = std::move(m2);
    if (gana(r.m2)) {
      std::vector<motor::Operacion> todas = eleccion ? std::move(*eleccion) : lab.correr(c, mb_, ta_, corte_);
      todas.insert(todas.end(), o2.begin(), o2.end());
      r.previo = registro_previo(cfg_, Hallazgo{0, x, m, r.m2, nota, 0, curva(todas), corte_});
    }
  } catch (...) {
    r.error = std::current_exception();
  }
  return r;
}

void Corrida::avisar_fallo(const std::string& texto) {
  if (!fallos_.insert(texto).second) return;
  std::cout << comun::hora_local("%d/%m %H:%M") << " error al evaluar un genoma (nota -99): " << texto << std::endl;
}

// The nearest miss of the user's minimum filters.
void Corrida::mas_cercano(const std::vector<Punto>& puntos) {
  for (const Punto& p : puntos) {
    const Evaluado& e = *p.e;
    if (!e.con_medidas()) continue;
    if (e.error_ops) std::rethrow_exception(e.error_ops);
    if (e.ops < OPS_CERCA) continue;
    if (e.error_falta) std::rethrow_exception(e.error_falta);
    const Json& cerca = est_["cerca"];
    const double actual = cerca.is_object() && cerca.contains("distancia") ? comun::a_double(cerca["distancia"]) : 1e9;
    if (e.con_fallos && e.distancia < actual) {
      const Json m = medidas(e);
      est_["cerca"] = cerca_de(e.distancia, m, falta_para_filtros(m, cfg_).second);
    }
  }
}

// Bank admission, best first. The genome of a point that reaches the bank
// moves into its record: a later point with the same key is seen by then.
void Corrida::admitir(std::vector<Punto>& puntos) {
  for (Punto& p : puntos) {
    const Evaluado& e = *p.e;
    if (!e.con_medidas()) continue;
    const std::string cv = clave_banco(cfg_, p.kx);
    if (vistos_.count(cv) || vistos_.count(p.kx) || p.nota.v <= FALLO) continue;
    if (e.error_pasa) std::rethrow_exception(e.error_pasa);
    // Not marked as seen: tried again in later generations.
    if (!e.pasa) continue;
    // Checked by the worker that evaluated it; here only when that check
    // could not tell it was a candidate.
    const auto hecha = ciegas_.find(p.kx);
    Ciega cg =
        hecha != ciegas_.end() ? std::move(hecha->second) : ciegas(*lab_, p.x, medidas(e), e.nota.v, std::nullopt);
    if (cg.error) std::rethrow_exception(cg.error);
    if (!cg.previo) {
      vistos_.insert(cv);
      continue;
    }
    // The record's text is kept for the bank file: its entry is not written again.
    std::string texto = completar_registro(*cg.previo, sig_, gen_ + 1);
    texto_banco_.poner(cg.previo->registro["id"].get<std::string>(), std::move(texto));
    const bool entro =
        al_banco(banco_, std::move(cg.previo->registro), cuadrilla_->tamano() > 1 ? &salientes_ : nullptr, indice_);
    vistos_.insert(cv);
    if (entro) ++sig_;
  }
}

// The run's record and the generations it has stood still, after the best
// point of this generation.
void Corrida::seguir_record(const Punto& mejor) {
  if (mejor.nota.v > record_ + MARGEN_RECORD) {
    record_ = mejor.nota.v;
    quieta_ = 0;
  } else {
    ++quieta_;
  }
}

// The generation record: the mean of the scores of genomes with trades, and
// the state after this generation.
void Corrida::anotar_generacion(const std::vector<Punto>& puntos) {
  const Punto& mejor = puntos.front();
  std::vector<double> validas;
  for (const Punto& p : puntos)
    if (p.nota.v > SIN_OPERACIONES) validas.push_back(p.nota.v);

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
// written only when its bytes change. With two or more workers the files are
// written on the writer thread, from the state and the bank's texts as they
// stand now, and the lock goes with them; the loop goes on with the next
// generation.
void Corrida::sincronizar_con_disco() {
  if (!escrita_) {
    sync_pendiente_ = true;
    return;
  }
  sync_pendiente_ = false;
  esperar_escritura();
  auto cerrojo_banco = std::make_unique<CerrojoArchivo>(BANCO());
  const std::optional<FirmaArchivo> firma = firma_archivo(BANCO());
  const std::shared_ptr<const Json> resultados = resultados_leidos(Lectura::tolerante);
  const bool al_dia = firma && firma == firma_banco_ &&
                      (resultados == resultados_vistos_.lock() || (resultados->empty() && resultados_vacios_));
  if (!al_dia) {
    traer_de_disco(banco_);
    texto_banco_.olvidar();
    indice_.rehacer(banco_);
  }
  est_["intentos_reserva"] = intentos_del_mes(resultados);
  archivadas_.leer();
  const std::set<std::string>& fuera = archivadas_.ids();
  const auto archivada = [&](const Json& e) {
    const auto id = e.find("id");
    return id != e.end() && id->is_string() && fuera.count(id->get_ref<const std::string&>());
  };
  if (std::any_of(banco_.begin(), banco_.end(), archivada)) {
    Json queda = Json::array();
    for (Json& e : banco_)
      if (!archivada(e)) queda.push_back(std::move(e));
    banco_ = std::move(queda);
    indice_.rehacer(banco_);
  }
  vistos_.merge(archivadas_.claves_nuevas());

  Escritura w{std::move(salientes_), ESTADO(), BANCO(), est_, Escritura::Banco::nada, {}};
  salientes_.clear();
  std::vector<std::string> ids = ids_de(banco_);
  if (!al_dia)
    w.banco = Escritura::Banco::si_cambia;
  else if (ids != ids_banco_)
    w.banco = Escritura::Banco::siempre;
  if (w.banco != Escritura::Banco::nada) w.foto = texto_banco_.foto(banco_);
  ids_banco_ = std::move(ids);
  resultados_vistos_ = resultados;
  resultados_vacios_ = resultados->empty();

  if (cuadrilla_->tamano() < 2) {
    escribir_archivos(w);
    return;
  }
  cerrojo_banco->ceder();
  escrita_ = false;
  escritura_ = std::thread([this, w = std::move(w), cerrojo = std::move(cerrojo_banco)]() mutable {
    cerrojo->recibir();
    try {
      escribir_archivos(w);
    } catch (...) {
      error_escritura_ = std::current_exception();
    }
    cerrojo.reset();
    escrita_ = true;
  });
}

// The reserve attempts of this month, counted again only when the results
// file or the month changed.
int Corrida::intentos_del_mes(const std::shared_ptr<const Json>& resultados) {
  const std::string mes = comun::hora_local("%m/%Y");
  if (resultados != resultados_intentos_.lock() || mes != mes_intentos_) {
    intentos_ = intentos_en_mes(*resultados, mes);
    resultados_intentos_ = resultados;
    mes_intentos_ = mes;
  }
  return intentos_;
}

// The archive lines, the state file, then the bank file; the bank file's
// stamp after them.
void Corrida::escribir_archivos(const Escritura& w) {
  anexar_salientes(w.salientes);
  escribir(w.ruta_estado, w.estado);
  if (w.banco == Escritura::Banco::si_cambia)
    escribir_si_cambia(w.ruta_banco, w.foto.unir());
  else if (w.banco == Escritura::Banco::siempre)
    escribir_texto(w.ruta_banco, w.foto.unir());
  firma_banco_ = firma_archivo(w.ruta_banco);
}

void Corrida::esperar_escritura() {
  if (escritura_.joinable()) escritura_.join();
  if (error_escritura_) std::rethrow_exception(std::exchange(error_escritura_, nullptr));
}

void Corrida::terminar_escritura() {
  esperar_escritura();
  if (!sync_pendiente_) return;
  sincronizar_con_disco();
  esperar_escritura();
}

Corrida::~Corrida() {
  if (escritura_.joinable()) escritura_.join();
}

// The next population: the elite, then random genomes, mutations and
// crossovers of tournament winners. True when the search was stagnant and
// this is a restart generation (counted by contar_reinicio).
bool Corrida::criar(const std::vector<Punto>& puntos, Crianza* crianza) {
  // Each child goes to its place in the population, sized by the caller, and,
  // while the workers wait for it, is handed to them at once.
  std::size_t hijos = 0;
  const auto nace = [&](Json x) {
    pobl_[hijos++] = std::move(x);
    if (crianza) crianza->publicar(hijos);
  };
  for (std::size_t i = 0; i < n_elite(puntos.size()); ++i) nace(puntos[i].x);
  auto torneo = [&]() -> const Json& {
    const std::vector<std::size_t> tres = g_->sample(puntos.size(), 3);
    std::size_t gana = tres[0];
    for (std::size_t i = 1; i < tres.size(); ++i)
      if (puntos[tres[i]].nota.v > puntos[gana].nota.v) gana = tres[i];
    return puntos[gana].x;
  };
  const bool reinicio = quieta_ >= ESTANCADA;
  const double nuevos = reinicio ? NUEVOS_REINICIO : NUEVOS;
  if (reinicio) quieta_ = 0;
  while (hijos < pobl_.size()) {
    const double r = g_->random();
    if (r < nuevos) {
      nace(al_azar(sorteo_, *g_));
    } else if (r < nuevos + (1 - nuevos) * 0.5) {
      nace(mutar(torneo(), sorteo_, *g_));
    } else {
      const Json& a = torneo();
      const Json& b = torneo();
      nace(cruzar(a, b, *g_));
    }
  }
  return reinicio;
}

void Corrida::contar_reinicio() { est_["reinicios"] = comun::py_int(est_["reinicios"]) + 1; }

// A run that dies must not leave a state that says it runs: the state the run
// holds (or the file's, when it failed before reading it) takes the error.
void Corrida::fallar(const std::exception& e) {
  // A write still in flight ends first; its own error gives way to this one.
  if (escritura_.joinable()) escritura_.join();
  // A sync put off while the last files were written goes to disk now, as
  // the one-worker loop would have written it: strategies admitted before
  // the error stay in the bank. Not when writing is what failed.
  if (sync_pendiente_ && !error_escritura_) {
    try {
      sincronizar_con_disco();
      esperar_escritura();
    } catch (const std::exception& otro) {
      std::cout << "(no se pudo escribir el banco: " << comun::texto_error(otro) << ")" << std::endl;
    }
  }
  error_escritura_ = nullptr;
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
    corrida.terminar_escritura();
  } catch (const std::exception& e) {
    corrida.fallar(e);
    throw;
  }
  corrida.cerrar();
}

}  // namespace generador
