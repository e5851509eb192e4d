// The flat strategy map of the lab, built from a configuration and a genome,
// and the leverage caps of the markets.

#include "generador/evaluacion/estrategia.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>
#include <string>

#include "generador/evaluacion/dias_ny.hpp"
#include "generador/evaluacion/ejecucion.hpp"
#include "generador/evaluacion/labgen.hpp"
#include "generador/genoma/genoma_tipo.hpp"
#include "generador/genoma/valores.hpp"

namespace generador {

using comun::campo;

namespace {

// Turns a configuration and a genome into a typed strategy, writes it as the flat map, and reads
// such maps back. Market fields come from the configuration, exit fields from the genome, and both
// reading paths share the same two helpers, so a missing or mistyped key fails alike in each.
// Writing goes through one template that copies or moves the nested values. Separate narrow
// readers take just the mask or portfolio settings, and the leverage lookup works from class and
// symbol alone.
constexpr std::string_view ESTRATEGIA = "the strategy";

std::string texto(const char* k, const Json& v) { return leer_texto(v, ESTRATEGIA, k); }
Numero numero(const char* k, const Json& v) { return leer_numero(v, ESTRATEGIA, k); }
bool si_no(const char* k, const Json& v) { return leer_si_no(v, ESTRATEGIA, k); }

// Market, timeframe and side.
void leer_mercado(Estrategia& e, const Json& m) {
  e.clase = texto("clase", campo(m, "clase"));
  e.sim = texto("sim", campo(m, "sim"));
  e.tf = texto("tf", campo(m, "tf"));
  e.lado = numero("lado", campo(m, "lado"));
}

// The exit fields every strategy map holds at its top. A genome may lack "tp"
// (`tp_opcional`): it then has no target, as with "tp" 0 or null.
void leer_salida(Estrategia& e, const Json& x, bool tp_opcional = false) {
  e.fam = texto("fam", campo(x, "fam"));
  e.salida = texto("salida", campo(x, "salida"));
  e.stop = numero("stop", campo(x, "stop"));
  // The flag is tested first: without it a missing "tp" falls through to campo and raises
  // KeyError.
  if (auto tp = x.find("tp"); tp_opcional && (tp == x.end() || tp->is_null()))
    e.tp = Numero{0};
  else
    e.tp = numero("tp", campo(x, "tp"));
  e.barras = numero("barras", campo(x, "barras"));
}

// Any key outside this list is carried in resto. "p" and "filtro" are listed although leer ignores
// them, because escribir writes them as constants and a copy in resto would overwrite those.
constexpr const char* CLAVES[] = {"clase", "sim",    "tf",  "lado", "fam",    "p",      "salida", "stop", "tp",
                                  "barras", "filtro", "be", "sesion", "gen", "tamano", "riesgo", "cartera"};

}  // namespace

Estrategia Estrategia::de(const Json& cfg, const Json& x) {
  // Everything is read before anything is built, so a failure builds nothing.
  Estrategia e;
  leer_mercado(e, cfg);
  leer_salida(e, x, true);
  e.tamano = Tamano::leer(cfg);
  e.riesgo = e.tamano.fraccion_riesgo();
  if (auto be = x.find("be"); be != x.end()) e.be = numero("be", *be);
  if (auto sesion = x.find("sesion"); sesion != x.end()) e.sesion = si_no("sesion", *sesion);
  // The genome keeps its own "tp" when it has one, even null, while e.tp is then 0.
  e.gen = x;
  // The genome's key and the signal cache read "tp" too.
  if (!x.contains("tp")) e.gen["tp"] = 0;
  if (auto cartera = cfg.find("cartera"); cartera != cfg.end() && comun::py_truthy(*cartera)) e.cartera = *cartera;
  return e;
}

// Unlike de, this takes "riesgo" as the fraction already in the map and fills only the mode of the
// sizing, which is all escribir needs from it.
Estrategia Estrategia::leer(const Json& c) {
  Estrategia e;
  leer_mercado(e, c);
  leer_salida(e, c);
  e.be = numero("be", campo(c, "be"));
  e.sesion = si_no("sesion", campo(c, "sesion"));
  e.gen = campo(c, "gen");
  e.tamano.modo = campo(c, "tamano");
  const Json& riesgo = campo(c, "riesgo");
  e.riesgo = numero("riesgo", riesgo).v;
  if (auto cartera = c.find("cartera"); cartera != c.end()) e.cartera = *cartera;
  for (auto it = c.begin(); it != c.end(); ++it)
    if (std::find(std::begin(CLAVES), std::end(CLAVES), it.key()) == std::end(CLAVES)) e.resto[it.key()] = it.value();
  return e;
}

template <class Yo>
Json Estrategia::escribir(Yo&& e) {
  // Each forward moves just the member it names, and no moved member is read again afterwards, so
  // the repeated forwards of e are sound.
  Json c = Json::object();
  c["clase"] = e.clase;
  c["sim"] = e.sim;
  c["tf"] = e.tf;
  c["lado"] = e.lado.json();
  c["fam"] = e.fam;
  c["p"] = Json::array();
  c["salida"] = e.salida;
  c["stop"] = e.stop.json();
  c["tp"] = e.tp.json();
  c["barras"] = e.barras.json();
  c["filtro"] = 0;
  c["be"] = e.be.json();
  c["sesion"] = e.sesion;
  c["gen"] = std::forward<Yo>(e).gen;
  c["tamano"] = std::forward<Yo>(e).tamano.modo;
  c["riesgo"] = e.riesgo;
  if (comun::py_truthy(e.cartera)) c["cartera"] = std::forward<Yo>(e).cartera;
  // Runs last, so a key put directly into resto replaces a known one of the same name.
  for (auto it = e.resto.begin(); it != e.resto.end(); ++it) c[it.key()] = it.value();
  return c;
}

Json Estrategia::json() const& { return escribir(*this); }
Json Estrategia::json() && { return escribir(std::move(*this)); }

// The strategy is a temporary: its genome is moved into the map, not copied.
Json dic(const Json& cfg, const Json& x) { return Estrategia::de(cfg, x).json(); }

double apalancamiento(const Json& clase, const Json& sim) {
  std::string s = sim.is_string() ? sim.get<std::string>() : comun::py_str(sim);
  // The search resumes where the text was cut, so "Y-Y-XAUUSD" becomes "XAUUSD". The symbol table
  // is then tried first: that symbol gets 20 whatever its class.
  for (std::size_t p = 0; (p = s.find("Y-", p)) != std::string::npos;) s.erase(p, 2);
  if (const int* v = APALANCAMIENTO_SIMBOLO.buscar(s)) return *v;
  if (clase.is_string())
    if (const int* v = APALANCAMIENTO.buscar(clase.get_ref<const std::string&>())) return *v;
  return 1.0;
}

std::optional<MascarasEstrategia> MascarasEstrategia::leer(const Json& c) {
  // A value that is not a map yields end() and so counts as having no genome.
  auto gen = c.is_object() ? c.find("gen") : c.end();
  if (gen == c.end()) return std::nullopt;
  MascarasEstrategia m;
  m.gen = &*gen;
  const double lado = comun::a_double(campo(c, "lado"));
  m.lado = lado > 0 ? 1 : lado < 0 ? -1 : 0;
  // A "salida" that is not text compares unequal instead of throwing.
  m.contraria = campo(c, "salida") == "contraria";
  return m;
}

std::optional<CarteraEstrategia> CarteraEstrategia::leer(const Json& c) {
  auto cartera = c.is_object() ? c.find("cartera") : c.end();
  if (cartera == c.end() || !cartera->is_array()) return std::nullopt;
  CarteraEstrategia r;
  // Entries that are not text are skipped; an empty list still gives a portfolio, one that
  // includes no market.
  for (const Json& s : *cartera)
    if (s.is_string()) r.simbolos.push_back(s.get<std::string>());
  const Json& clase = campo(c, "clase");
  if (clase.is_string()) r.clase = clase.get<std::string>();
  const Json& tf = campo(c, "tf");
  if (tf.is_string()) r.tf = tf.get<std::string>();
  return r;
}

bool CarteraEstrategia::incluye(const motor::Clave& k) const {
  // An unset clase equals no text, so nothing matches. The timeframe is not compared here; callers
  // must check tf themselves.
  return clase == k.clase && std::find(simbolos.begin(), simbolos.end(), k.simbolo) != simbolos.end();
}

}  // namespace generador
