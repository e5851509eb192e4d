// The lab: markets, bar arrays per timeframe, signal masks, the markets of a
// strategy and the portfolio run.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "motor/lab_interno.hpp"
#include "motor/motor.hpp"

namespace motor {

using comun::Json;
using namespace lab_interno;

namespace {
constexpr std::int64_t MINUTO = 60'000'000'000;
}  // namespace

Lab::Lab(std::optional<std::string> clase) : ms(mercados(clase)), minutos_(motor::minutos()) {}

Lab::Lab(Mercados mercados, std::shared_ptr<const Minutos> minutos)
    : ms(std::move(mercados)), minutos_(minutos ? std::move(minutos) : std::make_shared<const Minutos>()) {}

DatosPtr Lab::datos(const Clave& k, const std::string& tf) {
  ClaveDatos q{k, tf};
  if (auto it = cache.find(q); it != cache.end()) return it->second;
  DatosPtr D;
  if (contiene(MINS, tf)) {
    auto it = minutos_->MIN.find(k);
    if (it == minutos_->MIN.end()) throw sin_mercado(k.clase, k.simbolo);
    const TablaMin& m = it->second;
    const int quiere = MIN_TF.at(tf);
    // A file finer than the timeframe is resampled; an equal or coarser one
    // ("1m" asked of a 5-minute file) serves as it is.
    if (quiere > m.minutos)
      D = std::make_shared<const Datos>(std::make_shared<const Tabla>(remuestrear(*m.tabla, quiere * MINUTO)));
    else
      D = std::make_shared<const Datos>(m.tabla);
  } else {
    auto it = ms.find(k);
    if (it == ms.end()) throw sin_mercado(k.clase, k.simbolo);
    const std::optional<std::string_view>& regla = TF.at(tf);
    if (regla)
      D = std::make_shared<const Datos>(std::make_shared<const Tabla>(remuestrear(*it->second, *regla)));
    else
      D = std::make_shared<const Datos>(it->second);
  }
  cache.emplace(std::move(q), D);
  return D;
}

std::string clave_parametros(const Json& p) {
  if (!p.is_array()) throw comun::TypeError("the parameters must be a list, not " + std::string(p.type_name()));
  std::string r;
  for (const Json& x : p) {
    if (!r.empty()) r += ',';
    if (x.is_number_integer() || x.is_boolean()) {
      r += x.is_number_unsigned() ? std::to_string(x.get<std::uint64_t>())
                                  : std::to_string(x.is_boolean() ? std::int64_t{x.get<bool>()} : x.get<std::int64_t>());
    } else if (x.is_number_float()) {
      const double v = x.get<double>();
      // A whole real is the same key as the integer of that value.
      if (std::trunc(v) == v && std::fabs(v) < 9.2e18)
        r += std::to_string(static_cast<std::int64_t>(v));
      else
        r += comun::py_repr(v);
    } else {
      r += comun::dumps(x);
    }
  }
  return r;
}

SenalesPtr Lab::sen(const Clave& k, const Json& c, const Datos& D) {
  ClaveMemo q{k, texto(c, "tf"), texto(c, "fam"), {}};
  const Json& p = campo(c, "p");
  q.p = clave_parametros(p);
  if (auto it = memo.find(q); it != memo.end()) return it->second;
  if (memo.size() > (contiene(MINS, q.tf) ? MEMO_MINUTOS : MEMO)) memo.clear();
  auto r = std::make_shared<const Senales>(senales(D, q.fam, p));
  memo.emplace(std::move(q), r);
  return r;
}

std::vector<Clave> Lab::miembros(const Json& c) {
  std::vector<Clave> r;
  auto cartera = c.is_object() ? c.find("cartera") : c.end();
  if (!c.is_object() || cartera == c.end() || !comun::py_truthy(*cartera)) {
    Clave propio{texto(c, "clase"), texto(c, "sim")};
    if (ms.contains(propio)) r.push_back(std::move(propio));
    return r;
  }
  const std::string clase = texto(c, "clase");
  std::optional<std::string> tf;  // read when a market of the class is met
  for (const auto& [k, d] : ms) {
    if (k.clase != clase) continue;
    if (!tf) tf = texto(c, "tf");
    if (usable(k, *tf, ms)) r.push_back(k);
  }
  return r;
}

namespace {

// The mask one bar later: false at bar 0, the last bar's value dropped.
Mascara retrasada(VistaMascara m) {
  Mascara r(m.size(), 0);
  if (!m.empty()) std::copy(m.begin(), m.end() - 1, r.begin() + 1);
  return r;
}

}  // namespace

std::vector<Operacion> Lab::correr(const Json& c, const std::vector<Clave>& mb, std::int64_t ta, std::int64_t tb,
                                   double mult, bool retraso) {
  const auto M = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(mb.size()), PLAZAS));
  std::vector<Operacion> ops;
  std::optional<std::string> tf;
  std::optional<Reglas> reglas;  // read when the first member trades
  for (const Clave& k : mb) {
    if (!tf) tf = texto(c, "tf");
    DatosPtr D = datos(k, *tf);
    SenalesPtr s = sen(k, c, *D);
    VistaMascara cp = s->de_compra(), vt = s->de_venta();
    Mascara cp_tarde, vt_tarde;
    if (retraso) {
      cp_tarde = retrasada(cp);
      vt_tarde = retrasada(vt);
      cp = cp_tarde;
      vt = vt_tarde;
    }
    const std::int64_t ini = std::max<std::int64_t>(antes_de(D->ts, ta), CALENTAR);
    const std::int64_t fin = antes_de(D->ts, tb);
    if (fin - ini < 50) continue;
    const double cs = coste(k.clase, CAP() / static_cast<double>(M)) * mult;
    if (!reglas) reglas = Reglas::leer(c);
    const std::vector<OperacionMercado> xs = simular(*D, cp, vt, *reglas, ini, fin);
    ops.reserve(ops.size() + xs.size());
    for (const OperacionMercado& x : xs)
      ops.push_back(Operacion{D->ts[static_cast<std::size_t>(x.vela)], D->ts[static_cast<std::size_t>(x.salida)],
                              (x.bruto - cs) / static_cast<double>(M), k, x.lado, x.vela, x.bruto});
  }
  // Each member's trades come in time order, so one member needs no sort; for
  // several, positions are sorted rather than the trades themselves.
  auto antes = [](const Operacion& a, const Operacion& b) { return a.entrada < b.entrada; };
  if (!std::is_sorted(ops.begin(), ops.end(), antes)) {
    std::vector<std::uint32_t> orden(ops.size());
    for (std::uint32_t i = 0; i < orden.size(); ++i) orden[i] = i;
    std::stable_sort(orden.begin(), orden.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return ops[a].entrada < ops[b].entrada; });
    std::vector<Operacion> ordenadas;
    ordenadas.reserve(ops.size());
    for (std::uint32_t i : orden) ordenadas.push_back(std::move(ops[i]));
    ops = std::move(ordenadas);
  }

  // First come, first served: a slot frees once its trade's exit time is not
  // after the new signal's time.
  std::vector<std::int64_t> abiertas;
  std::vector<Operacion> acept;
  acept.reserve(ops.size());
  for (Operacion& o : ops) {
    std::erase_if(abiertas, [&](std::int64_t salida) { return salida <= o.entrada; });
    if (abiertas.size() < M) {
      abiertas.push_back(o.salida);
      acept.push_back(std::move(o));
    }
  }
  return acept;
}

}  // namespace motor
