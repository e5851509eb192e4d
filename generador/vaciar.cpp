// Emptying the bank of every strategy that neither passed its exam nor went
// through the reserve test.
#include "generador/vida.hpp"

namespace generador {

int vaciar_banco() {
  return sacar_al_archivo(_arch().first, [](const Json& e) -> std::optional<Json> {
    if (protegida(e)) return std::nullopt;
    return linea_archivo(e, {{"archivada", comun::hora_local(FORMATO_HORA)}, {"vaciada", true}});
  });
}

}  // namespace generador
