// The backtest engine's face: what other modules include. Its data (constants
// and costs, candle files, markets, the bar arrays Datos), the trade simulator
// and the lab.
#pragma once

#include "motor/datos.hpp"
#include "motor/simulador.hpp"
#include "motor/indicadores.hpp"
#include "motor/lab.hpp"
