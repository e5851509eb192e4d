// Admission of a new strategy into the bank list under the family and total
// limits, and the archive line of a strategy pushed out.

#include "generador/banco/admision.hpp"

#include <iostream>
#include <vector>

#include "generador/banco/archivo.hpp"
#include "generador/banco/archivar.hpp"
#include "generador/banco/vaciar.hpp"
#include "generador/banco/migrar.hpp"
#include "generador/banco/curvas.hpp"
#include "generador/banco/banco.hpp"
#include "generador/banco/resultados.hpp"

namespace generador {

bool puesto(const Json& e, const char* clave) {
  auto it = e.find(clave);
  return it != e.end() && comun::py_truthy(*it);
}

bool aprobado(const Json& e) {
  auto examen = e.find("examen");
  return examen != e.end() && examen->is_object() && puesto(*examen, "aprobado");
}

bool protegida(const Json& e) { return aprobado(e) || puesto(e, "reserva"); }

namespace {

using comun::campo;

const Json& familia(const Json& e) { return campo(campo(e, "gen"), "fam"); }
double nota(const Json& e) { return comun::a_double(campo(e, "nota")); }

// Position of the first entry with the lowest score among `posiciones`.
size_t peor(const Json& banco, const std::vector<size_t>& posiciones) {
  size_t p = posiciones.front();
  double minima = nota(banco[p]);
  for (size_t i : posiciones) {
    const double n = nota(banco[i]);
    if (n < minima) {
      p = i;
      minima = n;
    }
  }
  return p;
}

// A strategy leaving the bank is archived only when it has an exam, its own or
// one stored in resultados.json; otherwise it leaves no trace. An archive that
// cannot be written costs only the line: the reason is printed and the
// admission goes on.
void archivar_al_salir(const Json& x) {
  if (!puesto(x, "examen")) {
    const std::shared_ptr<const Json> resultados = resultados_leidos(Lectura::tolerante);
    auto id = x.find("id");
    if (id == x.end() || !id->is_string()) return;
    auto rec = resultados->find(id->get<std::string>());
    if (rec == resultados->end() || !rec->is_object() || !puesto(*rec, "examen")) return;
  }
  Json linea = linea_archivo(
      x, {{"archivada", comun::hora_local(FORMATO_HORA)}, {"motivo_archivo", "sin sitio en el banco"}});
  try {
    anexar_archivo(_arch().first, linea);
  } catch (const std::system_error& e) {
    Json id = x.contains("id") ? x["id"] : Json();
    std::cout << "(no se pudo archivar " << (id.is_string() ? id.get<std::string>() : comun::py_str(id))
              << ": " << comun::texto_error(e) << ")" << std::endl;
  }
}

// Removes banco[i] and archives it.
void sacar(Json& banco, size_t i) {
  Json x = std::move(banco[i]);
  banco.erase(i);
  archivar_al_salir(x);
}

}  // namespace

std::string id_de(const Json& e) {
  const Json& id = campo(e, "id");
  if (!id.is_string()) throw comun::TypeError("strategy id " + comun::py_str(id) + " is not a text");
  return id.get<std::string>();
}

bool al_banco(Json& banco, Json entrada) {
  // A full family takes a newcomer only in exchange for its weakest strategy,
  // and only when the newcomer scores strictly higher.
  const Json& fam = familia(entrada);
  std::vector<size_t> misma;
  for (size_t i = 0; i < banco.size(); ++i)
    if (familia(banco[i]) == fam && !protegida(banco[i])) misma.push_back(i);
  if (misma.size() >= static_cast<size_t>(MAX_FAMILIA)) {
    size_t p = peor(banco, misma);
    if (nota(entrada) <= nota(banco[p])) return false;
    sacar(banco, p);
  }

  banco.push_back(std::move(entrada));
  size_t nueva = banco.size() - 1;
  bool dentro = true;
  // Over the total limit the weakest unprotected strategy leaves, the newcomer
  // included; on a tie the older one leaves, since the newcomer stands last.
  while (banco.size() > static_cast<size_t>(BANCO_MAX)) {
    std::vector<size_t> libres;
    for (size_t i = 0; i < banco.size(); ++i)
      if (!protegida(banco[i])) libres.push_back(i);
    if (libres.empty()) break;  // protected strategies never leave
    size_t p = peor(banco, libres);
    if (dentro && p == nueva)
      dentro = false;
    else if (dentro && p < nueva)
      --nueva;
    sacar(banco, p);
  }
  return dentro;
}

}  // namespace generador
