// A genome lab whose signals and filters are scripted, for tests of the code
// above the lab while the catalogue's own rules are not needed: every signal
// family fires on a regular grid of bars that depends on its parameters, every
// filter lets every bar pass.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "generador/evaluacion/estrategia.hpp"
#include "generador/evaluacion/dias_ny.hpp"
#include "generador/evaluacion/ejecucion.hpp"
#include "generador/evaluacion/labgen.hpp"

namespace lab_guion {

class LabGuion : public generador::LabGen {
 public:
  using LabGen::LabGen;

  bool falla = false;          // every signal throws
  std::function<void()> antes_de_correr;  // called before every backtest

  motor::Mascara senal(const motor::Datos& D, const generador::Json& fam, const generador::Json& p,
                       int lado) override {
    if (falla) throw comun::ValueError("señal de prueba que falla");
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char ch : comun::dumps(fam) + comun::dumps(p) + std::to_string(lado))
      h = (h ^ ch) * 1099511628211ULL;
    const std::int64_t paso = 6 + static_cast<std::int64_t>(h % 60), desde = static_cast<std::int64_t>(h % 7);
    motor::Mascara m(static_cast<std::size_t>(D.n), 0);
    for (std::int64_t i = desde; i < D.n; i += paso) m[static_cast<std::size_t>(i)] = 1;
    return m;
  }
  motor::Mascara filtro(const motor::Datos& D, const generador::Json&) override {
    return motor::Mascara(static_cast<std::size_t>(D.n), 1);
  }
  std::vector<motor::Operacion> correr(const generador::Json& c, const std::vector<motor::Clave>& mb,
                                       std::int64_t ta, std::int64_t tb, double mult = 1.0,
                                       bool retraso = false) override {
    if (antes_de_correr) antes_de_correr();
    return LabGen::correr(c, mb, ta, tb, mult, retraso);
  }
};

}  // namespace lab_guion
