// Emptying the bank of every strategy that neither passed its exam nor went
// through the reserve test.

#include "generador/banco/vaciar.hpp"

#include "generador/banco/admision.hpp"
#include "generador/banco/archivo.hpp"
#include "generador/banco/archivar.hpp"
#include "generador/banco/migrar.hpp"
#include "generador/banco/curvas.hpp"
#include "generador/banco/banco.hpp"

namespace generador {

int vaciar_banco() {
  return sacar_al_archivo(_arch().first, [](const Json& e) -> std::optional<Json> {
    if (protegida(e)) return std::nullopt;
    return linea_archivo(e, {{"archivada", comun::hora_local(FORMATO_HORA)}, {"vaciada", true}});
  });
}

}  // namespace generador
