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

// One value of a table of numbers (STOPS...), drawn with one choice.
Numero elegir_numero(Azar& g, const Json& tabla) {
  const Json& v = elegir(g, tabla);
  return Numero{v.get<double>(), v.is_number_float()};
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

// The exit of `x` drawn over an explicit list of exit kinds, with the
// breakeven and session-close switches read; `intradia` is asked only when the
// session close is on.
template <class EsIntradia>
void salida_de(Genoma& x, const Json& salidas, bool breakeven, bool cierre_sesion, EsIntradia&& intradia, Azar& g) {
  static const Json solo_fija = Json::array({"fija"});
  x.salida = leer_texto(elegir(g, comun::py_truthy(salidas) ? salidas : solo_fija), "the genome", "salida");
  x.tp = x.salida == "fija" ? elegir_numero(g, OBJETIVOS()) : Numero{0};
  x.be = breakeven && x.salida != "arrastre" ? elegir_numero(g, BREAKEVENS()) : Numero{0};
  x.sesion = cierre_sesion && intradia() && g.random() < 0.5;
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

// Bars of the base timeframe `tf` that filter `f` needs when it runs on
// timeframe `tf_f`, in row `fila` of VELAS_DIA.
int64_t historia_filtro(const Json& f, std::string_view fila, std::string_view tf, std::string_view tf_f) {
  // Left to right as the text states it: warm-up × base bars a day ÷ filter bars a day × 1.2.
  const double bruto = _calienta(f) * VELAS_DIA(fila, tf) / VELAS_DIA(fila, tf_f) * 1.2;
  return static_cast<int64_t>(bruto) + 300;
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

  // The genome's least history (1500 bars) is within the cap, so the filter's own decides.
  const std::string_view fila = fila_velas_dia(clase);
  Json candidatos = Json::array();
  for (std::string_view sup : base->sup())
    if (historia_filtro(f, fila, base->clave, sup) <= TOPE_HISTORIA) candidatos.push_back(sup);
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

std::vector<Numero> parametros_al_azar(std::string_view fam, Azar& g) {
  auto n = [](int64_t v) { return Numero{static_cast<double>(v)}; };
  const Senal* s = senal(fam);
  if (!s || s->rangos().empty()) return {n(0)};
  auto r = s->rangos();
  if (fam == "ema") {
    int64_t a = entero(r[0], g);
    int64_t b = g.randint(10, static_cast<int64_t>(r[1].hi.v));
    return {n(a), n(a + b)};
  }
  if (fam == "macd") {
    int64_t a = entero(r[0], g);
    int64_t b = entero(r[1], g);
    return {n(a), n(std::max(b, a + 5))};
  }
  std::vector<Numero> p;
  for (const Rango& x : r) {
    if (x.lo.real)
      p.push_back(Numero{comun::py_round(g.uniform(x.lo.v, x.hi.v), 1), true});
    else
      p.push_back(n(entero(x, g)));
  }
  return p;
}

Json p_al_azar(std::string_view fam, Azar& g) {
  Json p = Json::array();
  for (const Numero& v : parametros_al_azar(fam, g)) p.push_back(v.json());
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
    m = std::max(m, historia_filtro(f, fila, tf, tf_f->get_ref<const std::string&>()));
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
  Genoma x;
  salida_de(x, o_nulo(cfg, "salidas"), comun::py_truthy(opcion(cfg, "breakeven")),
            comun::py_truthy(opcion(cfg, "cierre_sesion")), [&] { return es_intradia(campo(cfg, "tf")); }, g);
  Json s = Json::object();
  s["salida"] = x.salida;
  s["tp"] = x.tp.json();
  s["be"] = x.be_o_cero().json();
  s["sesion"] = x.sesion_o_no();
  return s;
}

Sorteo Sorteo::leer(const Json& cfg) {
  Sorteo s;
  s.tf = campo(cfg, "tf");
  s.intradia = es_intradia(s.tf);
  s.vol = comun::py_truthy(cfg.value("_vol", Json()));
  if (auto it = cfg.find("fija"); it != cfg.end() && comun::py_truthy(*it)) {
    if (!it->is_object()) throw comun::TypeError(std::string("'") + valores::tipo(*it) + "' object is not a mapping");
    s.fija = *it;
    if (auto k = s.fija.find("salida"); k != s.fija.end()) s.salida_fija = Json::array({*k});
    if (auto k = s.fija.find("tp"); k != s.fija.end()) s.tp_fijo = *k;
    if (auto k = s.fija.find("be"); k != s.fija.end()) s.be_fijo = *k;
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

void stop_al_azar(Genoma& x, Azar& g) {
  x.stop = elegir_numero(g, STOPS());
  x.barras = elegir_numero(g, BARRAS());
}

void salida_al_azar(Genoma& x, const Sorteo& s, Azar& g) {
  salida_de(x, s.salidas, s.breakeven, s.cierre_sesion, [&] { return s.intradia; }, g);
}

void entrada_al_azar(Genoma& x, const Sorteo& s, Azar& g) {
  Json e = entrada_de(s.entradas, g);
  if (e.is_null())
    x.entrada.reset();
  else
    x.entrada = std::move(e);
}

Genoma genoma_al_azar(const Sorteo& s, Azar& g) {
  // 1-5. Signal, number of filters, their kinds, then each filter with its timeframe.
  Genoma x;
  x.fam = g.choice(s.piezas);
  const int64_t r = g.randint(0, s.max_filtros);
  const size_t cuantos = std::min(static_cast<size_t>(r), s.filtros.size());
  auto intradia = [&] { return s.intradia; };
  for (size_t pos : g.sample(s.filtros.size(), cuantos)) {
    Json f = filtro_de(s.filtros[pos], g, intradia);
    if (!comun::py_truthy(f)) continue;
    con_tf_de(f, g, s.multi_tf, s.tf, s.clase);
    x.filtros.push_back(std::move(f));
  }

  // 6-10. Parameters, stop, bars, exit and entry. A fixed exit kind is the one
  // drawn for, so its target and breakeven fit it.
  x.p = parametros_al_azar(x.fam, g);
  stop_al_azar(x, g);
  salida_de(x, s.salida_fija ? *s.salida_fija : s.salidas, s.breakeven, s.cierre_sesion, intradia, g);
  entrada_al_azar(x, s, g);
  return x;
}

Json al_azar(const Sorteo& s, Azar& g) {
  const Genoma x = genoma_al_azar(s, g);
  Json y = x.json();
  if (!s.fija.is_object()) return y;

  // 11. The fixed keys, then whatever of the exit they left inconsistent. The
  // exit kind is already the fixed one, and a drawn target and breakeven fit
  // it, so only a fixed "tp" or "be" can be out of place.
  for (auto it = s.fija.begin(); it != s.fija.end(); ++it) y[it.key()] = it.value();
  const std::optional<Json>& tp = s.tp_fijo;
  if (x.salida == "fija" && tp && !(comun::es_numero(*tp) && comun::a_double(*tp) > 0)) y["tp"] = elegir(g, OBJETIVOS());
  if (x.salida == "arrastre" && s.be_fijo && comun::py_truthy(*s.be_fijo)) y["be"] = 0;
  return y;
}

}  // namespace generador
