// The examiner: a background process that examines, one per cycle, the best
// bank strategy that wins on the blind stretch and has no exam yet.

#include "generador/examen/examinador.hpp"

#include <algorithm>
#include <iostream>
#include <thread>

#include "generador/examen/detalle.hpp"
#include "generador/examen/exportar.hpp"
#include "generador/examen/despues_examen.hpp"
#include "generador/interno.hpp"
#include "generador/examen/examen.hpp"
#include "generador/examen/breakeven.hpp"
#include "generador/examen/limitador.hpp"
#include "generador/examen/confianza.hpp"
#include "generador/examen/reserva.hpp"
#include "generador/examen/tarea.hpp"
#include "generador/banco/admision.hpp"
#include "generador/banco/archivar.hpp"
#include "generador/banco/vaciar.hpp"
#include "generador/banco/migrar.hpp"
#include "generador/banco/curvas.hpp"

namespace generador {

namespace {

bool presente(const Json& m, const char* k) {
  if (!m.is_object()) return false;
  const auto it = m.find(k);
  return it != m.end() && comun::py_truthy(*it);
}

// m[k] as a number; 0 when m is not a map or k is missing or null.
double numero(const Json& m, const char* k) {
  if (!m.is_object()) return 0.0;
  const auto it = m.find(k);
  return it == m.end() || it->is_null() ? 0.0 : comun::a_double(*it);
}

std::string texto(const Json& m, const char* k) {
  const Json v = m.is_object() && m.contains(k) ? m.at(k) : Json(nullptr);
  return v.is_string() ? v.get<std::string>() : comun::py_str(v);
}

std::string hora() { return comun::hora_local("%d/%m %H:%M"); }

// What is stored under "examen" when the exam step fails, so it is not retried.
Json bloque_fallido(const std::exception& e) {
  Json b = Json::object();
  b["hora"] = comun::hora_local("%d/%m/%Y %H:%M");
  b["criterios"] = Json::array({Json::array({"el examen no se pudo hacer", false})});
  b["aprobado"] = false;
  b["p"] = nullptr;
  b["error"] = comun::cortar(comun::texto_error(e), 200);
  return b;
}

// The exam of `x` and what follows it. A strategy that has left the bank
// before its exam is skipped quietly; every other failure reaches the caller.
void examinar(const PasosExaminador& pasos, const Json& x, const std::string& id) {
  try {
    pasos.examen(id);
  } catch (const NoEncontrada&) {
    return;
  }
  Json banco = leer_banco();
  Json bloque = Json::object();
  if (const Json* y = registro_en(banco, id)) {
    const Json& v = y->at("examen");  // a record without the key makes the step fail
    if (comun::py_truthy(v)) bloque = v;
  }
  const bool aprobado = presente(bloque, "aprobado");
  const std::string p = bloque.is_object() && bloque.contains("p") && !bloque.at("p").is_null()
                            ? comun::py_str(bloque.at("p"))
                            : "None";
  pasos.imprimir(hora() + " examen " + id + " " + texto(x, "mercado") + " " + texto(x, "tf") + " " +
                 (aprobado ? "APROBADO" : "suspende") + " p " + p);
  if (aprobado) pasos.postexamen(id);
  pasos.archivar_probadas();
}

}  // namespace

double ciclo_examinador(const PasosExaminador& pasos) {
  const Json banco = leer_banco();
  for (const Json& x : banco)
    if (x.is_object() && presente(x.value("examen", Json(nullptr)), "aprobado") && !presente(x, "estres"))
      pasos.postexamen(x.at("id").get<std::string>());

  std::vector<const Json*> pendientes;
  for (const Json& x : banco)
    if (x.is_object() && numero(x.value("ciegas", Json(nullptr)), "anual") > 0 && !presente(x, "examen"))
      pendientes.push_back(&x);
  std::stable_sort(pendientes.begin(), pendientes.end(),
                   [](const Json* a, const Json* b) { return numero(*a, "nota") > numero(*b, "nota"); });
  if (pendientes.empty()) return 30.0;

  const Json& x = *pendientes.front();
  const std::string id = x.at("id").get<std::string>();
  try {
    examinar(pasos, x, id);
  } catch (const std::exception& e) {
    pasos.imprimir(hora() + " error en el examen de " + id + " " + comun::texto_error(e));
    const Json fallido = bloque_fallido(e);
    Json ahora = leer_banco();
    if (registro_en(ahora, id)) {
      guardar_bloque(id, "examen", fallido);
    }
  }
  return 1.0;
}

void examinador(const PasosExaminador& pasos, std::optional<long> ciclos) {
  pasos.imprimir(hora() + " examinador en marcha");
  for (long n = 0; !ciclos || n < *ciclos; ++n) pasos.dormir(ciclo_examinador(pasos));
}

PasosExaminador pasos_reales() {
  PasosExaminador p;
  p.examen = [](const std::string& id) { examen(id); };
  p.imprimir = [](const std::string& linea) { std::cout << linea << std::endl; };
  p.postexamen = [](const std::string& id) { postexamen(id); };
  p.archivar_probadas = [] { archivar_probadas(); };
  p.dormir = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
  return p;
}

}  // namespace generador
