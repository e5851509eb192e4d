// Strategy loading.
#include "robustez/carga.hpp"

namespace robustez {

namespace fs = std::filesystem;

EstrategiaNoEncontrada::EstrategiaNoEncontrada(const std::string& ident)
    : comun::ErrorPy("EstrategiaNoEncontrada", "No encuentro " + ident) {}

EstrategiaIlegible::EstrategiaIlegible(const std::string& frase) : comun::ErrorPy("EstrategiaIlegible", frase) {}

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

std::string falta_campo(const std::string& ident, std::string campo) {
  return "A la estrategia " + ident + " le falta el campo «" + campo + "».";
}

// The record's genome: its "gen" map, or that map decoded from JSON text.
Json genoma_de(const Json& b, const std::string& ident) {
  auto gen = b.find("gen");
  if (gen == b.end()) throw EstrategiaIlegible(falta_campo(ident, "gen"));
  if (gen->is_object()) return *gen;
  const std::string danado = "El genoma de la estrategia " + ident + " (campo «gen») está dañado";
  if (!gen->is_string()) throw EstrategiaIlegible(danado + ": no es un mapa ni un texto JSON.");
  try {
    Json x = comun::loads(gen->get_ref<const std::string&>());
    if (x.is_object()) return x;
  } catch (const comun::ErrorPy&) {
  }
  throw EstrategiaIlegible(danado + ": su texto no es un mapa JSON válido.");
}

// The lab's preparation of the record, its failures told in the user's terms:
// a missing field by name, a market without candles by market.
generador::Preparada preparada(const Json& registro, const std::string& ident) {
  try {
    return generador::preparar(registro);
  } catch (const comun::ErrorPy& e) {
    if (e.tipo() == "KeyError") {
      std::string clave = e.what();
      if (clave.size() >= 2 && clave.front() == '\'' && clave.back() == '\'') clave = clave.substr(1, clave.size() - 2);
      throw EstrategiaIlegible(falta_campo(ident, clave));
    }
    bool sin_velas = false;
    try {
      const std::string clase = registro.at("clase").get<std::string>();
      sin_velas = generador::lab_de(clase)->miembros(generador::dic(generador::config_de(registro), registro.at("gen")))
                      .empty();
    } catch (const std::exception&) {
    }
    if (sin_velas)
      throw EstrategiaIlegible("La estrategia " + ident + " opera " + comun::py_str(registro.value("mercado", Json())) +
                               " (" + comun::py_str(registro.value("clase", Json())) +
                               "), que no tiene velas en los datos: descárgalo o impórtalo primero.");
    throw EstrategiaIlegible("No se pudo preparar la estrategia " + ident + ": " + comun::texto_error(e) + ".");
  }
}

}  // namespace

Carga cargar(const std::string& ident, const generador::RutasBanco& banco) {
  Carga c;
  c.banco = banco;
  c.b = buscar(ident, banco);
  c.x = genoma_de(c.b, ident);
  // The lab is prepared with the decoded genome: a record may keep it as text.
  Json registro = c.b;
  registro["gen"] = c.x;
  generador::Preparada p = preparada(registro, ident);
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
