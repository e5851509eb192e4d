// Array helpers of the signal and filter rules: the value some bars earlier,
// crossings and rolling extremes over per-bar series, where NaN marks a value
// that does not exist (yet). Every comparison with NaN is false, so a missing
// value never makes a condition true.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "motor/motor.hpp"

namespace generador {

using Serie = std::vector<double>;
using VistaSerie = std::span<const double>;

// The series moved n bars later: entry i is a[i - n], NaN for i < n (every
// entry when n reaches the length). A mask gives 0.0 and 1.0. ValueError for
// n below 1.
Serie ant(VistaSerie a, std::int64_t n = 1);
Serie ant(motor::VistaMascara a, std::int64_t n = 1);

// True where a crosses b from below: a[i] > b[i] and a[i-1] <= b[i-1]. Never
// at bar 0 nor where one of the four values is NaN. A number stands for a
// series of that constant. ValueError for series of different lengths.
motor::Mascara cruza(VistaSerie a, VistaSerie b);
motor::Mascara cruza(VistaSerie a, double b);
motor::Mascara cruza(double a, VistaSerie b);

// Highest (lowest) of the w = int(n) values ending at each bar, the bar
// included; NaN while fewer than w values exist and where one of them is NaN.
// ValueError for a NaN or negative window, OverflowError for an infinite one.
Serie rmax(VistaSerie a, double n);
Serie rmin(VistaSerie a, double n);

// Direction of a Supertrend per bar: 1 up, -1 down, 0 not yet known.
using Direccion = std::vector<std::int8_t>;

// The Ichimoku lines; both spans already moved 26 bars later.
struct Ichimoku {
  Serie conversion, base, span_a, span_b;
};
inline std::size_t peso(const Ichimoku& x) { return 4 * sizeof(double) * x.base.size(); }

// The previous New York day's high, low and close at every bar.
struct Diario {
  Serie alto, bajo, cierre;
};
inline std::size_t peso(const Diario& x) { return 3 * sizeof(double) * x.alto.size(); }

}  // namespace generador
