// The lab of genome strategies: entry masks from the genome's signal and
// filters, portfolio members by list, and risk-based sizing of the trades.

#include "generador/evaluacion/labgen.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "generador/genoma/catalogo.hpp"
#include "generador/evaluacion/despacho.hpp"
#include "generador/evaluacion/superior.hpp"
#include "generador/evaluacion/estrategia.hpp"
#include "generador/evaluacion/filtros.hpp"
#include "generador/evaluacion/senales_grafico.hpp"
#include "generador/evaluacion/senales_niveles.hpp"
#include "generador/evaluacion/senales_osciladores.hpp"
#include "generador/evaluacion/senales_ruptura.hpp"
#include "generador/evaluacion/senales_tendencia.hpp"
#include "generador/evaluacion/senales_velas.hpp"
#include "generador/evaluacion/senales_volumen.hpp"
#include "generador/genoma/mutacion.hpp"
#include "generador/genoma/valores.hpp"

namespace generador {

using comun::campo;

using motor::Clave;
using motor::Datos;
using motor::Mascara;

namespace {

std::atomic<PasoFreno> FRENO{nullptr};

// A throttle step when made and another when it goes out of scope normally;
// when an exception leaves the scope the second step is skipped. At the top of
// LabGen::correr and LabGen::azar, so every caller, other lab operations
// included, goes through it.
class FrenoCpu {
 public:
  FrenoCpu() : excepciones_(std::uncaught_exceptions()) { paso(); }
  ~FrenoCpu() {
    if (std::uncaught_exceptions() == excepciones_) paso();
  }
  FrenoCpu(const FrenoCpu&) = delete;
  FrenoCpu& operator=(const FrenoCpu&) = delete;

 private:
  static void paso() {
    if (PasoFreno f = FRENO.load(std::memory_order_relaxed)) f();
  }
  int excepciones_;
};

// 1 in each byte of w that is not 0, 0 in the others.
std::uint64_t no_cero(std::uint64_t w) {
  constexpr std::uint64_t BAJOS = 0x7f7f7f7f7f7f7f7fULL, UNOS = 0x0101010101010101ULL;
  return ((((w & BAJOS) + BAJOS) | w) >> 7) & UNOS;
}

// m[i] = m[i] && s[i] over masks of one length, eight bars at a time: the
// genome's filters are ANDed into every new mask.
void y_mascara(Mascara& m, const Mascara& s) {
  if (s.size() != m.size()) throw std::logic_error("un filtro no da una máscara por vela");
  const std::size_t n = m.size(), enteros = n / 8 * 8;
  std::uint8_t* a = m.data();
  const std::uint8_t* b = s.data();
  for (std::size_t i = 0; i < enteros; i += 8) {
    std::uint64_t x, z;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&z, b + i, 8);
    x = no_cero(x) & no_cero(z);
    std::memcpy(a + i, &x, 8);
  }
  for (std::size_t i = enteros; i < n; ++i) a[i] = (a[i] != 0) & (b[i] != 0);
}

// Most masks kept per data object before the cache starts again.
constexpr std::size_t MASCARAS_MAX = 300;

// The rule tables by catalogue position ("patron" after the 53 signals).
struct Despacho {
  std::array<ReglaSenal, SENALES.size() + 1> senales{};
  std::array<ReglaFiltro, FILTROS.size()> filtros{};

  static std::size_t pos_senal(std::string_view fam) {
    if (fam == "patron") return SENALES.size();
    const Senal* s = senal(fam);
    return s ? static_cast<std::size_t>(s - SENALES.data()) : SIZE_MAX;
  }
  static std::size_t pos_filtro(std::string_view t) {
    const Filtro* f = filtro(t);
    return f ? static_cast<std::size_t>(f - FILTROS.data()) : SIZE_MAX;
  }

  Despacho() {
    for (auto tabla : {senales_tendencia(), senales_osciladores(), senales_ruptura(), senales_niveles(),
                       senales_velas(), senales_grafico(), senales_volumen()})
      for (const auto& r : tabla) poner(senales, pos_senal(r.clave), r.clave, r.regla);
    for (const auto& r : filtros_reglas()) poner(filtros, pos_filtro(r.clave), r.clave, r.regla);
  }

