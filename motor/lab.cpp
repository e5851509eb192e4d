// The lab: markets, bar arrays per timeframe and the markets of a strategy.
#include "motor/lab_interno.hpp"
#include "motor/motor.hpp"

namespace motor {

using comun::Json;
using namespace lab_interno;

namespace {
constexpr std::int64_t MINUTO = 60'000'000'000;
}  // namespace

Lab::Lab(std::optional<std::string> clase) : ms(mercados(clase)), minutos_(motor::minutos()) {}

Lab::Lab(Mercados mercados, std::shared_ptr<const Minutos> minutos)
    : ms(std::move(mercados)), minutos_(minutos ? std::move(minutos) : std::make_shared<const Minutos>()) {}

DatosPtr Lab::datos(const Clave& k, const std::string& tf) {
  ClaveDatos q{k, tf};
  if (auto it = cache.find(q); it != cache.end()) return it->second;
  DatosPtr D;
  if (contiene(MINS, tf)) {
    auto it = minutos_->MIN.find(k);
    if (it == minutos_->MIN.end()) throw sin_mercado(k.clase, k.simbolo);
    const TablaMin& m = it->second;
    const int quiere = MIN_TF.at(tf);
    // A file finer than the timeframe is resampled; an equal or coarser one
    // ("1m" asked of a 5-minute file) serves as it is.
    if (quiere > m.minutos)
      D = std::make_shared<const Datos>(std::make_shared<const Tabla>(remuestrear(*m.tabla, quiere * MINUTO)));
    else
      D = std::make_shared<const Datos>(m.tabla);
  } else {
    auto it = ms.find(k);
    if (it == ms.end()) throw sin_mercado(k.clase, k.simbolo);
    const std::optional<std::string_view>& regla = TF.at(tf);
    if (regla)
      D = std::make_shared<const Datos>(std::make_shared<const Tabla>(remuestrear(*it->second, *regla)));
    else
      D = std::make_shared<const Datos>(it->second);
  }
  cache.emplace(std::move(q), D);
  return D;
}

std::vector<Clave> Lab::miembros(const Json& c) {
  std::vector<Clave> r;
  auto cartera = c.is_object() ? c.find("cartera") : c.end();
  if (!c.is_object() || cartera == c.end() || !comun::py_truthy(*cartera)) {
    Clave propio{texto(c, "clase"), texto(c, "sim")};
    if (ms.contains(propio)) r.push_back(std::move(propio));
    return r;
  }
  const std::string clase = texto(c, "clase");
  std::optional<std::string> tf;  // read when a market of the class is met
  for (const auto& [k, d] : ms) {
    if (k.clase != clase) continue;
    if (!tf) tf = texto(c, "tf");
    if (usable(k, *tf, ms)) r.push_back(k);
  }
  return r;
}

}  // namespace motor
