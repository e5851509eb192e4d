#include "servidor/estado/archivo.hpp"

#include <cerrno>
#include <fstream>
#include <set>
#include <vector>
#include <string>
#include <system_error>

#include "generador/generador.hpp"

namespace servidor {

void recorrer_archivo(const std::filesystem::path& ruta, const std::function<bool(std::string_view linea)>& interesa,
                      const std::function<bool(const comun::Json& registro)>& tomar) {
  std::ifstream f(ruta, std::ios::binary);
  if (!f) {
    const int causa = errno;
    std::error_code ec;
    if (!std::filesystem::exists(ruta, ec)) return;
    throw std::filesystem::filesystem_error("no se pudo leer el archivo", ruta,
                                            std::error_code(causa, std::generic_category()));
  }
  std::string linea;
  while (std::getline(f, linea)) {
    if (!linea.empty() && linea.back() == '\r') linea.pop_back();
    if (!interesa(linea)) continue;
    comun::Json registro;
    try {
      registro = comun::loads(linea);
    } catch (const comun::ErrorPy&) {
      continue;
    }
    if (tomar(registro)) return;
  }
  if (f.bad())
    throw std::filesystem::filesystem_error("no se pudo leer el archivo", ruta,
                                            std::error_code(errno, std::generic_category()));
}

comun::Json estrategia_guardada(const std::string& ident, bool en_archivos) {
  for (auto& e : generador::leer_banco())
    if (e.is_object() && e.contains("id") && e["id"] == ident) return std::move(e);
  comun::Json hallado;
  if (!en_archivos) return hallado;
  const std::string citado = "\"" + ident + "\"";
  auto nombra = [&](std::string_view linea) { return linea.find(citado) != std::string_view::npos; };
  auto es_ella = [&](const comun::Json& r) {
    if (!r.is_object() || !r.contains("id") || r["id"] != ident) return false;
    hallado = r;
    return true;
  };
  for (const char* nombre : {generador::ARCHIVO_PROBADAS, generador::ARCHIVO_SUSPENDIDAS}) {
    recorrer_archivo(generador::BASE() / nombre, nombra, es_ella);
    if (!hallado.is_null()) break;
  }
  return hallado;
}

namespace {

// m[k] when m is a map holding it; null otherwise.
comun::Json de(const comun::Json& m, const char* k) {
  if (!m.is_object()) return nullptr;
  auto it = m.find(k);
  return it == m.end() ? comun::Json() : *it;
}

// The verdict `k` of a result block; null when the block is not there.
comun::Json veredicto(const comun::Json& r, const char* bloque, const char* k) {
  const comun::Json b = de(r, bloque);
  return comun::py_truthy(b) ? de(b, k) : comun::Json();
}

}  // namespace

comun::Json probadas() {
  std::vector<comun::Json> filas;
  std::set<std::string> vistas;
  recorrer_archivo(
      generador::BASE() / generador::ARCHIVO_PROBADAS, [](std::string_view) { return true; },
      [&](const comun::Json& r) {
        const comun::Json id = de(r, "id");
        if (!id.is_string() || !vistas.insert(id.get<std::string>()).second) return false;
        comun::Json ciegas = comun::Json::object();
        for (const char* k : {"ops", "anual", "pf", "caida"}) ciegas[k] = de(de(r, "ciegas"), k);
        filas.push_back(comun::Json{{"id", id},
                                    {"mercado", de(r, "mercado")},
                                    {"clase", de(r, "clase")},
                                    {"tf", de(r, "tf")},
                                    {"lado", de(r, "lado")},
                                    {"entrada", de(de(r, "reglas"), "entrada")},
                                    {"ciegas", std::move(ciegas)},
                                    {"nota", de(r, "nota")},
                                    {"examen", veredicto(r, "examen", "aprobado")},
                                    {"reserva", veredicto(r, "reserva", "aprobada")},
                                    {"pro", veredicto(r, "pro", "veredicto")},
                                    {"motivo", de(r, "motivo_archivo")},
                                    {"archivada", de(r, "archivada")},
                                    {"cartera", comun::py_truthy(de(r, "cartera"))}});
        return false;
      });
  return comun::Json(std::vector<comun::Json>(filas.rbegin(), filas.rend()));
}

comun::Json exportar_reglas(const std::string& ident) { return generador::exportar(ident); }

}  // namespace servidor
