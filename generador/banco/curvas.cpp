// Background filling of the equity curves that bank strategies lack (those
// that came back from an archive carry an empty one).

#include "generador/banco/curvas.hpp"

#include "generador/banco/admision.hpp"
#include "generador/banco/archivar.hpp"
#include "generador/banco/vaciar.hpp"
#include "generador/banco/migrar.hpp"
#include "generador/evaluacion/cache_labs.hpp"
#include "generador/banco/banco.hpp"

namespace generador {

std::mutex& CERROJO() {
  static std::mutex cerrojo;
  return cerrojo;
}

void rellenar_curvas(const CurvaDe& curva_de) {
  Json banco = leer_banco();
  for (const Json& x : banco) {
    if (puesto(x, "curva")) continue;
    Json curva;
    try {
      // Labs and the caches on their market data are shared with the request
      // threads, which run them under the same lock.
      std::lock_guard<std::mutex> lab(CERROJO());
      curva = curva_de(x);
    } catch (const std::exception&) {
      continue;  // tried again at the next start
    }
    std::lock_guard<std::mutex> hilo(CERROJO_R);
    // The bank file as stored: the result blocks of resultados.json stay out of it.
    modificar_banco(
        [&](Json& actual) {
          for (Json& e : actual) {
            if (!e.is_object() || !e.contains("id") || e["id"] != x["id"]) continue;
            if (puesto(e, "curva")) return false;  // another writer gave it one
            e["curva"] = curva;
            return true;
          }
          return false;  // it left the bank meanwhile
        },
        false);
  }
}

void rellenar_curvas() { rellenar_curvas(curva_banco); }

}  // namespace generador