  template <class Tabla, class Regla>
  static void poner(Tabla& t, std::size_t pos, std::string_view clave, Regla regla) {
    if (pos >= t.size()) throw std::logic_error("regla de una clave fuera del catálogo: " + std::string(clave));
    if (t[pos]) throw std::logic_error("clave con dos reglas: " + std::string(clave));
    t[pos] = regla;
  }
};

const Despacho& despacho() {
  static const Despacho d;
  return d;
}

}  // namespace

void instalar_freno(PasoFreno paso) { FRENO.store(paso); }

namespace {

// How deep this thread is in calls of the process's indicator memory, which
// run under its lock. A value dropped there may own a data object (the higher
// timeframe of a filter), whose end drops that object's values from the same
// memory: it must not take the lock again. Each call settles its books before
// a value it drops ends.
thread_local int en_memoria = 0;

struct EnMemoria {
  explicit EnMemoria(const MemoriaAcotada* m) : activa(m == &memoria_indicadores().valores) {
    if (activa) ++en_memoria;
  }
  ~EnMemoria() {
    if (activa) --en_memoria;
  }
  EnMemoria(const EnMemoria&) = delete;
  EnMemoria& operator=(const EnMemoria&) = delete;
  const bool activa;
};

}  // namespace

MemoriaAcotada::Valor MemoriaAcotada::buscar(const std::string& k, std::uint64_t dueno) {
  const auto d = duenos_.find(dueno);
  if (d == duenos_.end()) return nullptr;
  const auto it = d->second.valores.find(k);
  if (it == d->second.valores.end()) return nullptr;
  orden_.splice(orden_.end(), orden_, it->second.turno);
  return it->second.v;
}

void MemoriaAcotada::quitar(std::uint64_t dueno, Dueno& d, std::unordered_map<std::string, Entrada>::iterator it,
                            std::vector<Valor>* fuera) {
  Valor v = std::move(it->second.v);
  bytes_ -= it->second.bytes;
  d.bytes -= it->second.bytes;
  orden_.erase(it->second.turno);
  d.valores.erase(it);
  if (d.valores.empty()) duenos_.erase(dueno);
  // `v` ends here, with the books settled, unless the caller frees it.
  if (fuera) fuera->push_back(std::move(v));
}

MemoriaAcotada::Valor MemoriaAcotada::poner(const std::string& k, Valor v, std::size_t bytes, std::size_t tope,
                                            std::uint64_t dueno, std::vector<Valor>* fuera) {
  const EnMemoria en(this);
  if (auto kept = buscar(k, dueno)) {
    Valor sobra = std::move(v);  // ends within the call, unless the caller frees it
    if (fuera) fuera->push_back(std::move(sobra));
    return kept;
  }
  if (bytes > tope) return v;
  // The least recently used leave first, of any owner.
  while (bytes_ + bytes > tope && !orden_.empty()) {
    const Turno viejo = orden_.front();
    Dueno& d = duenos_.at(viejo.dueno);
    quitar(viejo.dueno, d, d.valores.find(*viejo.clave), fuera);
  }
  Dueno& d = duenos_[dueno];
  auto [it, nuevo] = d.valores.emplace(k, Entrada{v, bytes, {}});
  it->second.turno = orden_.insert(orden_.end(), Turno{dueno, &it->first});
  d.bytes += bytes;
  bytes_ += bytes;
  return v;
}

void MemoriaAcotada::vaciar() {
  const EnMemoria en(this);
  const auto fuera = std::move(duenos_);
  duenos_.clear();
  orden_.clear();
  bytes_ = 0;
}

void MemoriaAcotada::soltar(std::uint64_t dueno) {
  const EnMemoria en(this);
  const auto d = duenos_.find(dueno);
  if (d == duenos_.end()) return;
  std::vector<Valor> fuera;
  for (auto& [k, e] : d->second.valores) {
    orden_.erase(e.turno);
    fuera.push_back(std::move(e.v));
  }
  bytes_ -= d->second.bytes;
  duenos_.erase(d);
}

std::size_t MemoriaAcotada::bytes_de(std::uint64_t dueno) const {
  const auto d = duenos_.find(dueno);
  return d == duenos_.end() ? 0 : d->second.bytes;
}

std::size_t MemoriaAcotada::size_de(std::uint64_t dueno) const {
  const auto d = duenos_.find(dueno);
  return d == duenos_.end() ? 0 : d->second.valores.size();
}

