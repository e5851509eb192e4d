#include "servidor/servicios_fondeo.hpp"

#include <mutex>

#include "generador/generador.hpp"
#include "motor/motor.hpp"

namespace servidor {

namespace {

// The labs are shared by the server's threads and a market list reload may
// swap their data: every run holds the lab lock, as the strategy detail does.
OpsEstrategia hasta_reserva(const Json& registro) {
  std::lock_guard<std::mutex> g(generador::CERROJO());
  generador::Preparada p = generador::preparar(registro);
  OpsEstrategia r;
  r.ops = p.lab->correr(p.c, p.mb, p.t[0], p.t[2]);
  r.desde = p.t[0];
  r.corte = p.t[1];
  r.hasta = p.t[2];
  return r;
}

OpsDirecto directo(const Json& registro, std::int64_t inicio) {
  std::lock_guard<std::mutex> g(generador::CERROJO());
  generador::Preparada p = generador::preparar(registro);
  OpsDirecto r;
  r.fin = p.t[3];
  if (!p.mb.empty()) {
    motor::DatosPtr d = p.lab->datos(p.mb.front(), p.c.at("tf").get<std::string>());
    if (d->ts.empty()) throw comun::IndexError("el mercado no tiene velas en su marco temporal");
    r.fin = d->ts.back();
  }
  r.ops = p.lab->correr(p.c, p.mb, inicio, r.fin + 1);
  return r;
}

}  // namespace

ServiciosFondeo servicios_fondeo_real() {
  ServiciosFondeo s;
  s.hasta_reserva = hasta_reserva;
  s.directo = directo;
  s.ahora = [] { return comun::ahora(); };
  return s;
}

}  // namespace servidor
