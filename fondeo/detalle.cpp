// The detail of one account: figures per multiplier, the attempts at the
// multiplier used (outcomes, days to pass, months) and a few example attempts
// replayed day by day with their loss floor.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <numeric>

#include "comun/enteros.hpp"
#include "fondeo/fondeo.hpp"
#include "fondeo/interno.hpp"

namespace fondeo {

// ---------------------------------------------------------------------------
// NumPy's evenly spaced values, rounding and histogram, as the detail uses them.

std::vector<double> interno::linspace(double inicio, double fin, std::int64_t num) {
  if (num < 0) throw comun::ValueError("Number of samples, " + std::to_string(num) + ", must be non-negative.");
  const std::int64_t div = num - 1;
  const double paso = div > 0 ? (fin - inicio) / static_cast<double>(div) : 0.0;
  std::vector<double> y(static_cast<size_t>(num));
  for (std::int64_t i = 0; i < num; ++i) y[static_cast<size_t>(i)] = static_cast<double>(i) * paso + inicio;
  if (num > 1) y.back() = fin;
  return y;
}

std::vector<std::int64_t> interno::bordes_histograma(std::int64_t tope) {
  std::vector<std::int64_t> bordes;
  for (double x : linspace(0, static_cast<double>(std::max<std::int64_t>(tope, 1)), 13)) {
    const auto b = static_cast<std::int64_t>(std::nearbyint(x));
    if (bordes.empty() || bordes.back() != b) bordes.push_back(b);
  }
  return bordes;
}

std::vector<std::int64_t> interno::histograma(std::span<const std::int64_t> valores,
                                              std::span<const std::int64_t> bordes) {
  std::vector<std::int64_t> n(bordes.size() > 1 ? bordes.size() - 1 : 0, 0);
  if (n.empty()) return n;
  for (std::int64_t x : valores) {
    if (x < bordes.front() || x > bordes.back()) continue;
    // The bin whose lower edge is the last one at or below x; the top edge belongs to the last bin.
    auto j = static_cast<size_t>(std::upper_bound(bordes.begin(), bordes.end(), x) - bordes.begin());
    ++n[std::min(j, n.size()) - 1];
  }
  return n;
}

Json interno::dias_para_aprobar(std::vector<std::int64_t> dias) {
  Json r = Json::object();
  for (const char* k : {"mediana", "p25", "p75", "minimo", "maximo"}) r[k] = nullptr;
  if (dias.empty()) return r;
  std::sort(dias.begin(), dias.end());
  const size_t n = dias.size();
  const double mediana = n % 2 ? static_cast<double>(dias[n / 2])
                               : (static_cast<double>(dias[n / 2 - 1]) + static_cast<double>(dias[n / 2])) / 2;
  const std::vector<double> x(dias.begin(), dias.end());
  r["mediana"] = static_cast<std::int64_t>(mediana);
  r["p25"] = static_cast<std::int64_t>(comun::percentil(x, 25));
  r["p75"] = static_cast<std::int64_t>(comun::percentil(x, 75));
  r["minimo"] = dias.front();
  r["maximo"] = dias.back();
  return r;
}

std::string interno::fecha(std::int64_t dia) {
  using namespace std::chrono;
  const year_month_day f{sys_days{days{dia}}};
  char t[16];
  std::snprintf(t, sizeof t, "%04d-%02u-%02u", static_cast<int>(f.year()), static_cast<unsigned>(f.month()),
                static_cast<unsigned>(f.day()));
  return t;
}

namespace {

constexpr std::int64_t SIN_MEDIANA = 9999;

// One finished attempt at the multiplier used.
struct Intento {
  std::int64_t inicio;  // start day
  std::int8_t cod;
  std::int64_t dias;    // duration in days
};

// The figures of every multiplier that has them (step 2 of the detail).
struct Curva {
  std::vector<EstadisticaExamen> cifras;
  Json json() const {
    Json c = Json::array();
    for (const EstadisticaExamen& e : cifras) {
      Json x = Json::object();
      x["m"] = e.multiplicador;
      const Json j = e.json();
      for (const char* k : {"aprueba", "diaria", "maxima", "tiempo", "dias_mediana", "coste_por_aprobada"}) x[k] = j[k];
      c.push_back(std::move(x));
    }
    return c;
  }
};

double por_ciento(std::int64_t parte, std::int64_t total) {
  return comun::py_round(static_cast<double>(parte * 100) / static_cast<double>(total), 1);
}

// Outcome shares and days to pass of the finished attempts, into `d`; the
// cost per passed account (none without a pass).
std::optional<std::int64_t> totales(Json& d, const std::vector<Intento>& intentos, double precio) {
  const auto A = static_cast<std::int64_t>(intentos.size());
  std::array<std::int64_t, 4> veces{};
  std::vector<std::int64_t> pasan;
  for (const Intento& x : intentos) {
    ++veces.at(static_cast<size_t>(x.cod));
    if (x.cod == APRUEBA) pasan.push_back(x.dias);
  }
  d["intentos"] = A;
  d["aprueba"] = A ? Json(por_ciento(veces[0], A)) : Json();
  Json motivos = Json::object();
  if (A)
    for (size_t c = 0; c < NOMBRES.size(); ++c) motivos[std::string(NOMBRES[c])] = por_ciento(veces[c], A);
  d["motivos"] = std::move(motivos);

  Json histograma = Json::array();
  if (!pasan.empty()) {
    const std::vector<std::int64_t> bordes =
        interno::bordes_histograma(*std::max_element(pasan.begin(), pasan.end()));
    const std::vector<std::int64_t> cuenta = interno::histograma(pasan, bordes);
    for (size_t j = 0; j < cuenta.size(); ++j)
      histograma.push_back(Json{{"desde", bordes[j]}, {"hasta", bordes[j + 1]}, {"n", cuenta[j]}});
  }
  d["dias"] = interno::dias_para_aprobar(pasan);
  d["histograma"] = std::move(histograma);
  if (!veces[0]) return std::nullopt;
  return comun::a_int64(std::nearbyint(precio / (static_cast<double>(veces[0]) / static_cast<double>(A))));
}

// Finished attempts and passes by the month of their start day, in calendar order.
Json meses(const std::vector<Intento>& intentos, const Diario& serie) {
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> por_mes;
  for (const Intento& x : intentos) {
    auto& [n, pasan] = por_mes[interno::fecha(serie.dias[static_cast<size_t>(x.inicio)]).substr(0, 7)];
    ++n;
    pasan += x.cod == APRUEBA;
  }
  Json r = Json::array();
  for (const auto& [mes, np] : por_mes)
    r.push_back(Json{{"mes", mes}, {"intentos", np.first}, {"aprueba", por_ciento(np.second, np.first)}});
  return r;
}

// One example attempt from day s, replayed phase by phase on the money series
// `v` (the working series `d` x m x capital): its result and loss floor day by
// day, in percent, and where each later phase begins.
Json camino(const Intento& x, const Plantilla& p, std::span<const double> d, std::span<const double> v, double m,
            const Diario& serie) {
  const Firma& r = p.reglas;
  const double pm = r.perdida_max / 100;
  const bool arrastre = r.arrastre && *r.arrastre == "cierre";
  Json curva = Json::array(), suelo = Json::array();
  std::vector<std::int64_t> marcas;
  std::int64_t j = x.inicio;
  for (double objetivo : r.fases) {
    const FinFase f = _fase(v, j, p.capital, objetivo, r);
    const std::int64_t fin = std::min<std::int64_t>(f.dia, static_cast<std::int64_t>(d.size()));
    double acum = 0, pico = 0, piso = -pm;
    for (std::int64_t t = j; t < fin; ++t) {
      acum += d[static_cast<size_t>(t)] * m;
      curva.push_back(comun::py_round(acum * 100, 2));
      suelo.push_back(comun::py_round(piso * 100, 2));
      // The floor of the next day: it rises only after a new closing high.
      if (arrastre) {
        pico = std::max(pico, acum);
        double bruto = std::max(-pm, pico - pm);
        if (r.bloqueo) bruto = std::max(-pm, std::min(bruto, *r.bloqueo / 100));
        piso = bruto;
      }
    }
    j = f.dia;
    if (f.cod != APRUEBA) break;
    marcas.push_back(static_cast<std::int64_t>(curva.size()));
  }
  if (marcas.size() == r.fases.size()) marcas.pop_back();
  Json c = Json::object();
  c["inicio"] = interno::fecha(serie.dias[static_cast<size_t>(x.inicio)]);
  c["resultado"] = NOMBRES.at(static_cast<size_t>(x.cod));
  c["dias"] = x.dias;
  c["curva"] = std::move(curva);
  c["suelo"] = std::move(suelo);
  c["fases"] = marcas;
  return c;
}

}  // namespace

std::optional<Json> detalle(std::span<const motor::Operacion> ops, std::int64_t desde, std::int64_t hasta,
                            const Json& regla, bool circular, const Json& multiplicador, std::int64_t ejemplos) {
  // 1-2. The daily series and the figures of every multiplier.
  const std::optional<Diario> serie = diario(ops, desde, hasta);
  if (!serie) return std::nullopt;
  const Lote lote = examen_lote(serie->valores, Json::array({regla}), MULTIPLICADORES, circular);
  Curva curva;
  for (const EntradaLote& e : lote.entradas)
    if (e.estadistica) curva.cifras.push_back(*e.estadistica);
  if (curva.cifras.empty()) return Json{{"sin_datos", true}};

  // 3-4. The best multiplier, and the one used: the one asked for when it is listed.
  const double mejor = curva.cifras[interno::mejor_entrada(curva.cifras)].multiplicador;
  const bool listado = comun::es_numero(multiplicador) &&
                       std::find(MULTIPLICADORES.begin(), MULTIPLICADORES.end(),
                                 comun::a_double(multiplicador)) != MULTIPLICADORES.end();
  const double m = listado ? comun::a_double(multiplicador) : mejor;

  // 5-6. Every attempt that starts on a real day, at the multiplier used.
  const Plantilla p = Plantilla::leer(regla);
  const size_t n = serie->valores.size();
  const std::vector<double> d = circular ? en_bucle(serie->valores, p.reglas.fases.size()) : serie->valores;
  const Base B(d);
  std::vector<std::int64_t> inicios(n);
  std::iota(inicios.begin(), inicios.end(), std::int64_t{0});
  const Cadena c = _cadena(B, B.N, inicios, p.reglas, m);
  std::vector<Intento> intentos;
  for (size_t s = 0; s < n; ++s)
    if (c.cod[s] != SIN_TERMINAR) intentos.push_back({inicios[s], c.cod[s], c.d[s] - inicios[s]});

  // 7-10. Totals, days to pass and months.
  Json r = Json::object();
  r["regla"] = regla;
  r["multiplicador"] = listado ? multiplicador : Json(mejor);
  r["mejor"] = mejor;
  r["curva"] = curva.json();
  const std::optional<std::int64_t> coste = totales(r, intentos, p.precio);
  r["meses"] = meses(intentos, *serie);

  // 11-12. Examples evenly spread over the finished attempts, replayed day by day.
  Json caminos = Json::array();
  if (!intentos.empty()) {
    const auto L = static_cast<std::int64_t>(intentos.size());
    std::vector<double> v(d.size());
    for (size_t i = 0; i < d.size(); ++i) v[i] = d[i] * m * p.capital;
    for (double x : interno::linspace(0, static_cast<double>(L - 1), std::min(ejemplos, L)))
      caminos.push_back(camino(intentos[static_cast<size_t>(x)], p, d, v, m, *serie));
  }
  r["caminos"] = std::move(caminos);

  // 13. The template's rules and the days of the real series.
  r["objetivos"] = p.reglas.fases;
  r["perdida_max"] = regla.at("perdida_max");
  r["coste"] = coste ? Json(*coste) : Json();
  r["desde"] = interno::fecha(serie->dias.front());
  r["hasta"] = interno::fecha(serie->dias.back());
  return r;
}

}  // namespace fondeo
