/*
 * Looks a strategy up in the bank and then in the two archives, and builds its detail on whatever
 * was found. registro_guardado is the raw lookup; detalle_guardada asks the generator for the
 * detail and falls back on that lookup; detalle_calculado adds the curve and the reasons. Null
 * travels up through them as "not found".
 */
#include "servidor/estado/estrategia.hpp"

#include <filesystem>
#include <fstream>

#include <mutex>

#include "generador/generador.hpp"
#include "servidor/estado/razones.hpp"

namespace servidor {

namespace {

Json en_archivo(const std::filesystem::path& ruta, const std::string& ident) {
  std::ifstream f(ruta, std::ios::binary);
  if (!f) return nullptr;
  const std::string buscado = "\"" + ident + "\"";
  std::string linea;
  while (std::getline(f, linea)) {
    // The quoted id may also stand under another key, so this is only a cheap filter that spares
    // parsing; the comparison with r["id"] below decides.
    if (linea.find(buscado) == std::string::npos) continue;
    if (!linea.empty() && linea.back() == '\r') linea.pop_back();
    Json r;
    try {
      r = comun::loads(linea);
    } catch (const comun::ErrorPy&) {
      continue;
    }
    if (r.is_object() && r.contains("id") && r["id"] == ident) return r;
  }
  return nullptr;
}

}  // namespace

Json registro_guardado(const std::string& ident) {
  for (Json& e : generador::leer_banco())
    if (e.at("id") == ident) return std::move(e);
  for (const char* nombre : {generador::ARCHIVO_PROBADAS, generador::ARCHIVO_SUSPENDIDAS}) {
    Json r = en_archivo(generador::BASE() / nombre, ident);
    if (!r.is_null()) return r;
  }
  return nullptr;
}

Json detalle_guardada(const std::string& ident, std::size_t tope) {
  Json d = generador::detalle(ident, tope);
  if (!d.is_null()) return d;
  const Json r = registro_guardado(ident);
  return r.is_null() ? r : generador::detalle_de(r, tope);
}

Json detalle_calculado(const std::string& ident) {
  // The trade list of the interface shows and exports every trade.
  Json d = detalle_guardada(ident, generador::TODAS_LAS_FILAS);
  if (!comun::py_truthy(d)) return nullptr;
  // Archive lines keep no equity curve: draw it from the trades.
  if (!comun::py_truthy(d.value("curva", Json()))) {
    // The lock covers just the drawing of the curve: the lookup is over before it is taken.
    std::lock_guard<std::mutex> cerrojo(generador::CERROJO());
    d["curva"] = generador::curva_banco(d);
  }
  d["razones"] = razones(d);
  return d;
}

}  // namespace servidor
