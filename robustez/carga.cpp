// Strategy loading.
#include "robustez/carga.hpp"

namespace robustez {

namespace fs = std::filesystem;

EstrategiaNoEncontrada::EstrategiaNoEncontrada(const std::string& ident)
    : comun::ErrorPy("EstrategiaNoEncontrada", "No encuentro " + ident) {}

namespace {

bool es_la(const Json& registro, const std::string& ident) {
  auto id = registro.find("id");
  if (id == registro.end()) throw comun::KeyError("id");
  return id->is_string() && id->get_ref<const std::string&>() == ident;
}

// The last line of archive `ruta` whose id is `ident`; null when none or the
// file does not exist. A line cut by a crash or otherwise unreadable is
// skipped, so one bad line never hides the archived strategies after it.
Json en_archivo(const fs::path& ruta, const std::string& ident) {
  Json hallado;
  generador::cada_linea_archivada(ruta, [&](Json&& d) {
    if (es_la(d, ident)) hallado = std::move(d);
  });
  return hallado;
}

Json buscar(const std::string& ident, const generador::RutasBanco& banco) {
  for (Json& e : generador::leer_banco(banco))
    if (es_la(e, ident)) return std::move(e);
  for (const char* archivo : {generador::ARCHIVO_PROBADAS, generador::ARCHIVO_SUSPENDIDAS}) {
    Json d = en_archivo(banco.BASE / archivo, ident);
    if (!d.is_null()) return d;
  }
  throw EstrategiaNoEncontrada(ident);
}

// The record's genome: its "gen" map, or that map decoded from JSON text.
Json genoma_de(const Json& b) {
  auto gen = b.find("gen");
  if (gen == b.end()) throw comun::KeyError("gen");
  if (gen->is_object()) return *gen;
  if (!gen->is_string()) throw comun::TypeError("el genoma guardado no es un mapa ni un texto JSON");
  return comun::loads(gen->get_ref<const std::string&>());
}

}  // namespace

Carga cargar(const std::string& ident, const generador::RutasBanco& banco) {
  Carga c;
  c.banco = banco;
  c.b = buscar(ident, banco);
  c.x = genoma_de(c.b);
  // The lab is prepared with the decoded genome: a record may keep it as text.
  Json registro = c.b;
  registro["gen"] = c.x;
  generador::Preparada p = generador::preparar(registro);
  c.lab = std::move(p.lab);
  c.mb = std::move(p.mb);
  c.cfg = generador::config_de(c.b);
  c.ta = p.t[0];
  c.corte = p.t[1];
  c.tr = p.t[2];
  c.tb = p.t[3];
  return c;
}

}  // namespace robustez
