// The strategies the user may put into a portfolio: every strategy of the
// bank or of the archive of fully tested strategies whose exam was approved.
#include <map>

#include "cartera/cartera.hpp"
#include "generador/banco/legible.hpp"
#include "generador/generador.hpp"

namespace cartera {

namespace {

constexpr std::size_t LARGO_REGLA = 160;

// The value under `k` of `v` when `v` is a map holding it, else null.
Json de(const Json& v, const char* k) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(k);
  return it == v.end() ? Json(nullptr) : *it;
}

// Entries by id, in ascending order of id (byte order of UTF-8 text is code
// point order); a later entry of the same id replaces the earlier one.
using PorId = std::map<std::string, Json>;

// The lines of the archive of fully tested strategies; a line that is not a
// JSON map with a text id is skipped.
void leer_archivo(PorId& m) {
  generador::cada_linea_archivada(generador::BASE() / generador::ARCHIVO_PROBADAS, [&m](Json&& d) {
    const Json id = de(d, "id");
    if (id.is_string()) m[id.get<std::string>()] = std::move(d);
  });
}

Candidata candidata(const std::string& id, const Json& e, const Json& resultados) {
  Candidata c;
  c.id = id;
  c.mercado = comun::campo(e, "mercado");
  c.tf = comun::campo(e, "tf");
  c.lado = comun::campo(e, "lado");
  const Json entrada = de(de(e, "reglas"), "entrada");
  if (entrada.is_string()) c.regla = comun::cortar(entrada.get_ref<const std::string&>(), LARGO_REGLA);
  c.pro = de(de(de(resultados, id.c_str()), "pro"), "veredicto");
  c.ciegas = de(e, "ciegas");
  return c;
}

}  // namespace

Json Candidata::json() const {
  Json j = Json::object();
  j["id"] = id;
  j["mercado"] = mercado;
  j["tf"] = tf;
  j["lado"] = lado;
  j["regla"] = regla;
  j["bot"] = false;
  j["pro"] = pro;
  j["ciegas"] = ciegas;
  return j;
}

std::vector<Candidata> candidatas(const std::function<void(const Json& entrada)>& apartada) {
  PorId m;
  leer_archivo(m);
  for (Json& e : generador::leer_banco_legible(apartada)) {
    const Json& id = comun::campo(e, "id");
    if (!id.is_string()) throw comun::TypeError("el banco tiene una estrategia con un id que no es texto");
    m[id.get<std::string>()] = std::move(e);
  }
  const Json resultados = generador::leer(generador::RESULTADOS(), Json::object());
  std::vector<Candidata> r;
  for (const auto& [id, e] : m) {
    Json examen = de(e, "examen");
    if (!comun::py_truthy(examen)) examen = de(de(resultados, id.c_str()), "examen");
    if (comun::py_truthy(de(examen, "aprobado"))) r.push_back(candidata(id, e, resultados));
  }
  return r;
}

}  // namespace cartera
