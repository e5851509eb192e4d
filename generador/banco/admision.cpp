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

// The score of a summarised entry; the error reading it gave.
double nota(const ResumenEntrada& r) {
  if (r.error_nota) std::rethrow_exception(r.error_nota);
  return r.nota;
}

// Position of the first entry with the lowest score among `posiciones`.
size_t peor(const IndiceBanco& indice, const std::vector<size_t>& posiciones) {
  size_t p = posiciones.front();
  double minima = nota(indice[p]);
  for (size_t i : posiciones) {
    const double n = nota(indice[i]);
    if (n < minima) {
      p = i;
      minima = n;
    }
  }
  return p;
}

// A strategy leaving the bank is archived only when it has an exam, its own or
// one stored in resultados.json; otherwise it leaves no trace.
std::optional<Json> linea_al_salir(Json&& x) {
  if (!puesto(x, "examen")) {
    const std::shared_ptr<const Json> resultados = resultados_leidos(Lectura::tolerante);
    auto id = x.find("id");
    if (id == x.end() || !id->is_string()) return std::nullopt;
    auto rec = resultados->find(id->get<std::string>());
    if (rec == resultados->end() || !rec->is_object() || !puesto(*rec, "examen")) return std::nullopt;
  }
  return linea_archivo(std::move(x),
                       {{"archivada", comun::hora_local(FORMATO_HORA)}, {"motivo_archivo", "sin sitio en el banco"}});
}

// Removes banco[i]; its archive line is appended now, or goes to `salientes`.
void sacar(Json& banco, IndiceBanco& indice, size_t i, std::vector<Json>* salientes) {
  Json x = std::move(banco[i]);
  banco.erase(i);
  indice.quitar(i);
  std::optional<Json> linea = linea_al_salir(std::move(x));
  if (!linea) return;
  if (salientes)
    salientes->push_back(std::move(*linea));
  else
    anexar_salientes({*linea});
}

}  // namespace

std::string id_de(const Json& e) {
  const Json& id = campo(e, "id");
  if (!id.is_string()) throw comun::TypeError("strategy id " + comun::py_str(id) + " is not a text");
  return id.get<std::string>();
}

// An archive that cannot be written costs only the line: the reason is
// printed and the caller goes on.
void anexar_salientes(const std::vector<Json>& lineas) {
  for (const Json& linea : lineas) {
    try {
      anexar_archivo(_arch().first, linea);
    } catch (const std::system_error& e) {
      Json id = linea.contains("id") ? linea["id"] : Json();
      std::cout << "(no se pudo archivar " << (id.is_string() ? id.get<std::string>() : comun::py_str(id))
                << ": " << comun::texto_error(e) << ")" << std::endl;
    }
  }
}

ResumenEntrada resumen_de(const Json& e) {
  ResumenEntrada r;
  try {
    r.fam = familia(e);
  } catch (...) {
    r.error_fam = std::current_exception();
  }
  try {
    r.nota = nota(e);
  } catch (...) {
    r.error_nota = std::current_exception();
  }
  r.protegida = protegida(e);
  return r;
}

void IndiceBanco::rehacer(const Json& banco) {
  resumenes_.clear();
  resumenes_.reserve(banco.size());
  for (const Json& e : banco) resumenes_.push_back(resumen_de(e));
}

bool al_banco(Json& banco, Json entrada) {
  IndiceBanco indice(banco);
  return al_banco(banco, std::move(entrada), nullptr, indice);
}

bool al_banco(Json& banco, Json entrada, std::vector<Json>* salientes, IndiceBanco& indice) {
  if (indice.size() != banco.size()) indice.rehacer(banco);
  // A full family takes a newcomer only in exchange for its weakest strategy,
  // and only when the newcomer scores strictly higher.
  const Json& fam = familia(entrada);
  std::vector<size_t> misma;
  for (size_t i = 0; i < banco.size(); ++i) {
    const ResumenEntrada& r = indice[i];
    if (r.error_fam) std::rethrow_exception(r.error_fam);
    if (r.fam == fam && !r.protegida) misma.push_back(i);
  }
  if (misma.size() >= static_cast<size_t>(MAX_FAMILIA)) {
    size_t p = peor(indice, misma);
    if (nota(entrada) <= nota(indice[p])) return false;
    sacar(banco, indice, p, salientes);
  }

  indice.poner(resumen_de(entrada));
  banco.push_back(std::move(entrada));
  size_t nueva = banco.size() - 1;
  bool dentro = true;
  // Over the total limit the weakest unprotected strategy leaves, the newcomer
  // included; on a tie the older one leaves, since the newcomer stands last.
  while (banco.size() > static_cast<size_t>(BANCO_MAX)) {
    std::vector<size_t> libres;
    for (size_t i = 0; i < banco.size(); ++i)
      if (!indice[i].protegida) libres.push_back(i);
    if (libres.empty()) break;  // protected strategies never leave
    size_t p = peor(indice, libres);
    if (dentro && p == nueva)
      dentro = false;
    else if (dentro && p < nueva)
      --nueva;
    sacar(banco, indice, p, salientes);
  }
  return dentro;
}

}  // namespace generador
