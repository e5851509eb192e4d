// Indicator arrays that several signal and filter rules read, and the engine's
// signal families too: each is kept on its data object in the bounded memory
// of LabGen::m under one name per indicator and parameters ("ema 20",
// "maximo 14"), whichever rule asks first, so that the genomes of a search or
// of a robustness report compute each one once per market while it stays in
// that memory.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "generador/evaluacion/indicadores.hpp"
#include "generador/evaluacion/labgen.hpp"
#include "motor/motor.hpp"

namespace generador::compartidos {

using SerieP = std::shared_ptr<const Serie>;

// The series named `nombre` on D, computed by `fn` the first time.
template <class Fn>
SerieP serie(const motor::Datos& D, const std::string& nombre, Fn&& fn) {
  return LabGen::m<Serie>(D, "ind " + nombre, std::forward<Fn>(fn));
}

// "<nombre> <n>".
std::string con(const char* nombre, int n);

// Two lines of one indicator computed together.
struct DosSeries {
  Serie a, b;
};
inline std::size_t peso(const DosSeries& d) { return 2 * sizeof(double) * d.a.size(); }
template <class Fn>
std::shared_ptr<const DosSeries> dos(const motor::Datos& D, const std::string& nombre, Fn&& fn) {
  return LabGen::m<DosSeries>(D, "ind " + nombre, std::forward<Fn>(fn));
}

// EMA of the closes over n bars.
SerieP ema(const motor::Datos& D, int n);
// Highest high and lowest low of the int(n) bars ending at each bar (rmax,
// rmin, with their errors).
SerieP maximos(const motor::Datos& D, double n);
SerieP minimos(const motor::Datos& D, double n);

// The engine's signal families reading the arrays kept here.
const motor::Indicadores& del_motor();

}  // namespace generador::compartidos
