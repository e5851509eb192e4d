// New York calendar days of the bars, the last bar of each day, and the fills
// of pending entry orders.

#include "generador/evaluacion/dias_ny.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <date/tz.h>

#include "generador/evaluacion/anexo.hpp"
#include "generador/evaluacion/estrategia.hpp"
#include "generador/evaluacion/ejecucion.hpp"
#include "generador/evaluacion/labgen.hpp"

namespace generador {

namespace {

constexpr std::int64_t DIA_NS = 86400LL * 1000000000LL;

const date::time_zone* nueva_york() {
  static const date::time_zone* zona = date::locate_zone("America/New_York");
  return zona;
}

// A limit of a zone period in nanoseconds. The first period (local mean time,
// until 18/11/1883) and the last reach far beyond what nanoseconds hold: they
// are clamped to the ends of the range.
std::int64_t en_ns(date::sys_seconds limite) {
  constexpr std::int64_t TOPE = INT64_MAX / 1000000000;
  const std::int64_t s = limite.time_since_epoch().count();
  return s >= TOPE ? INT64_MAX : s <= -TOPE ? INT64_MIN : s * 1000000000;
}

// One pass over the times: the zone's offset is looked up again only when a
// bar leaves the period of the previous look-up, and a day's midnight only
// when a bar starts a new local day.
std::vector<std::int64_t> calcular_dias(std::span<const std::int64_t> ts) {
  using ns = std::chrono::nanoseconds;
  using date::sys_time;
  const date::time_zone* zona = nueva_york();
  std::vector<std::int64_t> dia(ts.size());
  std::int64_t desde = 1, hasta = 0, desfase = 0;  // period [desde, hasta) with its UTC offset
  std::int64_t dia_local = 0, medianoche = 0;
  bool hay_dia = false;
  for (std::size_t j = 0; j < ts.size(); ++j) {
    const std::int64_t t = ts[j];
    if (t < desde || t >= hasta) {
      const auto info = zona->get_info(sys_time<ns>(ns(t)));
      desfase = std::chrono::duration_cast<ns>(info.offset).count();
      desde = en_ns(info.begin);
      hasta = en_ns(info.end);
    }
    const std::int64_t local = comun::floor_div(t + desfase, DIA_NS);
    if (!hay_dia || local != dia_local) {
      // Midnight falls, as a rule, in the same offset period as the bar;
      // otherwise the zone converts it (New York midnight always exists and
      // is unique: the clocks change at 02:00).
      medianoche = local * DIA_NS - desfase;
      if (medianoche < desde || medianoche >= hasta) {
        const date::local_time<ns> l{ns(local * DIA_NS)};
        medianoche = zona->to_sys(l, date::choose::earliest).time_since_epoch().count();
      }
      dia_local = local;
      hay_dia = true;
    }
    dia[j] = medianoche;
  }
  return dia;
}

}  // namespace

Enteros dias_ny(const motor::Datos& D) {
  AnexoDatos& a = anexo(D);
  std::lock_guard<std::mutex> l(a.cerrojo);
  if (!a.dia) a.dia = std::make_shared<const std::vector<std::int64_t>>(calcular_dias(D.ts));
  return a.dia;
}

Enteros fin_sesion(const motor::Datos& D) {
  Enteros dia = dias_ny(D);
  AnexoDatos& a = anexo(D);
  std::lock_guard<std::mutex> l(a.cerrojo);
  if (!a.fs) {
    // The bars are in time order, so each day is one run of bars.
    const auto& d = *dia;
    std::vector<std::int64_t> fs(d.size());
    for (std::size_t j = d.size(); j-- > 0;)
      fs[j] = j + 1 < d.size() && d[j] == d[j + 1] ? fs[j + 1] : static_cast<std::int64_t>(j);
    a.fs = std::make_shared<const std::vector<std::int64_t>>(std::move(fs));
    a.fines.store(a.fs->data(), std::memory_order_release);
  }
  return a.fs;
}

const std::int64_t* fines_de_sesion(const motor::Datos& D) {
  if (const std::int64_t* f = anexo(D).fines.load(std::memory_order_acquire)) return f;
  return fin_sesion(D)->data();
}

// ---------------------------------------------------------------------------
// Pending entry orders.

const Json* entrada_de(const Json& c) {
  if (!c.is_object()) return nullptr;
  const Json* fuente = &c;
  if (auto g = c.find("gen"); g != c.end() && comun::py_truthy(*g)) fuente = &*g;
  if (!fuente->is_object()) return nullptr;
  auto en = fuente->find("entrada");
  if (en == fuente->end() || !comun::py_truthy(*en) || !en->is_object()) return nullptr;
  auto tipo = en->find("tipo");
  if (tipo == en->end() || !tipo->is_string()) return nullptr;
  const auto& t = tipo->get_ref<const std::string&>();
  return t == "stop" || t == "limite" ? &*en : nullptr;
}

Entrada Entrada::leer(const Json& en) {
  auto valor = [&](const char* k) -> const Json& { return comun::campo(en, k); };
  Entrada r;
  r.tipo = valor("tipo") == "stop" ? Tipo::stop : Tipo::limite;
  r.k = comun::a_double(valor("k"));
  r.vence = comun::py_int(valor("vence"));
  return r;
}

std::optional<Llenado> ejecutar_entrada(const motor::Datos& D, std::int64_t i, int lado, const Entrada& en) {
  const double a = D.atr[i];
  if (!(a > 0)) return std::nullopt;
  const double s = lado > 0 ? 1.0 : -1.0;
  const bool stop = en.tipo == Entrada::Tipo::stop;
  const double nivel = stop ? D.c[i] + s * en.k * a : D.c[i] - s * en.k * a;
  // A buy stop and a sell limit fill on a high at or above the level, the
  // other two on a low at or below it; a bar that opens beyond the level
  // fills at its open.
  const bool por_arriba = stop == (lado > 0);
  const std::int64_t ultima = en.vence <= 0 ? i : en.vence >= D.n - 1 - i ? D.n - 1 : i + en.vence;
  for (std::int64_t j = i + 1; j <= ultima; ++j) {
    if (por_arriba) {
      if (D.h[j] >= nivel) return Llenado{j, std::max(D.o[j], nivel)};
    } else if (D.l[j] <= nivel) {
      return Llenado{j, std::min(D.o[j], nivel)};
    }
  }
  return std::nullopt;
}

std::optional<Llenado> ejecutar_entrada(const motor::Datos& D, std::int64_t i, int lado, const Json& en) {
  return ejecutar_entrada(D, i, lado, Entrada::leer(en));
}

}  // namespace generador
