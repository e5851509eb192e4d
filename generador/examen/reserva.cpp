// The reserve test: one final run of a bank strategy on the last stretch of
// its history, at most INTENTOS_RESERVA attempts a calendar month for the bank.

#include "generador/examen/reserva.hpp"

#include "generador/evaluacion/cache_labs.hpp"
#include "generador/banco/curvas.hpp"
#include "generador/examen/examen.hpp"
#include "generador/examen/breakeven.hpp"
#include "generador/examen/examinador.hpp"
#include "generador/examen/limitador.hpp"
#include "generador/examen/confianza.hpp"
#include "generador/banco/archivo.hpp"
#include "generador/banco/leer.hpp"
#include "generador/banco/escribir.hpp"
#include "generador/examen/tarea.hpp"
#include "motor/motor.hpp"

namespace generador {

void reserva(const std::string& ident, const std::function<double()>& ahora) {
  const double t = ahora();
  Json estado = leer(ESTADO(), Json::object());
  if (!estado.is_object()) estado = Json::object();
  const int usados = intentos_en_mes(comun::hora_local("%m/%Y", t));

  Json banco = leer_banco();
  const Json* x = registro_en(banco, ident);
  if (!x) throw NoEncontrada(ident);
  if (usados >= INTENTOS_RESERVA) return;
  if (x->contains("reserva") && comun::py_truthy(x->at("reserva"))) return;

  // The attempt counts from here, whatever happens next.
  estado["intentos_reserva"] = usados + 1;
  escribir(ESTADO(), estado);
  guardar_resultado(ident, "reserva_pedida", comun::hora_local("%d/%m/%Y %H:%M", t));

  const Preparada p = preparar(*x);
  Json fila = Json::object();
  fila["c"] = p.c;
  fila["ciegas"] = x->contains("ciegas") ? x->at("ciegas") : Json(nullptr);
  const Json r = p.lab->confirmar(fila, BASE() / "reserva.jsonl");
  const Json& conf = r.at("confirmacion");

  Json fresco = leer_banco(Lectura::estricta);
  if (!registro_en(fresco, ident)) throw NoEncontrada(ident);
  Json bloque = Json::object();
  bloque["hora"] = comun::hora_local("%d/%m/%Y %H:%M", ahora());
  bloque["aprobada"] = r.at("aprobada");
  for (const char* k : {"reserva", "doble", "mercado", "p", "desde"}) bloque[k] = conf.at(k);
  guardar_bloque(ident, "reserva", bloque);
}

}  // namespace generador
