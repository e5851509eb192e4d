// The check of a genome written by hand in the interface's editor: the same
// catalogues the generator draws from, with every number converted to the
// kind the rest of the system stores and bounded before it can reach a
// backtest or the bank file.
#include "generador/genoma/validar.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <vector>

#include "generador/genoma/configuracion.hpp"
#include "generador/genoma/genoma_tipo.hpp"

namespace generador {

namespace {

// A value that cannot be read as the number a step asks for; the check ends
// with "Algún número no es válido (<its text>)."
struct NoEsNumero : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const char* tipo_py(const Json& v) {
  if (v.is_null()) return "NoneType";
  if (v.is_array()) return "list";
  if (v.is_object()) return "dict";
  if (v.is_string()) return "str";
  if (v.is_boolean()) return "bool";
  return v.is_number_float() ? "float" : "int";
}

// A number, a boolean or numeric text, as a real.
double decimal(const Json& v) {
  if (v.is_number() || v.is_boolean()) return comun::a_double(v);
  if (v.is_string()) {
    try {
      return comun::py_float(v.get_ref<const std::string&>());
    } catch (const std::exception& e) {
      throw NoEsNumero(e.what());
    }
  }
  throw NoEsNumero(std::string("float() argument must be a string or a real number, not '") + tipo_py(v) + "'");
}

// An integer, integer text, or a real cut toward zero.
int64_t entero(const Json& v) {
  try {
    return comun::py_int(v);
  } catch (const std::exception& e) {
    throw NoEsNumero(e.what());
  }
}

// `x.get(k) or 0`: a missing key or any false value counts as the integer 0.
Json o_cero(const Json& m, const char* k) {
  auto it = m.find(k);
  if (it == m.end() || !comun::py_truthy(*it)) return 0;
  return *it;
}

const Json* buscar(const Json& m, const char* k) {
  auto it = m.find(k);
  return it == m.end() ? nullptr : &*it;
}

bool entre(double v, double lo, double hi) { return lo <= v && v <= hi; }  // NaN is outside

// A catalogue bound as the user reads it: 20 or 1.5.
std::string llano(const Numero& n) {
  return n.real ? comun::py_repr(n.v) : std::to_string(static_cast<int64_t>(n.v));
}

// The strategy's timeframe; a configuration without one is not the editor's.
const Json& tf_cfg(const Json& cfg) {
  if (auto it = cfg.find("tf"); it != cfg.end()) return *it;
  throw comun::KeyError("tf");
}

bool cfg_intradia(const Json& cfg) { return es_intradia(tf_cfg(cfg)); }

// A real that an integer holds exactly.
bool entero_exacto(double d) { return std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e18; }

struct Rechazo {
  std::string texto;
};

// Steps 3 to 7: the signal's parameters, rounded to their kind.
std::vector<Numero> parametros(const Senal& s, const Json& x) {
  auto rangos = s.rangos();
  if (rangos.empty()) return {Numero{0}};
  Json enviado = o_cero(x, "p");
  if (enviado == Json(0)) enviado = Json::array();
  if (!enviado.is_array())
    throw NoEsNumero(std::string("'") + tipo_py(enviado) + "' object is not a list of parameters");
  if (enviado.size() != rangos.size()) throw Rechazo{"Faltan parámetros de la señal."};
  std::vector<Numero> p;
  for (size_t i = 0; i < rangos.size(); ++i) {
    const Rango& r = rangos[i];
    const double v = decimal(enviado[i]);
    const double tope = r.hi.v > 3 ? r.hi.v * 1.5 : r.hi.v;
    if (!entre(v, r.lo.v, tope))
      throw Rechazo{"Un parámetro de la señal está fuera de su rango (" + llano(r.lo) + "\u2013" +
                    comun::formato_g(tope) + ")."};
    p.push_back(r.lo.real ? Numero{comun::py_round(v, 1), true} : Numero{std::nearbyint(v)});
  }
  const std::string_view fam = s.clave;
  auto num = [&](size_t i) { return p[i].v; };
  if ((fam == "ema" || fam == "macd") && !(num(1) > num(0)))
    throw Rechazo{"La media lenta tiene que ser mayor que la rápida."};
  if (fam == "medias_triple" && !(num(0) < num(1) && num(1) < num(2)))
    throw Rechazo{"Las tres medias tienen que ir de menor a mayor."};
  return p;
}

// Step 8.3 for "dias" and "meses": the distinct whole numbers inside the
// field's span, ascending.
Json lista_dias(const Json* v, int lo, int hi) {
  std::set<int64_t> vistos;
  if (v && comun::py_truthy(*v)) {
    if (!v->is_array()) throw NoEsNumero(std::string("'") + tipo_py(*v) + "' object is not a list of numbers");
    for (const Json& e : *v) {
      const int64_t d = entero(e);
      if (lo <= d && d <= hi) vistos.insert(d);
    }
  }
  Json r = Json::array();
  for (int64_t d : vistos) r.push_back(d);
  return r;
}

// Step 8: one filter of the list, normalised.
Json filtro_revisado(const Json& f, const Json& cfg) {
  if (!f.is_object()) throw comun::TypeError(std::string("a filter must be a map, not '") + tipo_py(f) + "'");
  const Json* t = buscar(f, "t");
  const Filtro* fil = t && t->is_string() ? filtro(t->get_ref<const std::string&>()) : nullptr;
  const CamposFiltro* campos = fil ? campos_filtro(fil->clave) : nullptr;
  if (!fil || !campos) throw Rechazo{"Hay un filtro desconocido."};
  const std::string nombre(fil->nombre);
  if (fil->solo_intradia && !cfg_intradia(cfg))
    throw Rechazo{"El filtro «" + nombre + "» solo funciona en 1 y 5 minutos."};

  Json g = Json::object();
  g["t"] = fil->clave;
  for (const Campo& c : campos->campos()) {
    const std::string campo(c.nombre);
    const Json* v = buscar(f, campo.c_str());
    if (c.dominio == Dominio::SiNo) {
      g[campo] = !v || v->is_null() || comun::py_truthy(*v);
      continue;
    }
    if (c.dominio == Dominio::Dias || c.dominio == Dominio::Meses) {
      const bool dias = c.dominio == Dominio::Dias;
      Json l = dias ? lista_dias(v, 0, 4) : lista_dias(v, 1, 12);
      if (l.empty())
        throw Rechazo{std::string("Elige algún ") + (dias ? "día" : "mes") + " en el filtro «" + nombre + "»."};
      g[campo] = std::move(l);
      continue;
    }
    if (!v || v->is_null() || (v->is_string() && v->get_ref<const std::string&>().empty()))
      throw Rechazo{"Falta «" + campo + "» en el filtro «" + nombre + "»."};
    const double d = decimal(*v);
    if (c.dominio == Dominio::Intervalo) {
      const Numero& lo = c.valores()[0];
      const Numero& hi = c.valores()[1];
      if (!entre(d, lo.v, hi.v))
        throw Rechazo{"«" + campo + "» del filtro «" + nombre + "» va de " + llano(lo) + " a " + llano(hi) + "."};
    } else if (!std::isfinite(d)) {
      // The offered values are not enforced, but a level, share or multiple
      // that is not a finite number would only poison results and the bank file.
      throw NoEsNumero(comun::py_repr(d) + " no es un número finito");
    }
    const bool entero_d = entero_exacto(d);
    if (campo == "n") {
      // A period indexes the bar arrays: whole, and within what an indicator takes.
      if (!entero_d) throw Rechazo{"«n» del filtro «" + nombre + "» tiene que ser un número entero."};
      if (c.dominio == Dominio::Lista && !entre(d, 2, static_cast<double>(PERIODO_MAX)))
        throw Rechazo{"«n» del filtro «" + nombre + "» va de 2 a " + std::to_string(PERIODO_MAX) + "."};
    }
    if (entero_d && campo != "k")
      g[campo] = static_cast<int64_t>(d);
    else
      g[campo] = d;
  }
  if (fil->clave == "hora" && !(comun::a_double(g["hasta"]) > comun::a_double(g["desde"])))
    throw Rechazo{"En el filtro de hora, «hasta» tiene que ser mayor que «desde»."};

  const Json* tf = buscar(f, "tf");
  if (tf && comun::py_truthy(*tf)) {
    const Json& base_tf = tf_cfg(cfg);
    const Temporalidad* base = base_tf.is_string() ? temporalidad(base_tf.get_ref<const std::string&>()) : nullptr;
    bool admitida = false;
    if (base && tf->is_string())
      for (std::string_view s : base->sup()) admitida = admitida || s == tf->get_ref<const std::string&>();
    if (!admitida || fil->sin_tf)
      throw Rechazo{"El filtro «" + nombre + "» no admite esa temporalidad superior."};
    g["tf"] = *tf;
  }
  return g;
}

// The pending entry order of the genome, when it asks for one.
std::optional<Json> entrada_revisada(const Json& x) {
  Json en = o_cero(x, "entrada");
  if (en == Json(0)) en = Json::object();
  if (!en.is_object())
    throw comun::TypeError(std::string("the entry order must be a map, not '") + tipo_py(en) + "'");
  const Json* tipo = buscar(en, "tipo");
  if (!tipo || !(*tipo == "stop" || *tipo == "limite")) return std::nullopt;
  const double k = decimal(o_cero(en, "k"));
  const int64_t vence = entero(o_cero(en, "vence"));
  if (!(entre(k, 0.05, 3) && 1 <= vence && vence <= 20))
    throw Rechazo{"La orden de entrada va de 0,05 a 3 ATR y de 1 a 20 velas."};
  return Json::object({{"tipo", *tipo}, {"k", k}, {"vence", vence}});
}

Genoma genoma_revisado(const Json& x, const Json& cfg) {
  const Json* fam = buscar(x, "fam");
  const Senal* s = fam && fam->is_string() ? senal(fam->get_ref<const std::string&>()) : nullptr;
  if (!s) throw Rechazo{"Elige una señal de entrada."};
  if (s->solo_intradia && !cfg_intradia(cfg))
    throw Rechazo{"«" + std::string(s->nombre) + "» solo funciona en 1 y 5 minutos."};
  Genoma g;
  g.fam = s->clave;
  g.p = parametros(*s, x);

  Json enviados = o_cero(x, "filtros");
  if (enviados != Json(0)) {
    if (!enviados.is_array())
      throw NoEsNumero(std::string("'") + tipo_py(enviados) + "' object is not a list of filters");
    for (const Json& f : enviados) g.filtros.push_back(filtro_revisado(f, cfg));
  }
  if (g.filtros.size() > 4) throw Rechazo{"Como mucho 4 filtros."};

  const Json* sal = buscar(x, "salida");
  if (sal && (*sal == "fija" || *sal == "arrastre" || *sal == "contraria")) g.salida = sal->get<std::string>();
  const bool fija = g.salida == "fija";
  const double stop = decimal(o_cero(x, "stop"));
  const int64_t barras = entero(o_cero(x, "barras"));
  const double tp = fija ? decimal(o_cero(x, "tp")) : 0.0;
  if (!entre(stop, 0.25, 10)) throw Rechazo{"El stop va de 0,25 a 10 ATR."};
  if (!(1 <= barras && barras <= 1000)) throw Rechazo{"El tiempo máximo va de 1 a 1.000 velas."};
  if (fija && !entre(tp, 0.25, 20)) throw Rechazo{"El objetivo va de 0,25 a 20 veces el stop."};
  const double be = decimal(o_cero(x, "be"));
  if (be != 0 && (g.salida == "arrastre" || !entre(be, 0.25, 10)))
    throw Rechazo{"El breakeven va de 0,25 a 10 veces el riesgo (y no con stop que acompaña)."};

  // Stop, target and breakeven are stored as reals, the bars as a whole number.
  g.stop = Numero{stop, true};
  g.barras = Numero{static_cast<double>(barras)};
  g.tp = Numero{tp, true};
  g.be = Numero{be, true};
  const Json* ses = buscar(x, "sesion");
  g.sesion = ses && comun::py_truthy(*ses) && cfg_intradia(cfg);
  g.entrada = entrada_revisada(x);
  return g;
}

}  // namespace

GenomaComprobado Genoma::revisar(const Json& x, const Json& cfg) {
  if (!x.is_object()) throw comun::TypeError(std::string("the genome must be a map, not '") + tipo_py(x) + "'");
  try {
    return {genoma_revisado(x, cfg), {}};
  } catch (const Rechazo& r) {
    return {std::nullopt, r.texto};
  } catch (const NoEsNumero& e) {
    return {std::nullopt, std::string("Algún número no es válido (") + e.what() + ")."};
  }
}

GenomaRevisado validar_gen(const Json& x, const Json& cfg) {
  GenomaComprobado r = Genoma::revisar(x, cfg);
  if (!r.gen) return {std::nullopt, std::move(r.texto)};
  return {r.gen->json(), {}};
}

}  // namespace generador
