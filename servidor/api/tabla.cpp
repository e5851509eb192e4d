#include "servidor/api/tabla.hpp"

#include "servidor/api/acciones.hpp"
#include "servidor/api/carteras.hpp"
#include "servidor/api/datos.hpp"
#include "servidor/api/estrategias.hpp"
#include "servidor/api/exportar.hpp"
#include "servidor/api/flujos.hpp"
#include "servidor/api/fondeo.hpp"
#include "servidor/api/mercado.hpp"
#include "servidor/api/paginas.hpp"
#include "servidor/api/reto.hpp"
#include "servidor/api/robustez.hpp"
#include "servidor/http/estaticos.hpp"
#include "servidor/http/peticion.hpp"

namespace servidor::api {

const std::vector<Ruta>& tabla() {
  static const std::vector<Ruta> filas = {
      {"GET", "/", pagina},
      {"GET", "/icono.png", icono},
      {"GET", "/favicon.ico", icono},
      {"GET", "/api/catalogo", catalogo},
      {"GET", "/api/estado", ver_estado},
      {"GET", "/api/detalle", ver_detalle},
      {"GET", "/api/estrategia", ver_estrategia},
      {"GET", "/api/mt5", mt5},
      {"GET", "/api/ninja", ninja},
      {"GET", "/api/ib", ib},
      {"GET", "/api/exportar", exportar},
      {"GET", "/api/montecarlo", montecarlo},
      {"GET", "/api/fondeo_directo", fondeo_directo},
      {"GET", "/api/fondeo_detalle", fondeo_detalle},
      {"GET", "/api/mt5_estado", mt5_estado},
      {"GET", "/api/ib_probar", ib_consulta},
      {"GET", "/api/ib_buscar", ib_consulta},
      {"GET", "/api/buscar_mercado", buscar_mercado},
      {"GET", "/api/fondeo_reglas", fondeo_reglas},
      {"GET", "/api/fondeo", fondeo},
      {"GET", "/api/carteras", carteras},
      {"GET", "/api/cartera", cartera},
      {"GET", "/api/candidatas", candidatas},
      {"GET", "/api/flujos", flujos},
      {"GET", "/api/pro", pro},
      {"GET", "/api/pro_informe", pro_informe},
      {"GET", "/api/reto", reto},
      {"GET", "/ficha", ver_ficha},
      {"GET", "/api/probadas", ver_probadas},
      {"POST", "/api/importar", importar},
      {"POST", "/api/accion", accion},
  };
  return filas;
}

void atender(const Llamada& ll, httplib::Response& res) {
  for (const auto& r : tabla()) {
    if (ll.req.method != r.metodo || ll.ruta != r.ruta) continue;
    r.manejador(ll, res);
    return;
  }
  std::string_view prefijo = PREFIJO_WEB;
  if (ll.req.method == "GET" && ll.ruta.compare(0, prefijo.size(), prefijo) == 0 &&
      http::servir_archivo(ll.ctx.web, std::string_view(ll.ruta).substr(prefijo.size()), res))
    return;
  http::enviar(res, 404, "{}");
}

}  // namespace servidor::api
