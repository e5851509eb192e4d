// One-time move of a bank folder to the rule that the bank holds the
// strategies that win on the blind stretch.

#include "generador/banco/migrar.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "generador/banco/admision.hpp"
#include "generador/banco/archivo.hpp"
#include "generador/banco/archivar.hpp"
#include "generador/banco/vaciar.hpp"
#include "generador/banco/curvas.hpp"
#include "generador/banco/banco.hpp"

namespace generador {

namespace {

// Annual return in % on the blind stretch; 0 without a `ciegas` block or `anual`.
double ciega(const Json& e) {
  auto ciegas = e.find("ciegas");
  if (ciegas == e.end() || !ciegas->is_object()) return 0.0;
  auto anual = ciegas->find("anual");
  return anual != ciegas->end() && comun::es_numero(*anual) ? anual->get<double>() : 0.0;
}

// Score used to choose the lines that come back: 0 when missing; NaN sorts last.
double nota_de(const Json& linea) {
  auto nota = linea.find("nota");
  if (nota == linea.end()) return 0.0;
  double v = comun::a_double(*nota);
  return std::isnan(v) ? -INFINITY : v;
}

// One line of the archive: parsed, or kept as the text it was.
struct Linea {
  std::optional<Json> valor;
  std::string texto;
};

std::vector<Linea> lineas_de(const std::optional<std::string>& texto) {
  std::vector<Linea> lineas;
  if (!texto) return lineas;
  for (std::string_view l : partir_lineas(*texto)) {
    if (l.find_first_not_of(" \t") == std::string_view::npos) continue;
    Linea linea{std::nullopt, std::string(l)};
    try {
      Json v = comun::loads(l);
      if (v.is_object()) linea.valor = std::move(v);
    } catch (const comun::ErrorPy&) {
      // not JSON: written back as it was
    }
    lineas.push_back(std::move(linea));
  }
  return lineas;
}

}  // namespace

int migrar_banco_ciegas() {
  fs::path marca = BASE() / MARCA_MIGRACION;
  std::error_code ec;
  if (fs::symlink_status(marca, ec).type() != fs::file_type::not_found) return 0;

  int vueltas = 0;
  {
    std::lock_guard<std::mutex> hilo(CERROJO_R);
    fs::path archivo = _arch().first;
    std::string nuevo_archivo;
    modificar_banco([&](Json& banco) {
      Json quedan = Json::array();
      std::set<std::string> en_banco;
      for (Json& e : banco) {
        if (ciega(e) > 0 || protegida(e)) {
          en_banco.insert(id_de(e));
          quedan.push_back(std::move(e));
        }
      }

      // The archive: winners on the blind stretch are candidates; every other
      // line stays, the ones that cannot be read included.
      std::vector<Linea> lineas = lineas_de(comun::leer_texto(archivo));
      std::vector<const Linea*> candidatas, resto;
      for (const Linea& l : lineas) (l.valor && ciega(*l.valor) > 0 ? candidatas : resto).push_back(&l);

      std::vector<std::pair<double, const Linea*>> orden;
      for (const Linea* l : candidatas) orden.emplace_back(nota_de(*l->valor), l);
      std::stable_sort(orden.begin(), orden.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
      long sitio = std::max<long>(0, BANCO_MAX - static_cast<long>(quedan.size()));
      std::vector<const Linea*> vuelven;
      std::set<std::string> ids_vuelven;
      // A strategy archived twice (an archiving stopped after its append and
      // run again) comes back once; its other lines stay in the archive.
      std::set<const Linea*> vuelta;
      for (const auto& [nota, l] : orden) {
        if (static_cast<long>(vuelven.size()) >= sitio) break;
        std::string id = id_de(*l->valor);
        if (en_banco.count(id) || ids_vuelven.count(id)) continue;
        vuelven.push_back(l);
        vuelta.insert(l);
        ids_vuelven.insert(id);
      }
      for (const Linea* l : candidatas) {
        id_de(*l->valor);  // a candidate without an id ends the run
        if (!vuelta.count(l)) resto.push_back(l);
      }

      for (const Linea* l : resto) {
        nuevo_archivo += l->valor ? comun::dumps_utf8(*l->valor) : l->texto;
        nuevo_archivo += '\n';
      }
      // The ids first and the archive last: a failure in between leaves a
      // returning strategy in the archive as well, never in neither file.
      cambiar_ids([&](std::set<std::string>& ids) {
        for (const std::string& id : ids_vuelven) ids.erase(id);
      });
      for (const Linea* l : vuelven) {
        Json e = *l->valor;
        e.erase("archivada");
        e["curva"] = Json::array();  // computed again by the curve filler
        quedan.push_back(std::move(e));
      }
      banco = std::move(quedan);
      vueltas = static_cast<int>(vuelven.size());
      return true;
    });
    comun::escribir_atomico(archivo, nuevo_archivo);
  }
  comun::escribir_atomico(marca, comun::hora_local(FORMATO_HORA));
  return vueltas;
}

}  // namespace generador
