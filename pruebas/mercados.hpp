// Synthetic markets for the tests of every module that backtests: candle
// tables held in memory and candle files written into the data folder. Each
// series is deterministic, so expected figures stay fixed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "motor/motor.hpp"

namespace pruebas {

// Times in UTC nanoseconds.
inline constexpr std::int64_t SEG = 1'000'000'000;
inline constexpr std::int64_t HORA = 3600 * SEG;
inline constexpr std::int64_t DIA = 24 * HORA;
inline constexpr std::int64_t ENERO_2024 = 1704067200 * SEG;  // 2024-01-01 00:00 UTC

// UTC nanoseconds of a calendar time.
std::int64_t utc(int y, unsigned m, unsigned d, int h = 0, int mi = 0);

// A random walk of n bars, one every `paso` ns from `desde`, with the given
// volume on every bar or, with `variable`, a random volume around it.
motor::TablaPtr paseo(int n, unsigned semilla, std::int64_t desde = utc(2024, 1, 2), std::int64_t paso = HORA,
                      double volumen = 1000, bool variable = false);

// n bars from t0, one every `paso` ns, closing at cierre(i) (a gentle wave by
// default); open = close, high = close + 1, low = close - 1, volume i + 1.
std::shared_ptr<motor::Tabla> onda(size_t n, std::int64_t t0 = ENERO_2024, std::int64_t paso = HORA,
                                   std::function<double(size_t)> cierre = {});

// The candle file of market `clase`_`sim` in the current data folder: `n`
// hourly bars from 2023-01-02 00:00 UTC with an upward drift; volume 0 on
// every bar when `volumen` is false.
void mercado_en_datos(const std::string& clase, const std::string& sim, int n = 6000, bool volumen = true,
                      unsigned semilla = 1);

}  // namespace pruebas
