/*
 * Supplies the trades that the funding exams judge and wraps the results as JSON replies. ops_de
 * finds or computes the trades of a strategy with the times desde, corte and hasta; ciegas keeps
 * the trades from corte on; fondeo_de and fondeo_detalle pass them on with the matching bounds.
 * The lookups throw, and these two turn such failures into {"ok": false} replies. The cache lives
 * in estado(), so cargar() must have run. fuente_gratis stands apart and only writes download
 * orders.
 */
#include "servidor/estado/fondeo.hpp"

#include <chrono>
#include <cstdio>

#include "descargar/descargar.hpp"
#include "fondeo/fondeo.hpp"
#include "generador/generador.hpp"
#include "motor/robusto.hpp"
#include "servidor/estado/globales.hpp"
#include "traer_metatrader/traer_metatrader.hpp"

namespace servidor {

namespace {

constexpr std::int64_t NS_DIA = 86400LL * 1000000000LL;

// The trades and cuts of an external record; a missing field counts as not found.
OpsEstrategia externa(const Json& r) {
  // The fields are checked before any is read, and the exception carries the name of the first one
  // missing. A record that is not a map fails at "ops".
  for (const char* k : {"ops", "desde", "corte", "hasta"})
    if (!r.is_object() || !r.contains(k)) throw EstrategiaNoEncontrada(k);
  OpsEstrategia o;
  for (const Json& op : r["ops"]) {
    if (!op.is_array()) throw comun::TypeError("una operación no es una lista");
    if (op.size() < 3) throw comun::IndexError("list index out of range");
    // Only the first three items of a trade are read and further ones are ignored; the remaining
    // fields get empty or zero values.
    o.ops.push_back(motor::Operacion{comun::py_int(op[0]), comun::py_int(op[1]), comun::a_double(op[2]), {}, 0, 0, 0.0});
  }
  o.desde = comun::py_int(r["desde"]);
  o.corte = comun::py_int(r["corte"]);
  o.hasta = comun::py_int(r["hasta"]);
  return o;
}

// The last line of an archive whose first 40 characters hold the quoted id
// and that parses; null when none. Lines that do not parse are skipped.
Json en_archivo(const fs::path& ruta, const std::string& ident) {
  const auto texto = comun::leer_texto(ruta);
  if (!texto) return nullptr;
  const std::string buscado = "\"" + ident + "\"";
  Json hallado;
  for (std::string_view linea : generador::partir_lineas(*texto)) {
    if (comun::cortar(linea, 40).find(buscado) == std::string::npos) continue;
    // Each hit replaces the one before, so the last line wins. A line that does not parse throws
    // before the assignment and leaves the earlier hit in place.
    try {
      hallado = comun::loads(linea);
    } catch (const comun::ErrorPy&) {
    }
  }
  return hallado;
}

// Either returns a record or throws, so ops_de can hand the result to the lab without a null test.
Json registro_de(const std::string& ident) {
  for (Json& e : generador::leer_banco())
    if (e.is_object() && e.value("id", Json()) == ident) return std::move(e);
  for (const char* archivo : {generador::ARCHIVO_PROBADAS, generador::ARCHIVO_SUSPENDIDAS}) {
    Json r = en_archivo(generador::BASE() / archivo, ident);
    if (!r.is_null()) return r;
  }
  throw EstrategiaNoEncontrada(ident);
}

// The candle size to order from `fuente` for a market named `mercado` traded on `tf`.
std::string velas_de(const std::string& fuente, const std::string& mercado, const Json& registro) {
  // The prefix decides before "tf" is read: such a market gets daily candles whatever it is traded
  // on.
  if (mercado.starts_with("Y-")) return "1d";
  const std::string tf = registro.at("tf").get<std::string>();
  // For "15m", duka gives "1m", binance and yahoo give "5m", and another source falls through to
  // "1h". A "tf" outside this list, such as "4h", gives "1h" from every source.
  if (tf == "1m" || tf == "5m" || tf == "10m" || tf == "15m" || tf == "30m") {
    if (fuente == "duka") return "1m";
    if (fuente == "binance" || fuente == "yahoo") return "5m";
  }
  return "1h";
}

}  // namespace

std::shared_ptr<const OpsEstrategia> ops_de(const std::string& ident, const Servicios& s) {
  // The trades are shared and const: a caller that holds the pointer keeps them alive even if the
  // cache drops its entry.
  if (auto r = estado()._OPS.buscar(ident)) return r;
  Json ext = externas(s.banco);
  // An external entry that is null or empty counts as absent, and the search goes on in the bank.
  if (auto it = ext.find(ident); it != ext.end() && comun::py_truthy(*it))
    return std::make_shared<const OpsEstrategia>(externa(*it));
  auto r = std::make_shared<const OpsEstrategia>(s.fondeo.hasta_reserva(registro_de(ident)));
  estado()._OPS.guardar(ident, r);
  return r;
}

std::vector<motor::Operacion> ciegas(const OpsEstrategia& o) {
  std::vector<motor::Operacion> r;
  for (const auto& op : o.ops)
    if (op.entrada >= o.corte) r.push_back(op);
  return r;
}

std::string pd_fecha(std::int64_t t) { return motor::fecha_utc(t); }

std::vector<std::string> fuente_gratis(const Json& registro, const ServiciosBanco& banco) {
  const std::string clase = registro.at("clase").get<std::string>();
  const std::string mercado = registro.at("mercado").get<std::string>();
  std::string simbolo = mercado;
  // Removes every "Y-", not just a leading one. The search restarts at the front after each
  // removal, so a pair that the removal itself forms goes too.
  for (auto p = simbolo.find("Y-"); p != std::string::npos; p = simbolo.find("Y-")) simbolo.erase(p, 2);

  const Json fuentes = banco.leer(traer_metatrader::FUENTES(), Json::object());
  if (!fuentes.is_object()) throw comun::TypeError("fuentes_datos.json no es un mapa");
  Json entrada = fuentes.value(clase + "_" + mercado, Json());
  // A null or empty entry is treated like a missing one: it names no source, and the catalogue is
  // tried next.
  if (!comun::py_truthy(entrada)) entrada = Json::object();
  if (!entrada.is_object()) throw comun::TypeError("la entrada de " + clase + "_" + mercado + " no es un mapa");
  const Json origen = entrada.value("fuente", Json());
  if (origen == "mt5" || origen == "ib") return {};

  if (const auto* c = descargar::clase_catalogo(clase))
    for (const auto& m : c->mercados)
      if (m.sim == simbolo) {
        const std::string fuente(m.fuente);
        // The order carries the bare symbol, but velas_de gets `mercado` with its prefix, since
        // that is what selects daily candles.
        return {fuente + ":" + clase + ":" + simbolo + ":" + velas_de(fuente, mercado, registro)};
      }
  if (descargar::SIMBOLO_OK(simbolo)) return {"yahoo:" + clase + ":" + simbolo + ":" + velas_de("yahoo", mercado, registro)};
  return {};
}

namespace {

const char* const POCAS = "Pocas operaciones en ese tramo para simular el examen.";

Json filas(const std::vector<fondeo::FilaFondeo>& f) {
  Json r = Json::array();
  for (const auto& fila : f) r.push_back(fila.json());
  return r;
}

Json fallo(const std::exception& e) {
  return Json{{"ok", false}, {"texto", comun::cortar("No se pudo calcular: " + comun::texto_error(e), 200)}};
}

}  // namespace

Json fondeo_de(const std::string& ident, const Servicios& s) {
  try {
    auto o = ops_de(ident, s);
    const std::vector<motor::Operacion> c = ciegas(*o);
    Json r = {{"ok", true}};
    // Trades and bounds must belong together: the blind trades run from corte to hasta, the full
    // list below from desde to hasta.
    r["ciegas"] = filas(fondeo::evaluar(c, o->corte, o->hasta, Json(), true));
    r["ops_ciegas"] = c.size();
    r["todo"] = filas(fondeo::evaluar(o->ops, o->desde, o->hasta));
    r["desde"] = pd_fecha(o->corte);
    r["hasta"] = pd_fecha(o->hasta);
    return r;
  } catch (const std::exception& e) {
    return fallo(e);
  }
}

Json fondeo_detalle(const std::string& ident, const std::string& regla_id, const std::string& tramo,
                    std::optional<double> m, const Servicios& s) {
  // Stands outside the try block: an exception from this lookup reaches the caller instead of
  // becoming a reply.
  const Json regla = fondeo::regla_por_id(regla_id);
  try {
    auto o = ops_de(ident, s);
    const bool en_ciegas = tramo == "ciegas";
    const std::vector<motor::Operacion> ops = en_ciegas ? ciegas(*o) : o->ops;
    const std::optional<Json> d = fondeo::detalle(ops, en_ciegas ? o->corte : o->desde, o->hasta, regla, en_ciegas,
                                                  m ? Json(*m) : Json());
    // A result counts only when it is there, is not empty and does not carry a true "sin_datos";
    // otherwise the reply explains that there are too few trades.
    const bool ok = d && comun::py_truthy(*d) && !(d->is_object() && comun::py_truthy(d->value("sin_datos", Json())));
    Json r = {{"ok", ok}};
    if (d && d->is_object())
      for (const auto& [k, v] : d->items()) r[k] = v;
    // Set after the copy, so "ops" and "texto" replace entries of the same name that came from the
    // simulator.
    r["ops"] = ops.size();
    r["texto"] = ok ? Json() : Json(POCAS);
    return r;
  } catch (const EstrategiaNoEncontrada&) {
    // An external record that lacks a field ends here too, because externa throws the same type.
    return Json{{"ok", false}, {"texto", "Estrategia no encontrada"}};
  } catch (const std::exception& e) {
    return fallo(e);
  }
}

Json fondeo_reglas() { return Json{{"reglas", fondeo::reglas()}, {"plantillas", fondeo::PLANTILLAS()}}; }

}  // namespace servidor
