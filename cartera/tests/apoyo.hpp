// Synthetic daily series and a fake loader for the portfolio tests. The
// series are drawn by a 64-bit linear congruential generator, so the same
// values were reproduced in pandas to compute the golden figures.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "cartera/cartera.hpp"

namespace apoyo {

inline std::int32_t dia(int y, unsigned m, unsigned d) {
  using namespace std::chrono;
  return sys_days{year{y} / month{m} / day{d}}.time_since_epoch().count();
}

// Every Monday to Friday from `desde` to `hasta`, both included, with the
// value media + ((x >> 33) % 2001 - 1000) / 100000 * escala, x stepping by
// x = x * 6364136223846793005 + 1442695040888963407 (mod 2^64) from `semilla`.
inline cartera::SerieDiaria serie_lcg(std::uint64_t semilla, std::int32_t desde, std::int32_t hasta, double media,
                                      double escala = 1.0) {
  cartera::SerieDiaria s;
  std::uint64_t x = semilla;
  for (std::int32_t d = desde; d <= hasta; ++d) {
    const std::int64_t dia_semana = ((d + 3) % 7 + 7) % 7;  // 0 = Monday
    if (dia_semana >= 5) continue;
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    s.dias.push_back(d);
    s.valores.push_back(media + static_cast<double>(static_cast<std::int64_t>((x >> 33) % 2001) - 1000) /
                                    100000.0 * escala);
  }
  return s;
}

// `n` consecutive calendar days from `desde`, all with the value `v`.
inline cartera::SerieDiaria serie_plana(std::int32_t desde, int n, double v) {
  cartera::SerieDiaria s;
  for (int i = 0; i < n; ++i) {
    s.dias.push_back(desde + i);
    s.valores.push_back(v);
  }
  return s;
}

// A loader over fixed series; an unknown id fails as the strategy loader does.
struct Cargas {
  std::map<std::string, std::pair<cartera::SerieDiaria, std::string>> series;

  cartera::Cargador cargador() const {
    return [this](const std::string& id) {
      auto it = series.find(id);
      if (it == series.end()) throw comun::ErrorPy("SystemExit", "No encuentro " + id);
      return it->second;
    };
  }
};

}  // namespace apoyo
