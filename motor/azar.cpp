// The test against chance: the real trades against replays from random
// signal bars of the same markets and stretch.
#include <cmath>
#include <map>

#include "motor/lab_interno.hpp"
#include "motor/motor.hpp"

namespace motor {

using comun::Json;
using namespace lab_interno;

namespace {

// What the replays of one market need, gathered once per call.
struct Info {
  DatosPtr D;
  SenalesPtr s;
  std::int64_t desde, hasta;  // signal bars are drawn from [desde, hasta)
};

// Log growth of the account from one net result. A loss beyond the whole
// account is counted as -0.99, so a ruinous trade cannot make a score NaN.
inline double crecimiento(double neto) { return std::log1p(std::max(neto, -0.99)); }

}  // namespace

double Lab::azar(const Json& c, const std::vector<Clave>& mb, const std::vector<Operacion>& ops, std::int64_t ta,
                 std::int64_t tb, double liston, std::int64_t n) {
  comun::Azar g;
  return azar_con(g, c, mb, ops, ta, tb, liston, n);
}

double Lab::azar_con(comun::Azar& g, const Json& c, const std::vector<Clave>& mb, const std::vector<Operacion>& ops,
                     std::int64_t ta, std::int64_t tb, double liston, std::int64_t n) {
  // The engine's fixed sizing: the whole slot, at the cost of a slot of CAP / M dollars.
  const auto M = static_cast<double>(std::min<std::int64_t>(static_cast<std::int64_t>(mb.size()), PLAZAS));
  const double cap = ops.empty() ? 0.0 : CAP();
  return prueba_azar(g, c, mb, ops, ta, tb, liston, n, [&](const Clave& k, const Datos&, std::int64_t, double bruto) {
    return (bruto - coste(k.clase, cap / M)) / M;
  });
}

double Lab::prueba_azar(comun::Azar& g, const Json& c, const std::vector<Clave>& mb, const std::vector<Operacion>& ops,
                        std::int64_t ta, std::int64_t tb, double liston, std::int64_t n, const PrecioReplica& precio) {
  const double tope = liston * static_cast<double>(n + 1);
  double real = 0.0;
  for (const Operacion& o : ops) real += crecimiento(o.neto);
  // A result that is not a number cannot be judged better than chance.
  if (std::isnan(real)) return 1.0;
  std::int64_t mejores = 0;
  if (!ops.empty() && mb.empty()) throw comun::ZeroDivisionError();

  std::map<Clave, Info> info;
  for (const Operacion& o : ops) {
    if (info.contains(o.mercado)) continue;
    const Clave& k = o.mercado;
    DatosPtr D = datos(k, texto(c, "tf"));
    SenalesPtr s = sen(k, c, *D);
    const std::int64_t desde = std::max<std::int64_t>(antes_de(D->ts, ta), CALENTAR);
    const std::int64_t hasta = antes_de(D->ts, tb) - 2;
    info.emplace(k, Info{std::move(D), std::move(s), desde, hasta});
  }
  // The market of every trade, looked up once.
  std::vector<const Info*> de_op;
  de_op.reserve(ops.size());
  for (const Operacion& o : ops) de_op.push_back(&info.at(o.mercado));

  std::optional<Reglas> reglas;  // the exit keys, read at the first replayed trade
  for (std::int64_t v = 0; v < n; ++v) {
    double t = 0.0;
    for (std::size_t j = 0; j < ops.size(); ++j) {
      const Info& m = *de_op[j];
      if (m.hasta <= m.desde)
        throw comun::ValueError("no signal bar to draw for " + ops[j].mercado.simbolo + ": high <= low");
      const std::int64_t i = g.randint(m.desde, m.hasta - 1);
      if (!reglas) reglas = Reglas::leer(c, false);
      const int lado = ops[j].lado;
      const VistaMascara opuesta = lado > 0 ? m.s->de_venta() : m.s->de_compra();
      if (auto x = operar(*m.D, i, lado, *reglas, opuesta))
        t += crecimiento(precio(ops[j].mercado, *m.D, i, x->bruto));
    }
    if (t >= real) ++mejores;  // a tie counts against the strategy
    if (static_cast<double>(mejores) > tope)
      return comun::py_round(static_cast<double>(mejores + 1) / static_cast<double>(v + 2), 5);
  }
  if (n + 1 == 0) throw comun::ZeroDivisionError();
  return static_cast<double>(mejores + 1) / static_cast<double>(n + 1);
}

}  // namespace motor
