/*
 * Saves or resets the list of funding account templates, and adds or removes live challenges. A
 * submitted template list is validated first, then a damaged file on disk is set aside, and then
 * the new list is written. Challenges live in one stored list, which both challenge actions read,
 * change and write back whole under the same lock. A new challenge carries a copy of some fields
 * of the chosen strategy, taken at creation.
 */
#include "servidor/acciones/fondeo.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "comun/danado.hpp"
#include "fondeo/fondeo.hpp"
#include "generador/generador.hpp"
#include "servidor/estado/archivo.hpp"
#include "servidor/estado/globales.hpp"
#include "servidor/estado/retos.hpp"

namespace servidor::acciones {

namespace {

// A templates file that holds no list of templates shows as the built-in
// list: before a save writes over it, it is kept aside. The sentence that
// says so, or "".
std::string apartar_reglas_danadas() {
  // An empty list counts as sound, since all_of holds when there are no elements. A single entry
  // that is no map or lacks "empresa" marks the whole file as damaged.
  const auto aparte = comun::apartar_danado(fondeo::ARCHIVO(), [](const Json& v) {
    return v.is_array() && std::all_of(v.begin(), v.end(), [](const Json& r) { return r.is_object() && r.contains("empresa"); });
  });
  if (!aparte) return "";
  return " El archivo de reglas estaba dañado: se guarda aparte como " + aparte->filename().string() + ".";
}

constexpr std::int64_t DIA = 86400;
const char* const CAMPOS_COPIA[] = {"id", "clase", "mercado", "tf", "lado", "gen", "tamano", "riesgo_pct", "cartera"};

// The request's text under `clave`, "" when missing.
std::string texto_de(const Json& peticion, const char* clave) {
  auto it = peticion.find(clave);
  return it == peticion.end() ? std::string() : comun::py_str(*it);
}

// The multiplier asked for when it is one the simulator offers; else 1.0.
double multiplicador(const Json& v) {
  // Blank values, lists, maps and text that is no number end up as 1.0. The match with the offered
  // list is exact, so a value between two offered ones also gives 1.0 and is not rounded to the
  // nearest.
  double m = 1.0;
  try {
    if (!comun::py_truthy(v)) m = 1.0;
    else if (v.is_string()) m = comun::py_float(v.get_ref<const std::string&>());
    else if (comun::es_numero(v) || v.is_boolean()) m = comun::a_double(v);
  } catch (const std::exception&) {
    m = 1.0;
  }
  const auto& ms = fondeo::MULTIPLICADORES;
  return std::find(ms.begin(), ms.end(), m) != ms.end() ? m : 1.0;
}

Json copia_de(const Json& entrada) {
  Json c = Json::object();
  // The key is tested first because [] on a const Json needs the key to exist; a field the
  // strategy lacks is simply absent from the copy.
  for (const char* k : CAMPOS_COPIA)
    if (entrada.contains(k)) c[k] = entrada[k];
  return c;
}

}  // namespace

RespuestaAccion fondeo_reglas_guardar(const Json& peticion, const ContextoAccion&) {
  // Validation comes before any change on disk, so a refused list leaves the stored templates as
  // they were.
  fondeo::Limpieza l = fondeo::validar_reglas(peticion.value("reglas", Json()));
  if (l.mensaje && !l.mensaje->empty()) return {false, *l.mensaje};
  const Json& lista = *l.lista;
  const std::string aparte = apartar_reglas_danadas();
  fondeo::guardar_reglas(lista);
  // The set counts distinct companies: three accounts spread over two companies are reported as 2
  // empresas and 3 cuentas.
  std::set<std::string> empresas;
  for (const Json& r : lista) empresas.insert(comun::dumps(r.at("empresa")));
  return {true, "Reglas guardadas (" + std::to_string(empresas.size()) + " empresas, " + std::to_string(lista.size()) +
                    " cuentas). Se usan en los próximos cálculos." + aparte};
}

RespuestaAccion fondeo_reglas_restaurar(const Json&, const ContextoAccion&) {
  const std::string aparte = apartar_reglas_danadas();
  fondeo::guardar_reglas(fondeo::PLANTILLAS());
  return {true, "Reglas de serie restauradas." + aparte};
}

RespuestaAccion fondeo_directo_crear(const Json& peticion, const ContextoAccion& ctx) {
  const std::string id = texto_de(peticion, "estrategia");
  // A tested strategy that left the bank for the archive can be played too.
  Json entrada = estrategia_guardada(id, true);
  if (!entrada.is_object()) return {false, "Elige una estrategia del banco o de las probadas."};
  const Json regla = fondeo::regla_por_id(texto_de(peticion, "regla"));

  // The lock spans the read, the limit test and the write. Without it two requests could both pass
  // the limit test, and the later write would drop the other's challenge.
  std::lock_guard<std::mutex> g(cerrojo_retos());
  Json lista = leer_retos();
  if (lista.size() >= MAX_RETOS) return {false, "Como mucho 20 retos a la vez: borra alguno."};
  const double ahora = ctx.servicios.fondeo.ahora();
  // Rounds the present down to a whole multiple of 86400 seconds: 1700000000 becomes 1699920000,
  // which is then stored in nanoseconds. The readable "inicio" is formatted as local time from the
  // unrounded moment.
  const std::int64_t dia = comun::floor_div(static_cast<std::int64_t>(std::floor(ahora)), DIA) * DIA;
  lista.push_back(Json{{"rid", hex_aleatorio(4)},
                       {"estrategia", entrada["id"]},
                       {"regla", regla.at("id")},
                       {"m", multiplicador(peticion.value("m", Json()))},
                       {"inicio_ns", dia * 1000000000LL},
                       {"inicio", comun::hora_local("%d/%m/%Y", ahora)},
                       {"copia", copia_de(entrada)}});
  escribir_retos(lista);
  return {true, "Reto en directo creado: " + comun::py_str(entrada["id"]) + " en " + comun::py_str(regla.at("nombre")) +
                    ". Empieza hoy; se pone al día solo cuando hay datos nuevos."};
}

RespuestaAccion fondeo_directo_borrar(const Json& peticion, const ContextoAccion&) {
  const Json rid = texto_de(peticion, "rid");
  std::lock_guard<std::mutex> g(cerrojo_retos());
  const Json lista = leer_retos();
  Json quedan = Json::array();
  // Entries that are no maps are kept: only a map whose "rid" equals the requested text is left
  // out.
  for (const Json& r : lista)
    if (!(r.is_object() && r.value("rid", Json()) == rid)) quedan.push_back(r);
  escribir_retos(quedan);
  // A shorter list is the proof that something matched; an unknown "rid" rewrites the same entries
  // and reports failure.
  if (quedan.size() < lista.size()) return {true, "Reto borrado."};
  return {false, "No encontrado."};
}

}  // namespace servidor::acciones