MemoriaIndicadores& memoria_indicadores() {
  // Never destroyed: data objects may outlive static destruction order.
  static MemoriaIndicadores* m = new MemoriaIndicadores;
  return *m;
}

namespace {
std::atomic<std::uint64_t> series_anexos{0};
}  // namespace

AnexoDatos::AnexoDatos() : serie(++series_anexos) {}

AnexoDatos::~AnexoDatos() {
  MemoriaIndicadores& mem = memoria_indicadores();
  // Dropped by a call of the memory on this thread, which holds the lock.
  if (en_memoria > 0) {
    mem.valores.soltar(serie);
    return;
  }
  std::lock_guard<std::mutex> l(mem.cerrojo);
  mem.valores.soltar(serie);
}

std::size_t valores_guardados(const motor::Datos& D) {
  MemoriaIndicadores& mem = memoria_indicadores();
  std::lock_guard<std::mutex> l(mem.cerrojo);
  return mem.valores.size_de(anexo(D).serie);
}

std::size_t bytes_guardados(const motor::Datos& D) {
  MemoriaIndicadores& mem = memoria_indicadores();
  std::lock_guard<std::mutex> l(mem.cerrojo);
  return mem.valores.bytes_de(anexo(D).serie);
}

ReglaSenal regla_senal(std::string_view fam) {
  const std::size_t p = Despacho::pos_senal(fam);
  return p < despacho().senales.size() ? despacho().senales[p] : nullptr;
}

ReglaFiltro regla_filtro(std::string_view t) {
  const std::size_t p = Despacho::pos_filtro(t);
  return p < despacho().filtros.size() ? despacho().filtros[p] : nullptr;
}

LabGen::LabGen(std::optional<std::string> clase) : motor::Lab(std::move(clase)) {}

LabGen::LabGen(motor::Mercados mercados, std::shared_ptr<const motor::Minutos> minutos)
    : motor::Lab(std::move(mercados), std::move(minutos)) {}

Mascara LabGen::senal(const Datos& D, const Json& fam, const Json& p, int lado) {
  ReglaSenal r = fam.is_string() ? regla_senal(fam.get_ref<const std::string&>()) : nullptr;
  if (!r) throw comun::ValueError("señal desconocida " + (fam.is_string() ? fam.get<std::string>() : comun::py_str(fam)));
  // A rule reads only D, p and the side, so its mask is kept on D: mutations
  // that change only the filters or the exits find it there.
  const std::string k = "_senal " + fam.get_ref<const std::string&>() + " " + std::to_string(lado) + " " + comun::dumps(p);
  return *m<Mascara>(D, k, [&] { return r(*this, D, p, lado); });
}

Mascara LabGen::filtro(const Datos& D, const Json& f) {
  const Json& t = campo(f, "t");
  // A key outside the catalogue is read as a session-hour window.
  const bool catalogo = t.is_string() && generador::filtro(t.get_ref<const std::string&>()) != nullptr;
  ReglaFiltro r = regla_filtro(catalogo ? std::string_view(t.get_ref<const std::string&>()) : "hora");
  if (!r) throw comun::ValueError("filtro desconocido " + (t.is_string() ? t.get<std::string>() : comun::py_str(t)));
  // Kept on D like a signal's mask: the rule reads only D and the map.
  return *m<Mascara>(D, "_filtro " + clave_filtro(f), [&] { return r(*this, D, f); });
}

MascaraPtr LabGen::mascaras(const Clave& k, const Datos& D, const Json& x, int lado) {
  AnexoDatos& a = anexo(D);
  ClaveMascara q{k, clave(x), lado};
  {
    std::lock_guard<std::mutex> l(a.cerrojo);
    if (auto it = a.masc.find(q); it != a.masc.end()) return it->second;
  }
  // Computed without the lock: the rules keep their indicators on D too.
  const Json& fam = campo(x, "fam");
  Mascara m = senal(D, fam, campo(x, "p"), lado);
  if (m.size() != static_cast<std::size_t>(D.n))
    throw std::logic_error("la regla de " + comun::py_str(fam) + " no da una máscara por vela");
  auto y = [&m](const Mascara& s) { y_mascara(m, s); };
  if (auto fl = x.find("filtros"); fl != x.end() && fl->is_array())
    for (const Json& f : *fl) {
      auto tf = f.is_object() ? f.find("tf") : f.end();
      if (tf != f.end() && comun::py_truthy(*tf))
        y(*filtro_sup(D, f));
      else
        y(filtro(D, f));
    }
  auto r = std::make_shared<const Mascara>(std::move(m));
  // A full map is freed after the lock is released: every worker takes it.
  decltype(a.masc) viejas;
  std::lock_guard<std::mutex> l(a.cerrojo);
  if (a.masc.size() > MASCARAS_MAX) viejas.swap(a.masc);
  a.masc.insert_or_assign(std::move(q), r);
  return r;
}

