// Mutation, crossover and the duplicate key of genomes.
#include "generador/genoma/mutacion.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "generador/genoma/catalogo.hpp"
#include "generador/genoma/valores.hpp"

namespace generador {

namespace {

using comun::campo;
using valores::elegir;
using valores::lista;
using valores::numero;

// One parameter nudged: scaled by 0.8..1.25 when the range's top is above 3,
// else drawn afresh within the range; never below the range, at most 1.5 times
// its top (a real range, or an integer one whose top is above 3).
void empujar_parametro(Json& p, std::span<const Rango> rangos, Azar& g) {
  if (p.empty()) throw comun::ValueError("empty range for randrange()");
  if (p.size() > rangos.size()) throw comun::IndexError("list index out of range");
  const size_t i = g.indice(p.size());
  const Rango& r = rangos[i];
  const double lo = r.lo.v, hi = r.hi.v;
  double v = hi > 3 ? numero(p[i], "*") * g.uniform(0.8, 1.25) : g.uniform(lo, hi);
  if (r.lo.real) {
    v = std::min(std::max(v, lo), 1.5 * hi);
    p[i] = comun::py_round(v, 1);
  } else {
    const double tope = hi > 3 ? 1.5 * hi : hi;
    v = std::min(std::max(v, lo), tope);
    p[i] = static_cast<int64_t>(comun::py_round(v));
  }
}

bool menor(const Json& a, const Json& b) { return numero(a, "<") < numero(b, "<"); }

// Keeps the periods of the mean-crossing signals apart after a nudge.
void ordenar_periodos(const Json& fam, Json& p) {
  if (fam == "ema" || fam == "macd") {
    if (!menor(p.at(0), valores::elemento(p, 1))) p[1] = valores::sumar(p[0], 5);
  } else if (fam == "medias_triple") {
    valores::elemento(p, 2);
    std::stable_sort(p.begin(), p.end(), menor);
    if (menor(p[1], valores::sumar(p[0], 3))) p[1] = valores::sumar(p[0], 3);
    if (menor(p[2], valores::sumar(p[1], 5))) p[2] = valores::sumar(p[1], 5);
  }
}

// The part of the genome a mutation draws anew.
std::string parte_al_azar(const Json& cfg, Azar& g) {
  std::vector<std::string> partes{"p", "p", "filtro", "salida", "stop", "señal"};
  auto entradas = cfg.find("entradas");
  if (entradas != cfg.end() && comun::py_truthy(*entradas)) {
    const Json& e = lista(*entradas);
    if (std::any_of(e.begin(), e.end(), [](const Json& k) { return k != "mercado"; })) partes.push_back("entrada");
  }
  std::string parte = g.choice(partes);
  if (comun::py_truthy(cfg.value("fija", Json())) && (parte == "p" || parte == "filtro" || parte == "señal")) {
    static const std::array<std::string, 2> fijas{"salida", "stop"};
    parte = g.choice(fijas);
  }
  return parte;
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
  Json y = x;  // a deep copy: values and number kinds as they are
  const Json& fam = campo(y, "fam");
  const std::string parte = parte_al_azar(cfg, g);
  const Senal* s = fam.is_string() ? senal(fam.get_ref<const std::string&>()) : nullptr;
  const std::span<const Rango> rangos = s ? s->rangos() : std::span<const Rango>();

  if (parte == "p" && !rangos.empty()) {
    Json p = lista(campo(y, "p"));
    empujar_parametro(p, rangos, g);
    ordenar_periodos(fam, p);
    y["p"] = std::move(p);
  } else if (parte == "filtro") {
    Json nuevos = std::move(al_azar(cfg, g)["filtros"]);
    if (g.random() < 0.5) {
      y["filtros"] = std::move(nuevos);
    } else {
      Json todos = y.contains("filtros") ? lista(y["filtros"]) : Json::array();
      for (Json& f : nuevos) todos.push_back(std::move(f));
      const int64_t max = comun::py_int(campo(cfg, "max_filtros"));
      if (max >= 0 && todos.size() > static_cast<size_t>(max)) todos.erase(todos.begin() + max, todos.end());
      y["filtros"] = std::move(todos);
    }
  } else if (parte == "salida") {
    Json nueva = salida_al_azar(cfg, g);
    for (auto it = nueva.begin(); it != nueva.end(); ++it) y[it.key()] = std::move(it.value());
  } else if (parte == "entrada") {
    Json e = entrada_al_azar(cfg, g);
    y.erase("entrada");
    if (!e.is_null()) y["entrada"] = std::move(e);
  } else if (parte == "stop") {
    y["stop"] = elegir(g, STOPS());
    y["barras"] = elegir(g, BARRAS());
  } else {  // "señal", or "p" of a signal without parameters
    const std::string nueva(g.choice(piezas_validas(cfg)));
    y["fam"] = nueva;
    y["p"] = p_al_azar(nueva, g);
  }
  return y;
}

Json cruzar(const Json& a, const Json& b, Azar& g) {
  for (const Json* padre : {&a, &b}) exigir(*padre, {"fam", "p", "filtros", "salida", "stop", "tp", "barras"});
  Json c = Json::object();
  c["fam"] = a["fam"];
  c["p"] = a["p"];
  c["filtros"] = g.random() < 0.5 ? b["filtros"] : a["filtros"];
  c["salida"] = b["salida"];
  c["stop"] = b["stop"];
  c["tp"] = b["tp"];
  c["barras"] = elegir(g, Json::array({a["barras"], b["barras"]}));
  c["be"] = b.value("be", Json(0));
  c["sesion"] = b.value("sesion", Json(false));
  const Json& de = g.random() < 0.5 ? a : b;
  if (auto e = de.find("entrada"); e != de.end() && comun::py_truthy(*e)) c["entrada"] = *e;
  return c;
}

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
