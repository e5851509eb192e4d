// The measures of the trades of one stretch of history. Called for every
// genome of the search: one pass over the trades gathers everything but the
// daily series.

#include "generador/evaluacion/medidas.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>

#include "generador/evaluacion/curva.hpp"
#include "generador/evaluacion/nota.hpp"
#include "generador/evaluacion/filtros_usuario.hpp"

namespace generador {

namespace {

using motor::Operacion;

// The keys that follow the engine's measures, in order.
constexpr std::array<std::string_view, 14> CLAVES{"ret_dd",   "sqn",        "sharpe",    "sortino",
                                                  "estabilidad", "ulcer",    "esperanza", "aciertos",
                                                  "ratio_gp", "perdidas_seguidas", "exposicion",
                                                  "bajo_agua_dias", "sqn_r", "r_esperado"};

constexpr double PISO = -0.99;  // a trade never loses more than 99 % of the account
const double RAIZ_252 = std::sqrt(252.0);

Json redondo(std::optional<double> x, int decimales) {
  if (!x) return nullptr;
  return comun::py_round(*x, decimales);
}

// Mean and population standard deviation, in two passes.
struct Dispersion {
  double media, desv;
};
Dispersion dispersion(std::span<const double> v) {
  double s = 0;
  for (double x : v) s += x;
  const double media = s / static_cast<double>(v.size());
  double q = 0;
  for (double x : v) q += (x - media) * (x - media);
  return {media, std::sqrt(q / static_cast<double>(v.size()))};
}

// System quality: sqrt(min(count, 100)) * mean / deviation; none for fewer
// than 2 values or no spread.
std::optional<double> sqn(std::span<const double> v) {
  if (v.size() < 2) return std::nullopt;
  const Dispersion d = dispersion(v);
  if (!(d.desv > 0)) return std::nullopt;
  return std::sqrt(static_cast<double>(std::min<std::size_t>(v.size(), 100))) * d.media / d.desv;
}

// Running co-moments of (years, log equity) for their correlation, with ranges.
struct Correlacion {
  double n = 0, mx = 0, my = 0, cxx = 0, cyy = 0, cxy = 0;
  double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
  void sumar(double x, double y) {
    n += 1;
    const double dx = x - mx;
    mx += dx / n;
    const double dy = y - my;
    my += dy / n;
    cxx += dx * (x - mx);
    cyy += dy * (y - my);
    cxy += dx * (y - my);
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  }
  // sign(rho) * rho^2; none when either series has no range.
  std::optional<double> estabilidad() const {
    if (!(x1 - x0 > 0 && y1 - y0 > 0)) return std::nullopt;
    const double rho = std::clamp(cxy / std::sqrt(cxx * cyy), -1.0, 1.0);
    return (rho > 0 ? 1.0 : rho < 0 ? -1.0 : 0.0) * rho * rho;
  }
};

}  // namespace

Json estadisticas(std::span<const Operacion> o, std::int64_t a, std::int64_t b,
                  std::optional<std::span<const double>> Rs) {
  if (b < a) throw comun::ValueError("the stretch ends before it starts");
  const std::size_t n = o.size();
  const double anos = std::max(static_cast<double>(b - a) / motor::ANO, 1e-9);

  std::vector<double> r;
  r.reserve(n);
  for (const Operacion& x : o) r.push_back(std::max(x.neto, PISO));

  Json m = motor::medir(r, anos);
  if (n < 2) {
    for (std::string_view k : CLAVES) m[k] = nullptr;
    return m;
  }

  // One day per bucket from a; a trade counts on the day of its exit.
  const std::int64_t N = comun::floor_div(b - a, DIA_NS) + 1;
  std::vector<double> dias(static_cast<std::size_t>(N), 0.0);

  double equidad = 1.0, pico = 1.0, caidas2 = 0.0;
  double suma = 0.0, ganado = 0.0, perdido = 0.0;
  std::size_t ganadoras = 0, perdedoras = 0, racha = 0, racha_max = 0;
  __int128 expuesto = 0;
  bool hundida = false;       // under water since `marca`
  std::int64_t marca = 0;
  std::int64_t bajo_agua = 0;
  Correlacion curva;
  for (std::size_t i = 0; i < n; ++i) {
    const Operacion& t = o[i];
    const double x = r[i];
    equidad *= 1.0 + x;
    pico = std::max(pico, equidad);
    const double caida = equidad / pico - 1.0;
    caidas2 += caida * caida;

    const std::int64_t k = std::clamp<std::int64_t>(comun::floor_div(t.salida - a, DIA_NS), 0, N - 1);
    dias[static_cast<std::size_t>(k)] += std::log(1.0 + x);
    curva.sumar(static_cast<double>(t.salida - a) / motor::ANO, std::log(equidad));

    suma += x;
    if (x > 0) {
      ganado += x;
      ++ganadoras;
    } else if (x <= 0) {
      perdido += x;
      ++perdedoras;
    }
    racha = x <= 0 ? racha + 1 : 0;
    racha_max = std::max(racha_max, racha);

    expuesto += std::max<std::int64_t>(std::min(t.salida, b) - std::max(t.entrada, a), 0);

    if (caida < 0 && !hundida) {
      hundida = true;
      marca = i == 0 ? a : o[i - 1].salida;
    } else if (caida >= 0 && hundida) {
      hundida = false;
      bajo_agua = std::max(bajo_agua, t.salida - marca);
    }
  }
  if (hundida) bajo_agua = std::max(bajo_agua, b - marca);

  // The daily series: in a stretch of more than a week, weekend days without
  // a result are left out (markets closed), any day with one stays.
  const std::int64_t dia0 = comun::floor_div(a, DIA_NS);
  std::size_t guardados = 0;
  for (std::int64_t k = 0; k < N; ++k) {
    const double v = dias[static_cast<std::size_t>(k)];
    if (N <= 7 || comun::floor_mod(dia0 + k + 3, 7) < 5 || v != 0) dias[guardados++] = v;
  }
  const std::span<const double> S(dias.data(), guardados);
  const Dispersion sd = dispersion(S);
  double negativos = 0;
  for (double v : S)
    if (v < 0) negativos += v * v;
  const double dd = std::sqrt(negativos / static_cast<double>(std::max<std::size_t>(guardados, 1)));

  const double anual = comun::a_double(m["anual"]);
  const double caida_max = std::fabs(comun::a_double(m["caida"]));
  const double media = suma / static_cast<double>(n);
  const bool con_r = Rs && Rs->size() == n;

  m["ret_dd"] = redondo(anual / std::max(caida_max, 1.0), 2);
  m["sqn"] = redondo(sqn(r), 2);
  m["sharpe"] = redondo(sd.desv <= 0 ? std::nullopt : std::optional(sd.media / sd.desv * RAIZ_252), 2);
  m["sortino"] = redondo(dd <= 0 ? std::nullopt : std::optional(sd.media / dd * RAIZ_252), 2);
  m["estabilidad"] = redondo(curva.estabilidad(), 3);
  m["ulcer"] = redondo(std::sqrt(caidas2 / static_cast<double>(n)) * 100.0, 2);
  m["esperanza"] = redondo(media * 100.0, 3);
  m["aciertos"] = redondo(100.0 * static_cast<double>(ganadoras) / static_cast<double>(n), 1);
  std::optional<double> ratio;
  if (ganadoras > 0 && perdedoras > 0) {
    const double media_perdida = perdido / static_cast<double>(perdedoras);
    if (media_perdida < 0) ratio = ganado / static_cast<double>(ganadoras) / -media_perdida;
  }
  m["ratio_gp"] = redondo(ratio, 2);
  m["perdidas_seguidas"] = static_cast<std::int64_t>(racha_max);
  m["exposicion"] = redondo(100.0 * (static_cast<double>(expuesto) / static_cast<double>(std::max<std::int64_t>(b - a, 1))), 1);
  m["bajo_agua_dias"] = comun::floor_div(bajo_agua, DIA_NS);
  m["sqn_r"] = redondo(con_r ? sqn(*Rs) : std::nullopt, 2);
  m["r_esperado"] = redondo(con_r ? std::optional(dispersion(*Rs).media) : std::nullopt, 3);
  return m;
}

std::pair<Json, std::vector<Operacion>> medir_tramo(motor::Lab& lab, const Json& c,
                                                     const std::vector<motor::Clave>& mb, std::int64_t a,
                                                     std::int64_t b) {
  std::vector<Operacion> ops = lab.correr(c, mb, a, b);
  Json m = estadisticas(ops, a, b);
  return {std::move(m), std::move(ops)};
}

}  // namespace generador
