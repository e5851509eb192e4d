// Genome filters: the table of their rules and the pieces the filter rules
// share (a rolling median, the New York clock of each bar).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "comun/comun.hpp"
#include "generador/evaluacion/despacho.hpp"
#include "motor/motor.hpp"

namespace generador {

// The rules of the filter catalogue.
std::span<const ReglaDeFiltro> filtros_reglas();

// Median of the w values of x ending at each index (that index included): the
// mean of the two middle values for an even w. NaN while fewer than w values
// exist and wherever one of the w values is NaN. ValueError for w below 1.
std::vector<double> mediana_movil(std::span<const double> x, std::int64_t w);

// New York local time of each bar's start: weekday (Monday 0 to Sunday 6),
// month (1 to 12) and minute of the day (0 to 1439). Computed once per data
// object and kept with it.
struct RelojNY {
  std::vector<std::int8_t> dia_semana, mes;
  std::vector<std::int16_t> minuto;
};
inline std::size_t peso(const RelojNY& r) { return 4 * r.minuto.size(); }
std::shared_ptr<const RelojNY> reloj_ny(const motor::Datos& D);

// Trading-session hour of a New York minute of the day: whole hours since
// 09:30, rounded down, so 09:00 is -1 and 00:00 is -10.
inline std::int64_t hora_sesion(std::int64_t minuto) { return comun::floor_div(minuto - 570, 60); }

}  // namespace generador
