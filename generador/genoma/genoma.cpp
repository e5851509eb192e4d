// Random signal parameters, random filters and random genomes.
#include "generador/genoma/genoma.hpp"

#include <algorithm>
#include <string>

#include "generador/genoma/catalogo.hpp"
#include "generador/genoma/configuracion.hpp"
#include "generador/genoma/valores.hpp"

namespace generador {

namespace {

using comun::campo;
using valores::elegir;
using valores::lista;

// cfg[clave], or its value in CONFIG_INICIAL when the configuration lacks it.
const Json& opcion(const Json& cfg, const char* clave) {
  auto it = cfg.find(clave);
  return it != cfg.end() ? *it : CONFIG_INICIAL()[clave];
}

int64_t entero(const Rango& r, Azar& g) {
  return g.randint(static_cast<int64_t>(r.lo.v), static_cast<int64_t>(r.hi.v));
}

// The fields each filter kind draws after "t", in order, and whether it has "sobre".
void campos_al_azar(std::string_view t, Json& r, Azar& g) {
  auto de = [&](const char* nombre, std::initializer_list<int64_t> v) {
    r[nombre] = *(v.begin() + g.indice(v.size()));
  };
  auto entre = [&](const char* nombre, int64_t a, int64_t b) { r[nombre] = g.randint(a, b); };
  // q distinct numbers from primero..primero+n-1, increasing.
  auto varios = [&](const char* nombre, int64_t q_min, int64_t q_max, int64_t primero, size_t n) {
    int64_t q = g.randint(q_min, q_max);
    std::vector<size_t> pos = g.sample(n, static_cast<size_t>(q));
    std::sort(pos.begin(), pos.end());
    Json v = Json::array();
    for (size_t i : pos) v.push_back(primero + static_cast<int64_t>(i));
    r[nombre] = std::move(v);
  };

  if (t == "tendencia") de("n", {20, 50, 100, 200});
  else if (t == "media_sube" || t == "pendiente_f") de("n", {20, 50, 100});
  else if (t == "roc") de("n", {10, 20, 50, 100});
  else if (t == "rsi_zona") { de("n", {7, 14, 21}); entre("lim", 25, 75); }
  else if (t == "estoc_zona") { de("n", {9, 14, 21}); entre("lim", 20, 80); }
  else if (t == "cci_zona") { de("n", {14, 20, 30}); de("lim", {-100, -50, 0, 50, 100}); }
  else if (t == "adx") entre("lim", 15, 35);
  else if (t == "zona_fib") de("n", {30, 50, 100, 150});
  else if (t == "cerca_maximo") { de("n", {20, 50, 100, 200}); de("pct", {1, 2, 3, 5}); }
  else if (t == "racha") entre("n", 2, 4);
  else if (t == "hora") {
    int64_t desde = g.randint(0, 5);
    r["desde"] = desde;
    r["hasta"] = desde + g.randint(1, 6);
  } else if (t == "dia") varios("dias", 2, 4, 0, 5);
  else if (t == "mes") varios("meses", 3, 9, 1, 12);
  else if (t == "volumen_alto") {
    static const Json k = Json::array({1, 1.5, 2});
    r["k"] = elegir(g, k);
  } else if (t == "mfi_zona") entre("lim", 30, 70);
}

bool sin_sobre(std::string_view t) { return t == "zona_fib" || t == "hora" || t == "dia" || t == "mes"; }

// salida_al_azar over an explicit list of exit kinds, with the breakeven and
// session-close switches read; `intradia` is asked only when the session close
// is on.
template <class EsIntradia>
Json salida_de(const Json& salidas, bool breakeven, bool cierre_sesion, EsIntradia&& intradia, Azar& g) {
  static const Json solo_fija = Json::array({"fija"});
  Json s = Json::object();
  s["salida"] = elegir(g, comun::py_truthy(salidas) ? salidas : solo_fija);
  s["tp"] = s["salida"] == "fija" ? elegir(g, OBJETIVOS()) : Json(0);
  s["be"] = breakeven && s["salida"] != "arrastre" ? elegir(g, BREAKEVENS()) : Json(0);
  s["sesion"] = cierre_sesion && intradia() && g.random() < 0.5;
  return s;
}

// filtro_al_azar with `intradia` asked only for an intraday-only kind.
template <class EsIntradia>
Json filtro_de(std::string_view t, Azar& g, EsIntradia&& intradia) {
  const bool sobre = g.random() < 0.5;
  const Filtro* f = filtro(t);
  if (!f) throw comun::KeyError(std::string(t));
  if (f->solo_intradia && !intradia()) return nullptr;
  Json r = Json::object();
  r["t"] = t;
  campos_al_azar(t, r, g);
  if (!sin_sobre(t)) r["sobre"] = sobre;
  return r;
}

// con_tf over the switch "multi_tf" and the configuration's "tf" and "clase"
// (null when absent).
Json& con_tf_de(Json& f, Azar& g, bool multi_tf, const Json& tf, const Json& clase) {
  if (!f.is_object() || f.empty()) return f;
  if (!multi_tf) return f;
  auto t = f.find("t");
  if (t != f.end() && t->is_string() && sin_tf(t->get_ref<const std::string&>())) return f;
  const Temporalidad* base = tf.is_string() ? temporalidad(tf.get_ref<const std::string&>()) : nullptr;
  if (!base || base->sup().empty()) return f;
  if (!(g.random() < 0.5)) return f;

  Json candidatos = Json::array();
  for (std::string_view sup : base->sup()) {
    Json copia = f;
    copia["tf"] = sup;
    Json solo = {{"filtros", Json::array({std::move(copia)})}};
    if (historia_necesaria(solo, base->clave, clase) <= TOPE_HISTORIA) candidatos.push_back(sup);
  }
  if (!candidatos.empty()) f["tf"] = elegir(g, candidatos);
  return f;
}

// The signals of list `piezas` that fit the timeframe and the volume.
std::vector<std::string_view> piezas_de(const Json& piezas, bool intradia, bool vol) {
  std::vector<std::string_view> out;
  for (const Json& p : lista(piezas)) {
    const Senal* s = p.is_string() ? senal(p.get_ref<const std::string&>()) : nullptr;
    if (s && (!s->solo_intradia || intradia) && (!s->volumen || vol)) out.push_back(s->clave);
  }
  if (out.empty()) out.push_back("donchian");
  return out;
}

// A pending-order entry drawn from the kinds of list `entradas` (when set),
// or null for the next open.
Json entrada_de(const Json& entradas, Azar& g) {
  std::vector<std::string_view> tipos;
  if (comun::py_truthy(entradas))
    for (const Json& e : lista(entradas))
      for (const Etiqueta& x : ENTRADAS)
        if (e.is_string() && e.get_ref<const std::string&>() == x.clave) tipos.push_back(x.clave);
  if (tipos.empty()) tipos.push_back("mercado");
  std::string_view tipo = g.choice(tipos);
  if (tipo == "mercado") return nullptr;
  Json e = Json::object();
  e["tipo"] = tipo;
  e["k"] = g.choice(DIST_ENTRADA);
  e["vence"] = g.choice(VENCE_ENTRADA);
  return e;
}

// cfg[clave], null when the configuration lacks it.
Json o_nulo(const Json& cfg, const char* clave) {
  auto it = cfg.find(clave);
  return it != cfg.end() ? *it : Json();
}

}  // namespace

const Json& STOPS() {
  static const Json v = Json::array({0.75, 1, 1.5, 2, 2.5, 3, 4});
  return v;
}
const Json& BARRAS() {
  static const Json v = Json::array({6, 12, 24, 48, 100, 200});
  return v;
}
const Json& OBJETIVOS() {
  static const Json v = Json::array({1, 1.5, 2, 3, 4, 6});
  return v;
}
const Json& BREAKEVENS() {
  static const Json v = Json::array({0, 0, 1, 1.5, 2});
  return v;
}

Json p_al_azar(std::string_view fam, Azar& g) {
  const Senal* s = senal(fam);
  if (!s || s->rangos().empty()) return Json::array({0});
  auto r = s->rangos();
  if (fam == "ema") {
    int64_t a = entero(r[0], g);
    int64_t b = g.randint(10, static_cast<int64_t>(r[1].hi.v));
    return Json::array({a, a + b});
  }
  if (fam == "macd") {
    int64_t a = entero(r[0], g);
    int64_t b = entero(r[1], g);
    return Json::array({a, std::max(b, a + 5)});
  }
  Json p = Json::array();
  for (const Rango& x : r) {
    if (x.lo.real)
      p.push_back(comun::py_round(g.uniform(x.lo.v, x.hi.v), 1));
    else
      p.push_back(entero(x, g));
  }
  return p;
}

Json filtro_al_azar(std::string_view t, Azar& g, const Json& cfg) {
  return filtro_de(t, g, [&] { return es_intradia(campo(cfg, "tf")); });
}

double _calienta(const Json& f) {
  const Json& t = campo(f, "t");
  auto it = f.find("n");
  const double n = it != f.end() && comun::py_truthy(*it) ? valores::numero(*it, "*") : 14.0;
  if (t == "tendencia" || t == "estoc_zona") return 3 * n;
  if (t == "media_sube") return 3 * n + 5;
  if (t == "medias_alineadas") return 600;
  if (t == "rsi_zona") return 5 * n;
  if (t == "macd_signo" || t == "volatilidad" || t == "bb_ancho") return 120;
  if (t == "adx") return 80;
  if (t == "di_dir" || t == "supertrend_dir") return 60;
  if (t == "nube") return 90;
  if (t == "atr_sube") return 50;
  return n + 20;
}

int64_t historia_necesaria(const Json& x, std::string_view tf, const Json& clase) {
  const std::string_view fila = fila_velas_dia(clase);
  int64_t m = 1500;
  auto it = x.find("filtros");
  if (it == x.end() || !comun::py_truthy(*it)) return m;
  for (const Json& f : lista(*it)) {
    if (!f.is_object()) throw comun::TypeError(std::string("'") + valores::tipo(f) + "' object has no attribute 'get'");
    auto tf_f = f.find("tf");
    if (tf_f == f.end() || !comun::py_truthy(*tf_f)) continue;
    if (!tf_f->is_string()) throw comun::KeyError(comun::py_str(*tf_f));
    // Left to right as the text states it: warm-up × base bars a day ÷ filter bars a day × 1.2.
    double bruto = _calienta(f) * VELAS_DIA(fila, tf) / VELAS_DIA(fila, tf_f->get_ref<const std::string&>()) * 1.2;
    int64_t necesita = static_cast<int64_t>(bruto) + 300;
    m = std::max(m, necesita);
  }
  return m;
}

Json& con_tf(Json& f, Azar& g, const Json& cfg) {
  return con_tf_de(f, g, comun::py_truthy(opcion(cfg, "multi_tf")), o_nulo(cfg, "tf"), o_nulo(cfg, "clase"));
}

std::vector<std::string_view> piezas_validas(const Json& cfg) {
  const bool intradia = es_intradia(campo(cfg, "tf"));
  const bool vol = comun::py_truthy(cfg.value("_vol", Json()));
  return piezas_de(campo(cfg, "piezas"), intradia, vol);
}

Json entrada_al_azar(const Json& cfg, Azar& g) { return entrada_de(o_nulo(cfg, "entradas"), g); }

Json salida_al_azar(const Json& cfg, Azar& g) {
  return salida_de(o_nulo(cfg, "salidas"), comun::py_truthy(opcion(cfg, "breakeven")),
                   comun::py_truthy(opcion(cfg, "cierre_sesion")), [&] { return es_intradia(campo(cfg, "tf")); }, g);
}

Sorteo Sorteo::leer(const Json& cfg) {
  Sorteo s;
  s.tf = campo(cfg, "tf");
  s.intradia = es_intradia(s.tf);
  s.vol = comun::py_truthy(cfg.value("_vol", Json()));
  if (auto it = cfg.find("fija"); it != cfg.end() && comun::py_truthy(*it)) {
    if (!it->is_object()) throw comun::TypeError(std::string("'") + valores::tipo(*it) + "' object is not a mapping");
    s.fija = *it;
  }
  for (const Json& t : lista(campo(cfg, "filtros"))) {
    const Filtro* f = t.is_string() ? filtro(t.get_ref<const std::string&>()) : nullptr;
    if (f && (!f->solo_intradia || s.intradia) && (!f->volumen || s.vol)) s.filtros.push_back(f->clave);
  }
  s.piezas = piezas_de(campo(cfg, "piezas"), s.intradia, s.vol);
  s.max_filtros = comun::py_int(campo(cfg, "max_filtros"));
  s.multi_tf = comun::py_truthy(opcion(cfg, "multi_tf"));
  s.clase = o_nulo(cfg, "clase");
  s.breakeven = comun::py_truthy(opcion(cfg, "breakeven"));
  s.cierre_sesion = comun::py_truthy(opcion(cfg, "cierre_sesion"));
  s.salidas = o_nulo(cfg, "salidas");
  s.entradas = o_nulo(cfg, "entradas");
  return s;
}

Json al_azar(const Json& cfg, Azar& g) { return al_azar(Sorteo::leer(cfg), g); }

Json al_azar(const Sorteo& s, Azar& g) {
  // 1-5. Signal, number of filters, their kinds, then each filter with its timeframe.
  const std::string_view fam = g.choice(s.piezas);
  const int64_t r = g.randint(0, s.max_filtros);
  const size_t cuantos = std::min(static_cast<size_t>(r), s.filtros.size());
  auto intradia = [&] { return s.intradia; };
  Json filtros = Json::array();
  for (size_t pos : g.sample(s.filtros.size(), cuantos)) {
    Json f = filtro_de(s.filtros[pos], g, intradia);
    if (!comun::py_truthy(f)) continue;
    con_tf_de(f, g, s.multi_tf, s.tf, s.clase);
    filtros.push_back(std::move(f));
  }

  // 6-10. Parameters, stop, bars, exit and entry.
  Json x = Json::object();
  x["fam"] = fam;
  x["p"] = p_al_azar(fam, g);
  x["filtros"] = std::move(filtros);
  x["stop"] = elegir(g, STOPS());
  x["barras"] = elegir(g, BARRAS());
  // A fixed exit kind is the one drawn for, so its target and breakeven fit it.
  const Json* salida_fijada = nullptr;
  if (s.fija.is_object())
    if (auto it = s.fija.find("salida"); it != s.fija.end()) salida_fijada = &*it;
  Json salida = salida_de(salida_fijada ? Json::array({*salida_fijada}) : s.salidas, s.breakeven, s.cierre_sesion,
                          intradia, g);
  for (auto it = salida.begin(); it != salida.end(); ++it) x[it.key()] = std::move(it.value());
  Json entrada = entrada_de(s.entradas, g);
  if (!entrada.is_null()) x["entrada"] = std::move(entrada);

  // 11. The fixed keys, then whatever of the exit they left inconsistent.
  if (s.fija.is_object()) {
    for (auto it = s.fija.begin(); it != s.fija.end(); ++it) x[it.key()] = it.value();
    const Json& tp = x["tp"];
    if (x["salida"] == "fija" && !(comun::es_numero(tp) && comun::a_double(tp) > 0)) x["tp"] = elegir(g, OBJETIVOS());
    if (x["salida"] == "arrastre" && comun::py_truthy(x["be"])) x["be"] = 0;
  }
  return x;
}

}  // namespace generador
