// Internals of the portfolio builder shared by its sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cartera/cartera.hpp"

namespace cartera::interno {

// The request's fields with the builder's defaults applied.
struct Peticion {
  std::vector<std::string> ids;  // repeats removed, first place kept
  std::int64_t max_n = 4;        // 2 to 10
  double max_corr = 0.5;
  std::string objetivo = "sharpe";
  std::string modo = "iguales";
  std::vector<std::string> obligatorias;  // repeats removed, first place kept
};
// Reads a request; a field of the wrong kind (a `max_n` that is no whole
// number) throws.
Peticion leer_peticion(const Json& p);

// Two doubles handled at once; each lane keeps its own order of operations.
using V2 = double __attribute__((vector_size(16)));

// comun::py_round (the double nearest to the exact value rounded half to even
// at n decimals) with a quick path for the many values far from a tie.
double redondear(double x, int n);

// NumPy's sum of a contiguous array of doubles (pairwise: blocks of eight
// accumulators, halves split at a multiple of eight), so that sums and means
// agree to the last bit with the array arithmetic the figures are defined by.
double suma_np(const double* x, std::size_t n);

// Which measures to compute (bits); the objective's value needs only some.
enum Campo : unsigned {
  ANUAL = 1u << 0,
  CAIDA = 1u << 1,
  SHARPE = 1u << 2,
  RET_DD = 1u << 3,
  ESTABILIDAD = 1u << 4,
  ULCER = 1u << 5,
  VOLATILIDAD = 1u << 6,
  TODOS = (1u << 7) - 1,
};
// The measures of `r` restricted to `campos`; each measure comes out the same
// whether it is computed alone or with the others.
Medidas medidas_de(const double* r, std::size_t n, unsigned campos);
// The bit of an objective key (0 for a key that is no measure).
unsigned campo_de(std::string_view clave);

// Raw inverse-volatility weight of each column: 1 / sample deviation, or 0
// for a column with fewer than two rows or whose values are all equal.
std::vector<double> inversas(const Tabla& df);
// Weights of the columns `cols` (in that order) from their raw weights.
std::vector<double> pesos_columnas(const std::vector<double>& inv, const std::vector<std::size_t>& cols,
                                   bool volatilidad);
// out[i] = sum over j of w[j] * column cols[j] at row i, columns added in order.
void suma_ponderada(const Tabla& df, const std::vector<std::size_t>& cols, const std::vector<double>& w,
                    std::vector<double>& out);

// Pearson correlation of every pair of `k` columns of `n` rows each (column
// c at x + c * n), as pandas computes it (online updates, all rows),
// rounded to 3 decimals; an undefined value (a constant column) is 0.0, on
// the diagonal too. Row-major k x k.
std::vector<double> correlaciones(const double* x, std::size_t k, std::size_t n);

// The weekly table of a daily table: calendar weeks Monday to Sunday from the
// first row's week to the last row's, each value the product of (1 + daily
// value) over the week's rows minus 1 (0.0 for a week without rows).
// Column-major, like the daily table.
std::vector<double> tabla_semanal(const Tabla& df, std::size_t& semanas);

}  // namespace cartera::interno
