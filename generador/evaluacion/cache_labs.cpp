// The per-class lab cache and the preparation of a strategy record.

#include "generador/evaluacion/cache_labs.hpp"

#include "generador/evaluacion/medidas.hpp"
#include "generador/evaluacion/curva.hpp"
#include "generador/evaluacion/nota.hpp"
#include "generador/evaluacion/filtros_usuario.hpp"
#include "generador/evaluacion/tamano.hpp"
#include "generador/genoma/valores.hpp"

namespace generador {

std::map<std::string, std::shared_ptr<LabGen>>& _LABS() {
  static std::map<std::string, std::shared_ptr<LabGen>> labs;
  return labs;
}

std::shared_ptr<LabGen> lab_de(const std::string& clase) {
  auto& labs = _LABS();
  auto it = labs.find(clase);
  if (it == labs.end()) {
    motor::CLASE(clase);
    // The class is handed to the lab itself: the engine's current class only
    // records the last one set.
    auto lab = std::make_shared<LabGen>(clase);
    it = labs.emplace(clase, std::move(lab)).first;
  }
  motor::CLASE(clase);
  return it->second;
}

std::unique_ptr<LabGen> lab_de_trabajador(const motor::Lab& lab) {
  auto propio = std::make_unique<LabGen>(lab.ms, lab.minutos());
  propio->cache = lab.cache;
  return propio;
}

Json config_de(const Json& b) {
  using comun::campo;
  Json cfg = Json::object();
  cfg["clase"] = campo(b, "clase");
  cfg["sim"] = campo(b, "mercado");
  cfg["tf"] = campo(b, "tf");
  cfg["lado"] = campo(b, "lado");
  const Tamano tamano = Tamano::leer(b);
  cfg["tamano"] = tamano.modo;
  cfg["riesgo_pct"] = tamano.riesgo_pct;
  cfg["cartera"] = b.contains("cartera") ? b["cartera"] : Json(nullptr);
  return cfg;
}

Preparada preparar(const Json& b) {
  const Json& clase = comun::campo(b, "clase");
  if (!clase.is_string()) throw comun::TypeError("la clase de la estrategia debe ser un texto");
  Preparada p;
  p.lab = lab_de(clase.get<std::string>());
  const Json cfg = config_de(b);
  p.c = dic(cfg, comun::campo(b, "gen"));
  p.mb = p.lab->miembros(p.c);
  p.t = p.lab->tiempos(p.c, p.mb);
  return p;
}

Json curva_banco(const Json& entrada) {
  Preparada p = preparar(entrada);
  return curva(p.lab->correr(p.c, p.mb, p.t[0], p.t[2]));
}

}  // namespace generador
