#include "servidor/api/tabla.hpp"

#include "servidor/api/acciones.hpp"
#include "servidor/api/datos.hpp"
#include "servidor/api/fondeo.hpp"
#include "servidor/api/mercado.hpp"
#include "servidor/api/paginas.hpp"
#include "servidor/http/estaticos.hpp"
#include "servidor/http/peticion.hpp"

namespace servidor::api {

const std::vector<Ruta>& tabla() {
  static const std::vector<Ruta> filas = {
      {"GET", "/", pagina},
      {"GET", "/icono.png", icono},
      {"GET", "/favicon.ico", icono},
      {"GET", "/api/catalogo", catalogo},
      {"GET", "/api/estado", nullptr},
      {"GET", "/api/detalle", nullptr},
      {"GET", "/api/estrategia", nullptr},
      {"GET", "/api/mt5", nullptr},
      {"GET", "/api/ninja", nullptr},
      {"GET", "/api/ib", nullptr},
      {"GET", "/api/exportar", nullptr},
      {"GET", "/api/montecarlo", nullptr},
      {"GET", "/api/fondeo_directo", fondeo_directo},
      {"GET", "/api/fondeo_detalle", fondeo_detalle},
      {"GET", "/api/mt5_estado", mt5_estado},
      {"GET", "/api/ib_probar", ib},
      {"GET", "/api/ib_buscar", ib},
      {"GET", "/api/buscar_mercado", buscar_mercado},
      {"GET", "/api/fondeo_reglas", fondeo_reglas},
      {"GET", "/api/fondeo", fondeo},
      {"GET", "/api/carteras", nullptr},
      {"GET", "/api/cartera", nullptr},
      {"GET", "/api/candidatas", nullptr},
      {"GET", "/api/flujos", nullptr},
      {"GET", "/api/pro", nullptr},
      {"GET", "/api/pro_informe", nullptr},
      {"GET", "/api/reto", nullptr},
      {"GET", "/ficha", nullptr},
      {"POST", "/api/importar", importar},
      {"POST", "/api/accion", accion},
  };
  return filas;
}

void atender(const Llamada& ll, httplib::Response& res) {
  for (const auto& r : tabla()) {
    if (ll.req.method != r.metodo || ll.ruta != r.ruta) continue;
    if (r.manejador) r.manejador(ll, res);
    else http::enviar(res, 404, "{}");
    return;
  }
  std::string_view prefijo = PREFIJO_WEB;
  if (ll.req.method == "GET" && ll.ruta.compare(0, prefijo.size(), prefijo) == 0 &&
      http::servir_archivo(ll.ctx.web, std::string_view(ll.ruta).substr(prefijo.size()), res))
    return;
  http::enviar(res, 404, "{}");
}

}  // namespace servidor::api
