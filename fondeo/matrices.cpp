// The exam for every start day at once. A row of the matrices (a phase that
// begins on one day, over the MAX_DIAS days that follow) is computed when it
// is needed and only as far as its first decisive day, with the running
// values of the full matrices, so each row reaches the same outcome.
#include <stdexcept>

#include "fondeo/fondeo.hpp"

namespace fondeo {

Base::Base(std::vector<double> v) : N(static_cast<std::int64_t>(v.size())), v_(std::move(v)), sig_(v_.size()) {
  std::int64_t siguiente = N;
  for (std::int64_t j = N - 1; j >= 0; --j) {
    if (v_[static_cast<size_t>(j)] != 0) siguiente = j;
    sig_[static_cast<size_t>(j)] = siguiente;
  }
}

Base::Fila Base::fila(std::int64_t i) const {
  Fila f;
  const size_t w = static_cast<size_t>(W);
  f.valido.assign(w, 0);
  f.P.assign(w, 0.0);
  f.bal.assign(w, 0.0);
  f.pico.assign(w, 0.0);
  f.mejor.assign(w, 0.0);
  f.dias_op.assign(w, 0);
  f.largo = largo(i);
  double bal = 0, pico = 0, mejor = 0;
  std::int64_t dias_op = 0;
  for (std::int64_t k = 0; k < W; ++k) {
    const size_t c = static_cast<size_t>(k);
    const bool valido = i + k < N;
    const double P = valido ? v_[static_cast<size_t>(i + k)] : 0.0;
    bal = k == 0 ? P : bal + P;
    pico = std::max(pico, std::max(bal, 0.0));
    dias_op += P != 0;
    mejor = std::max(mejor, std::max(P, 0.0));
    f.valido[c] = valido;
    f.P[c] = P;
    f.bal[c] = bal;
    f.pico[c] = pico;
    f.dias_op[c] = dias_op;
    f.mejor[c] = mejor;
  }
  return f;
}

std::vector<std::int64_t> Base::_primero(std::span<const std::uint8_t> m, std::int64_t W) {
  const size_t w = static_cast<size_t>(W);
  std::vector<std::int64_t> r(w ? m.size() / w : 0, W + 1);
  for (size_t i = 0; i < r.size(); ++i)
    for (size_t k = 0; k < w; ++k)
      if (m[i * w + k]) {
        r[i] = static_cast<std::int64_t>(k);
        break;
      }
  return r;
}

// The scan of row i. The tests are those of the full matrices, cell by cell
// and in the same floating-point expressions: the daily loss on the day's own
// result, the maximum loss against the floor set at the previous close, then
// the targets with the trading-day and consistency conditions. The scan ends
// at the first loss, or once every target has been reached. After the first
// day of a run of days without trades the rest of the run is skipped: on
// those days every running value and the floor stay as they were, so every
// test gives what it gave on the run's first day.
void Base::_fila_fase(std::int64_t i, const Firma& r, double m, std::span<const double> objetivos,
                      std::span<FinFase> fines) const {
  if (i < 0 || i >= N) throw std::out_of_range("Base row out of range");
  const std::int64_t largo_i = largo(i);
  const double tope = r.perdida_max / 100;
  const bool arrastre = r.arrastre && *r.arrastre == "cierre";
  const double limite_diario = r.perdida_diaria ? -*r.perdida_diaria / 100 : 0.0;
  const double tapa = r.bloqueo ? *r.bloqueo / 100 : 0.0;
  const double consistencia = r.consistencia ? *r.consistencia / 100 : 0.0;
  const bool con_diaria = r.perdida_diaria.has_value(), con_tapa = r.bloqueo.has_value();
  const bool con_consistencia = r.consistencia.has_value();
  const std::int64_t nada = W + 1;

  for (FinFase& f : fines) f.dia = nada;  // the column each target is reached at
  size_t pendientes = objetivos.size();
  std::int64_t falla = nada;
  Codigo cod_falla = MAXIMA;
  double bal = 0, pico = 0, mejor = 0, suelo = -tope;
  std::int64_t dias_op = 0;
  const double* p = v_.data() + i;
  for (std::int64_t k = 0; k < largo_i; ++k) {
    const double P = p[k];
    bal = k == 0 ? P : bal + P;
    pico = std::max(pico, std::max(bal, 0.0));
    dias_op += P != 0;
    mejor = std::max(mejor, std::max(P, 0.0));
    const double Pm = P * m;
    // Only a loss can break the daily limit (a limit of 0 would otherwise fail every flat day).
    if (con_diaria && Pm < 0 && Pm <= limite_diario) {
      falla = k;
      cod_falla = DIARIA;
      break;
    }
    const double b = bal * m;
    if (b <= suelo) {
      falla = k;
      cod_falla = MAXIMA;
      break;
    }
    if (static_cast<double>(dias_op) >= r.dias_min && (!con_consistencia || mejor * m <= consistencia * b)) {
      for (size_t t = 0; t < objetivos.size(); ++t)
        if (fines[t].dia == nada && b >= objetivos[t] / 100) {
          fines[t].dia = k;
          --pendientes;
        }
      if (pendientes == 0) break;
    }
    if (arrastre) {
      double S = pico * m - tope;
      if (con_tapa) S = std::min(S, tapa);
      suelo = std::max(-tope, S);
    }
    if (P == 0) k = std::min(sig_[static_cast<size_t>(i + k)] - i, largo_i) - 1;
  }
  for (FinFase& f : fines) {
    const std::int64_t fin = std::min(falla, f.dia);
    if (fin > W) {
      f = {largo_i >= W ? TIEMPO : SIN_TERMINAR, i + largo_i};
    } else {
      f = {fin == falla ? cod_falla : APRUEBA, i + fin + 1};
    }
  }
}

std::vector<Base::CodDia> Base::fase(const Firma& regla, double m, std::span<const double> objetivos) const {
  const size_t n = static_cast<size_t>(N);
  std::vector<CodDia> r(objetivos.size(), CodDia{std::vector<std::int8_t>(n), std::vector<std::int64_t>(n)});
  std::vector<FinFase> fines(objetivos.size());
  for (size_t i = 0; i < n; ++i) {
    _fila_fase(static_cast<std::int64_t>(i), regla, m, objetivos, fines);
    for (size_t t = 0; t < fines.size(); ++t) {
      r[t].cod[i] = fines[t].cod;
      r[t].dia[i] = fines[t].dia;
    }
  }
  return r;
}

Cadena _cadena(const Base& B, std::int64_t N, std::span<const std::int64_t> inicios, const Firma& regla, double m) {
  const size_t T = regla.fases.size();
  Cadena c{std::vector<std::int8_t>(inicios.size(), APRUEBA), std::vector<std::int64_t>(inicios.begin(), inicios.end())};
  // The rows an attempt reaches, each computed once for every phase target.
  std::vector<FinFase> filas(static_cast<size_t>(B.N) * T);
  std::vector<std::uint8_t> hecha(static_cast<size_t>(B.N), 0);
  for (size_t fase = 0; fase < T; ++fase) {
    for (size_t a = 0; a < inicios.size(); ++a) {
      if (c.cod[a] != APRUEBA) continue;
      if (c.d[a] >= N) {
        c.cod[a] = SIN_TERMINAR;
        continue;
      }
      const size_t j = static_cast<size_t>(c.d[a]);
      const bool nueva = !hecha.at(j);
      std::span<FinFase> fila(filas.data() + j * T, T);
      if (nueva) {
        B._fila_fase(c.d[a], regla, m, regla.fases, fila);
        hecha[j] = 1;
      }
      c.cod[a] = fila[fase].cod;
      c.d[a] = fila[fase].dia;
    }
  }
  return c;
}

}  // namespace fondeo
