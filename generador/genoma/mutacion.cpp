// Mutation, crossover and the duplicate key of genomes.
#include "generador/genoma/mutacion.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "generador/genoma/catalogo.hpp"
#include "generador/genoma/valores.hpp"

namespace generador {

namespace {

using comun::campo;
using valores::lista;

// One parameter nudged: scaled by 0.8..1.25 when the range's top is above 3,
// else drawn afresh within the range; never below the range, at most 1.5 times
// its top (a real range, or an integer one whose top is above 3).
void empujar_parametro(std::vector<Numero>& p, std::span<const Rango> rangos, Azar& g) {
  if (p.empty()) throw comun::ValueError("empty range for randrange()");
  if (p.size() > rangos.size()) throw comun::IndexError("list index out of range");
  const size_t i = g.indice(p.size());
  const Rango& r = rangos[i];
  const double lo = r.lo.v, hi = r.hi.v;
  double v = hi > 3 ? p[i].v * g.uniform(0.8, 1.25) : g.uniform(lo, hi);
  if (r.lo.real) {
    v = std::min(std::max(v, lo), 1.5 * hi);
    p[i] = Numero{comun::py_round(v, 1), true};
  } else {
    const double tope = hi > 3 ? 1.5 * hi : hi;
    v = std::min(std::max(v, lo), tope);
    p[i] = Numero{static_cast<double>(static_cast<int64_t>(comun::py_round(v)))};
  }
}

bool menor(const Numero& a, const Numero& b) { return a.v < b.v; }
Numero mas(const Numero& a, int64_t k) { return Numero{a.v + static_cast<double>(k), a.real}; }

// Keeps the periods of the mean-crossing signals apart after a nudge.
void ordenar_periodos(std::string_view fam, std::vector<Numero>& p) {
  auto hasta = [&](size_t n) {
    if (p.size() < n) throw comun::IndexError("list index out of range");
  };
  if (fam == "ema" || fam == "macd") {
    hasta(2);
    if (!menor(p[0], p[1])) p[1] = mas(p[0], 5);
  } else if (fam == "medias_triple") {
    hasta(3);
    std::stable_sort(p.begin(), p.end(), menor);
    if (menor(p[1], mas(p[0], 3))) p[1] = mas(p[0], 3);
    if (menor(p[2], mas(p[1], 5))) p[2] = mas(p[1], 5);
  }
}

// The part of the genome a mutation draws anew.
std::string parte_al_azar(const Sorteo& s, Azar& g) {
  std::vector<std::string> partes{"p", "p", "filtro", "salida", "stop", "señal"};
  if (comun::py_truthy(s.entradas)) {
    const Json& e = lista(s.entradas);
    if (std::any_of(e.begin(), e.end(), [](const Json& k) { return k != "mercado"; })) partes.push_back("entrada");
  }
  std::string parte = g.choice(partes);
  if (!s.fija.is_null() && (parte == "p" || parte == "filtro" || parte == "señal")) {
    static const std::array<std::string, 2> fijas{"salida", "stop"};
    parte = g.choice(fijas);
  }
  return parte;
}

// Genome `y` with one part drawn anew, written back in its own key order (an
// entry drawn anew goes last).
Json mutado(Genoma y, const Sorteo& s, Azar& g) {
  const std::string parte = parte_al_azar(s, g);
  const Senal* senal_ = senal(y.fam);
  const std::span<const Rango> rangos = senal_ ? senal_->rangos() : std::span<const Rango>();

  if (parte == "p" && !rangos.empty()) {
    empujar_parametro(y.p, rangos, g);
    ordenar_periodos(y.fam, y.p);
  } else if (parte == "filtro") {
    // Never with a fixed part (see parte_al_azar), so these are every draw of a new genome.
    Json nuevos = std::move(genoma_al_azar(s, g).filtros);
    if (g.random() < 0.5) {
      y.filtros = std::move(nuevos);
    } else {
      Json& todos = y.filtros;
      for (Json& f : nuevos) todos.push_back(std::move(f));
      const int64_t max = s.max_filtros;
      if (max >= 0 && todos.size() > static_cast<size_t>(max)) todos.erase(todos.begin() + max, todos.end());
    }
  } else if (parte == "salida") {
    salida_al_azar(y, s, g);
  } else if (parte == "entrada") {
    entrada_al_azar(y, s, g);
    y.al_final("entrada");
  } else if (parte == "stop") {
    stop_al_azar(y, g);
  } else {  // "señal", or "p" of a signal without parameters
    y.fam = g.choice(s.piezas);
    y.p = parametros_al_azar(y.fam, g);
  }
  return y.json();
}

void exigir(const Json& x, std::initializer_list<const char*> claves) {
  for (const char* c : claves) campo(x, c);
}

std::string texto_ordenado(const Json& v) {
  comun::OpcionesJson op;
  op.sort_keys = true;
  return comun::dumps(v, op);
}

}  // namespace

Json mutar(const Json& x, const Json& cfg, Azar& g) {
  Genoma y = Genoma::leer(x);  // the genome's errors before the configuration's
  return mutado(std::move(y), Sorteo::leer(cfg), g);
}

Json mutar(const Json& x, const Sorteo& s, Azar& g) { return mutado(Genoma::leer(x), s, g); }

Json cruzar(const Json& a, const Json& b, Azar& g) {
  // A missing key of either parent is named before any key of the wrong kind.
  for (const Json* padre : {&a, &b}) exigir(*padre, {"fam", "p", "filtros", "salida", "stop", "tp", "barras"});
  Genoma pa = Genoma::leer(a), pb = Genoma::leer(b);
  Genoma c;
  c.fam = std::move(pa.fam);
  c.p = std::move(pa.p);
  c.filtros = std::move(g.random() < 0.5 ? pb.filtros : pa.filtros);
  c.salida = std::move(pb.salida);
  c.stop = pb.stop;
  c.tp = pb.tp;
  const std::array<Numero, 2> barras{pa.barras, pb.barras};
  c.barras = g.choice(barras);
  c.be = pb.be_o_cero();
  c.sesion = pb.sesion_o_no();
  const Genoma& de = g.random() < 0.5 ? pa : pb;
  if (de.entrada && comun::py_truthy(*de.entrada)) c.entrada = de.entrada;
  c.ordenar({"fam", "p", "filtros", "salida", "stop", "tp", "barras", "be", "sesion", "entrada"});
  return c.json();
}

// Read from the map as it stands rather than as a Genoma: a stored or hand-made
// map with a null breakeven or a session close that is no boolean still gets
// a key of its own.
std::string clave(const Json& x) {
  exigir(x, {"fam", "p", "filtros", "salida", "stop", "tp", "barras"});
  std::vector<std::string> filtros;
  for (const Json& f : lista(x["filtros"])) filtros.push_back(texto_ordenado(f));
  std::sort(filtros.begin(), filtros.end());  // ASCII texts: byte order is code-point order

  Json k = Json::array({x["fam"], lista(x["p"]), filtros, x["salida"], x["stop"], x["tp"], x["barras"],
                        x.value("be", Json(0)), x.value("sesion", Json(false))});
  if (auto e = x.find("entrada"); e != x.end() && comun::py_truthy(*e)) k.push_back(texto_ordenado(*e));
  return comun::dumps(k);
}

}  // namespace generador
