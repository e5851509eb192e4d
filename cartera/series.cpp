// The daily result series of one strategy, kept in the series cache of the
// portfolio folder so that a strategy is backtested again only when its
// genome or its cut times change.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include "cartera/cartera.hpp"
#include "generador/generador.hpp"
#include "robustez/robustez.hpp"
#include "rutas/rutas.hpp"

namespace cartera {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t NS_DIA = 86'400'000'000'000;

std::int32_t dia_de(std::int64_t ns) { return static_cast<std::int32_t>(comun::floor_div(ns, NS_DIA)); }

// Day number of a "YYYY-MM-DD" text; nullopt for anything else.
std::optional<std::int32_t> dia_de_texto(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  const auto& t = v.get_ref<const std::string&>();
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  int y = 0;
  unsigned m = 0, d = 0;
  auto leer = [&](std::size_t desde, std::size_t n, auto& x) {
    auto r = std::from_chars(t.data() + desde, t.data() + desde + n, x);
    return r.ec == std::errc() && r.ptr == t.data() + desde + n;
  };
  if (!leer(0, 4, y) || !leer(5, 2, m) || !leer(8, 2, d)) return std::nullopt;
  using namespace std::chrono;
  const year_month_day f{year{y}, month{m}, day{d}};
  if (!f.ok()) return std::nullopt;
  return static_cast<std::int32_t>(sys_days{f}.time_since_epoch().count());
}

// The per-day sums of ln(1 + max(contribution, -0.99)) of the trades, by exit
// day, in the order the days first appear.
Json sumas_por_dia(const std::vector<Cierre>& ops) {
  Json dias = Json::object();
  for (const Cierre& o : ops) {
    const double l = std::log(1.0 + std::max(o.neto, -0.99));
    Json& v = dias[texto_fecha(dia_de(o.salida))];
    v = (v.is_null() ? 0.0 : v.get<double>()) + l;
  }
  return dias;
}

// A stored entry read back: its span, its blind-stretch start and its days.
struct Guardada {
  std::int32_t desde, hasta;
  std::string corte;
  std::vector<std::pair<std::int32_t, double>> dias;
};

// nullopt when the stored value is not a whole entry (a hand-edited file):
// the caller then computes it again.
std::optional<Guardada> leer_guardada(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  auto campo = [&](const char* k) { return v.contains(k) ? v.at(k) : Json(nullptr); };
  const auto desde = dia_de_texto(campo("desde")), hasta = dia_de_texto(campo("hasta"));
  const Json corte = campo("corte"), dias = campo("dias");
  if (!desde || !hasta || !dia_de_texto(corte) || !dias.is_object()) return std::nullopt;
  Guardada g{*desde, *hasta, corte.get<std::string>(), {}};
  for (const auto& [fecha, suma] : dias.items()) {
    const auto d = dia_de_texto(fecha);
    if (!d || !comun::es_numero(suma)) return std::nullopt;
    g.dias.emplace_back(*d, suma.get<double>());
  }
  return g;
}

// Every Monday to Friday from `desde` to `hasta` at 0.0, each stored day's
// exp(sum) - 1 on its date (a weekend date joins the index), by date.
SerieDiaria construir_serie(const Guardada& g) {
  std::vector<std::pair<std::int32_t, double>> filas;
  for (std::int32_t d = g.desde; d <= g.hasta; ++d)
    if (comun::floor_mod(d + 3, 7) < 5) filas.emplace_back(d, 0.0);  // day 0, 1970-01-01, was a Thursday
  const auto por_fecha = [](const auto& a, const auto& b) { return a.first < b.first; };
  for (const auto& [d, suma] : g.dias) {
    const double v = std::exp(suma) - 1.0;
    auto it = std::lower_bound(filas.begin(), filas.end(), std::make_pair(d, 0.0), por_fecha);
    if (it != filas.end() && it->first == d) {
      it->second += v;
    } else {
      filas.insert(it, {d, v});
    }
  }
  SerieDiaria s;
  s.dias.reserve(filas.size());
  s.valores.reserve(filas.size());
  for (const auto& [d, v] : filas) {
    s.dias.push_back(d);
    s.valores.push_back(v);
  }
  return s;
}

// Drops every entry of strategy `id` (keys "id|..."; "G1|" never matches "G10|").
void quitar_entradas(Json& cache, const std::string& id) {
  const std::string prefijo = id + "|";
  Json quedan = Json::object();
  for (auto& [k, v] : cache.items())
    if (!k.starts_with(prefijo)) quedan.get_ref<Json::object_t&>().emplace_back(k, std::move(v));
  cache = std::move(quedan);
}

}  // namespace

fs::path CARPETA() { return rutas::CARTERAS(); }
fs::path CACHE() { return CARPETA() / "series_cache.json"; }

FuenteSerie fuente_banco(const std::string& id) {
  auto c = std::make_shared<const robustez::Carga>(robustez::cargar(id));
  FuenteSerie f;
  f.clave = generador::clave(c->x);
  f.inicio = c->ta;
  f.corte = c->corte;
  f.reserva = c->tr;
  f.correr = [c]() {
    std::vector<Cierre> r;
    for (const motor::Operacion& o : c->lab->correr(generador::dic(c->cfg, c->x), c->mb, c->ta, c->tr))
      r.push_back({o.salida, o.neto});
    return r;
  };
  return f;
}

std::pair<SerieDiaria, std::string> serie(const std::string& id, const CargarFuente& cargar) {
  Json cache = generador::leer(CACHE(), Json::object());
  if (!cache.is_object()) cache = Json::object();
  const FuenteSerie f = cargar(id);
  const std::string clave =
      id + "|" + f.clave + "|" + std::to_string(f.inicio) + "|" + std::to_string(f.reserva);
  auto it = cache.find(clave);
  std::optional<Guardada> g;
  if (it != cache.end()) g = leer_guardada(*it);
  if (!g) {
    Json entrada = Json::object();
    entrada["desde"] = texto_fecha(dia_de(f.inicio));
    entrada["hasta"] = texto_fecha(dia_de(f.reserva));
    entrada["dias"] = sumas_por_dia(f.correr());
    entrada["corte"] = texto_fecha(dia_de(f.corte));
    quitar_entradas(cache, id);
    cache[clave] = entrada;
    fs::create_directories(CARPETA());
    generador::escribir(CACHE(), cache);
    g = leer_guardada(entrada);
  }
  return {construir_serie(*g), g->corte};
}

}  // namespace cartera
