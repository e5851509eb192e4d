#include "servidor/estado/accion.hpp"

#include "servidor/acciones/acciones.hpp"
#include "servidor/acciones/carteras.hpp"
#include "servidor/acciones/flujos.hpp"
#include "servidor/acciones/reto.hpp"
#include "servidor/acciones/robustez.hpp"

namespace servidor {

namespace {

RespuestaAccion salir(const Json&, const ContextoAccion& ctx) {
  ctx.apagar();
  return {true, "Cerrando Trivela…"};
}

}  // namespace

const std::vector<FilaAccion>& tabla_acciones() {
  static const std::vector<FilaAccion> tabla = {
      {"iniciar", acciones::iniciar},
      {"parar", acciones::parar},
      {"examen", acciones::examen},
      {"reserva", acciones::examen},
      {"pro", acciones::pro},
      {"flujo_guardar", acciones::flujo_guardar},
      {"editor_probar", acciones::editor},
      {"editor_guardar", acciones::editor},
      {"cartera_construir", acciones::cartera_construir},
      {"cartera_borrar", acciones::cartera_borrar},
      {"flujo_lanzar", acciones::flujo_lanzar},
      {"flujo_parar", acciones::flujo_parar},
      {"flujo_borrar", acciones::flujo_borrar},
      {"reto_anadir", acciones::reto_anadir},
      {"reto_borrar", acciones::reto_borrar},
      {"mt5_instalar_script", nullptr},
      {"mt5_importar", nullptr},
      {"ib_descargar", nullptr},
      {"fondeo_directo_crear", nullptr},
      {"fondeo_directo_borrar", nullptr},
      {"fondeo_reglas_guardar", nullptr},
      {"fondeo_reglas_restaurar", nullptr},
      {"ajustes", acciones::ajustes},
      {"descargar", nullptr},
      {"recargar_mercados", acciones::recargar_mercados},
      {"salir", salir},
      {"vaciar", acciones::vaciar},
  };
  return tabla;
}

RespuestaAccion accion(const Json& peticion, const ContextoAccion& ctx) {
  if (!peticion.is_object())
    throw comun::TypeError("la petición tiene que ser un objeto JSON, no " + std::string(peticion.type_name()));
  auto it = peticion.find("accion");
  if (it != peticion.end() && it->is_string()) {
    const std::string& nombre = it->get_ref<const std::string&>();
    for (const auto& fila : tabla_acciones()) {
      if (nombre != fila.nombre) continue;
      if (!fila.accion) return {false, "La acción «" + nombre + "» aún no está en esta versión."};
      return fila.accion(peticion, ctx);
    }
  }
  return {false, "Acción desconocida."};
}

}  // namespace servidor