motor::SenalesPtr LabGen::sen(const Clave& k, const Json& c, const Datos& D) {
  const std::optional<MascarasEstrategia> e = MascarasEstrategia::leer(c);
  if (!e) return motor::Lab::sen(k, c, D);
  // The kept masks are handed out as they are; without an opposite signal,
  // one all-false mask of D serves every strategy.
  MascaraPtr principal = mascaras(k, D, *e->gen, e->lado);
  MascaraPtr opuesta = e->contraria
                           ? mascaras(k, D, *e->gen, -e->lado)
                           : LabGen::m<Mascara>(D, "_mascara_vacia", [&] { return Mascara(principal->size(), 0); });
  auto s = std::make_shared<motor::Senales>();
  s->compra_fuera = e->lado > 0 ? std::move(principal) : std::move(opuesta);
  s->venta_fuera = e->lado > 0 ? std::move(opuesta) : std::move(principal);
  return s;
}

std::vector<Clave> LabGen::miembros(const Json& c) {
  const std::optional<CarteraEstrategia> cartera = CarteraEstrategia::leer(c);
  if (!cartera) return motor::Lab::miembros(c);
  std::vector<Clave> r;
  for (const auto& [k, tabla] : ms) {
    if (!cartera->incluye(k)) continue;
    if (!cartera->tf) throw comun::TypeError("'tf' must be text");
    if (motor::usable(k, *cartera->tf, ms)) r.push_back(k);
  }
  return r;
}

double LabGen::fraccion(const Datos& D, std::int64_t i, const Json& c) {
  return Tamano::de_estrategia(c).fraccion(D, i);
}

double LabGen::coste_f(const Clave& k, double f, std::int64_t M, double mult) {
  return (motor::BASE_COSTE.at(k.clase) * f + motor::COMISION.at(k.clase) * static_cast<double>(M) / motor::CAP()) *
         mult;
}

std::vector<motor::Operacion> LabGen::correr(const Json& c, const std::vector<Clave>& mb, std::int64_t ta,
                                             std::int64_t tb, double mult, bool retraso) {
  const FrenoCpu freno;
  std::vector<motor::Operacion> ops = motor::Lab::correr(c, mb, ta, tb, mult, retraso);
  const Tamano t = Tamano::de_estrategia(c);
  if (!t.riesgo || ops.empty()) return ops;
  // Only the net contribution changes: which trades, when, and their gross
  // returns stay the engine's.
  const auto pl = std::min<std::int64_t>(static_cast<std::int64_t>(mb.size()), motor::PLAZAS);
  const std::string tf = campo(c, "tf").get<std::string>();
  // Bar arrays and cost rates looked up once per member, not once per trade.
  struct Miembro {
    const Clave* k;
    motor::DatosPtr D;
    double base, comision;
  };
  std::vector<Miembro> vistos;
  const double cap = motor::CAP();
  for (motor::Operacion& o : ops) {
    auto m = std::find_if(vistos.begin(), vistos.end(), [&](const Miembro& x) { return *x.k == o.mercado; });
    if (m == vistos.end())
      m = vistos.insert(vistos.end(), {&o.mercado, datos(o.mercado, tf), motor::BASE_COSTE.at(o.mercado.clase),
                                       motor::COMISION.at(o.mercado.clase)});
    const double f = t.fraccion(*m->D, o.vela);
    const double coste = (m->base * f + m->comision * static_cast<double>(pl) / cap) * mult;
    o.neto = (f * o.bruto - coste) / static_cast<double>(pl);
  }
  return ops;
}

double LabGen::azar(const Json& c, const std::vector<Clave>& mb, const std::vector<motor::Operacion>& ops,
                    std::int64_t ta, std::int64_t tb, double liston, std::int64_t n) {
  const FrenoCpu freno;
  return motor::Lab::azar(c, mb, ops, ta, tb, liston, n);
}

}  // namespace generador
