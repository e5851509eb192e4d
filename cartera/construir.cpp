// The greedy construction of a low-correlation portfolio from a request.
#include <algorithm>
#include <cmath>

#include "cartera/interno.hpp"
#include "comun/enteros.hpp"

namespace cartera {

using namespace interno;

namespace {

// Turns a request into a portfolio record in one pass: read the request, load the series, drop
// those that barely overlap the rest, lay the others out in one daily table, choose columns
// greedily and write the record. From the table on, a strategy is known by its column number,
// which indexes the single measures, the correlation matrices and the chosen list alike. That
// number differs from the position among the loaded series once one of them has been dropped. A
// strategy that fails to load or is dropped leaves a text in the error map and the build goes on
// with the rest, while a malformed request throws.
constexpr std::int32_t DIAS_MINIMOS = 120;

// A list of ids without repeats, each kept at its first place.
std::vector<std::string> lista_ids(const Json& v, const char* campo) {
  std::vector<std::string> r;
  if (!comun::py_truthy(v)) return r;
  if (!v.is_array()) throw comun::TypeError(std::string("«") + campo + "» debe ser una lista de ids");
  for (const Json& e : v) {
    if (!e.is_string()) throw comun::TypeError(std::string("«") + campo + "» debe contener ids en texto");
    const auto& id = e.get_ref<const std::string&>();
    // Without this a repeated id would be loaded twice and give two columns of the same name,
    // which the output maps, filled without a key search, would then hold twice.
    if (std::find(r.begin(), r.end(), id) == r.end()) r.push_back(id);
  }
  return r;
}

}  // namespace

Peticion interno::leer_peticion(const Json& p) {
  if (!p.is_object()) throw comun::TypeError("la petición de cartera debe ser un objeto JSON");
  // A missing field and an explicit null read the same, so either one leaves the default in place.
  auto campo = [&](const char* k) { return p.contains(k) ? p.at(k) : Json(nullptr); };
  Peticion r;
  r.ids = lista_ids(campo("ids"), "ids");
  const Json n = campo("max_n");
  // Held between 2 and 10 whatever the number: 1e300 is 10, not an error.
  r.max_n = !comun::py_truthy(n) ? 4
            : n.is_number_float() ? comun::a_int64_acotado(n.get<double>(), 2, 10).value_or(4)
                                  : std::clamp<std::int64_t>(comun::py_int(n), 2, 10);
  const Json c = campo("max_corr");
  // Text and numbers are both accepted. The limit is not clamped; at 1 or above it excludes
  // nothing, since a strategy is left out only when its correlation is greater than the limit.
  if (c.is_string()) {
    r.max_corr = comun::py_float(c.get_ref<const std::string&>());
  } else if (!c.is_null()) {
    r.max_corr = comun::a_double(c);
  }
  const Json o = campo("objetivo");
  // An objective that is not in the list is ignored without an error and the default stays.
  for (const auto& obj : OBJETIVOS)
    if (o.is_string() && o.get_ref<const std::string&>() == obj.clave) r.objetivo = obj.clave;
  const Json w = campo("pesos");
  // Any text is kept and later reported, but only "volatilidad" changes how the weights are
  // computed.
  if (comun::py_truthy(w)) r.modo = w.is_string() ? w.get<std::string>() : comun::py_str(w);
  r.obligatorias = lista_ids(campo("obligatorias"), "obligatorias");
  return r;
}

namespace {

// Appends a key known to be new, without the search that operator[] makes
// (the correlation maps of a large build hold hundreds of thousands of values).
void anadir(Json& objeto, const std::string& clave, Json v) {
  // A key already present would be stored a second time, so the caller must guarantee that it is
  // new. Column names meet this because the ids were stripped of repeats when the request was
  // read.
  objeto.get_ref<Json::object_t&>().emplace_back(clave, std::move(v));
}

struct Cargada {
  std::string id;
  SerieDiaria serie;
};

// The later steps take the first and last day as the ends of the series and read both vectors with
// one index, so an empty, uneven or unordered series must stop here. Days 10, 12, 12 are rejected,
// as a repeat counts as disorder.
void comprobar_serie(const SerieDiaria& s) {
  if (s.dias.empty() || s.dias.size() != s.valores.size())
    throw comun::ValueError("la serie diaria está vacía o incompleta");
  for (std::size_t i = 1; i < s.dias.size(); ++i)
    if (s.dias[i] <= s.dias[i - 1]) throw comun::ValueError("las fechas de la serie diaria no van en orden");
}

// Loads every id; a failure of one load becomes that id's error.
std::vector<Cargada> cargar_series(const Peticion& p, const Cargador& cargar, Json& errores, Json& cortes) {
  std::vector<Cargada> r;
  for (const auto& id : p.ids) {
    // The check runs inside the try, so a malformed series costs only its own strategy, just like
    // a failed load.
    try {
      auto [serie, corte] = cargar(id);
      comprobar_serie(serie);
      r.push_back({id, std::move(serie)});
      cortes[id] = corte;
    } catch (const std::exception& e) {
      errores[id] = comun::cortar(comun::texto_error(e), 160);
    } catch (...) {
      errores[id] = "Error: fallo desconocido al cargar la serie";
    }
  }
  return r;
}

std::string tramo(const SerieDiaria& s) {
  return texto_fecha(s.dias.front()) + " → " + texto_fecha(s.dias.back());
}

// Common period of the series marked in `activa`, leaving out `sin` (or none).
struct Periodo {
  std::int32_t ini, fin;
  // The distance between the two ends, one less than the dates they span: 100 to 220 gives 120 but
  // covers 121 dates. It counts calendar days, not table rows, and is negative when the series do
  // not overlap.
  std::int32_t dias() const { return fin - ini; }
};
Periodo comun_de(const std::vector<Cargada>& s, const std::vector<bool>& activa, std::size_t sin = SIZE_MAX) {
  // The extremes give way to the first series considered. At least one must be left after `sin`,
  // or dias() would overflow; the callers keep to this by leaving one out only when more than two
  // are active.
  Periodo p{INT32_MIN, INT32_MAX};
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!activa[i] || i == sin) continue;
    p.ini = std::max(p.ini, s[i].serie.dias.front());
    p.fin = std::min(p.fin, s[i].serie.dias.back());
  }
  return p;
}

// While more than two strategies are left and they share under 120 days,
// drops the one whose absence lengthens the overlap most (the first on a tie),
// as long as dropping it lengthens the overlap at all.
void regla_solape(const std::vector<Cargada>& s, std::vector<bool>& activa, Json& errores) {
  // Each round drops one strategy or returns, so the loop ends. With A and B on days 0 to 1000 and
  // C on 950 to 2000, the overlap is 50; leaving out C makes it 1000, so C goes. With a D like C,
  // no single removal helps, and the set is returned still short for construir to refuse.
  for (;;) {
    const auto n = static_cast<std::size_t>(std::count(activa.begin(), activa.end(), true));
    const std::int32_t todos = comun_de(s, activa).dias();
    if (n <= 2 || todos >= DIAS_MINIMOS) return;
    std::size_t q = SIZE_MAX;
    std::int32_t mejor = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (!activa[i]) continue;
      const std::int32_t d = comun_de(s, activa, i).dias();
      // The first candidate is taken whatever its value, because the overlap may be negative;
      // after it, only a strictly longer one wins.
      if (q == SIZE_MAX || d > mejor) q = i, mejor = d;
    }
    if (mejor <= todos) return;
    // The strategy loaded well, but it is reported among the errors so the user can see why it is
    // absent.
    errores[s[q].id] = "su histórico (" + tramo(s[q].serie) + ") apenas coincide con el de las demás";
    activa[q] = false;
  }
}

Json rechazo_solape(const std::vector<Cargada>& s, Json errores) {
  std::string t =
      "Estas estrategias no tienen al menos 120 días de histórico en común (sin contar la reserva), "
      "así que no se pueden combinar: ";
  // Lists each loaded series, including those already dropped for their poor overlap, so the user
  // can compare all the periods.
  for (std::size_t i = 0; i < s.size(); ++i) t += (i ? " · " : "") + s[i].id + " " + tramo(s[i].serie);
  t += ". Elige estrategias con históricos que coincidan en el tiempo.";
  Json r = Json::object();
  r["ok"] = false;
  r["errores"] = std::move(errores);
  r["texto"] = t;
  return r;
}

// The daily table over the common period: every date of any series in it,
// 0.0 where a series has no value.
Tabla tabla_diaria(const std::vector<Cargada>& s, const std::vector<bool>& activa, Periodo p) {
  Tabla t;
  // One slot for each calendar date, both ends included: -1 means no series has that date, 0 marks
  // it as present, and the next pass turns the marks into row numbers. With dates 100 and 103 the
  // slots go from 0, -1, -1, 0 to 0, -1, -1, 1.
  std::vector<std::int32_t> fila(static_cast<std::size_t>(p.dias()) + 1, -1);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!activa[i]) continue;
    t.columnas.push_back(s[i].id);
    for (std::int32_t d : s[i].serie.dias)
      if (d >= p.ini && d <= p.fin) fila[static_cast<std::size_t>(d - p.ini)] = 0;
  }
  // Walking the slots in date order gives ascending rows without a sort. Both ends of the period
  // are dates of some active series, so the table has rows and starts and ends exactly there.
  for (std::size_t o = 0; o < fila.size(); ++o) {
    if (fila[o] < 0) continue;
    fila[o] = static_cast<std::int32_t>(t.dias.size());
    t.dias.push_back(p.ini + static_cast<std::int32_t>(o));
  }
  const std::size_t n = t.dias.size();
  t.valores.assign(t.columnas.size() * n, 0.0);
  // Counts active series only, in the same order in which their names were added, so values and
  // names stay matched after a drop.
  std::size_t c = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!activa[i]) continue;
    const auto& serie = s[i].serie;
    for (std::size_t j = 0; j < serie.dias.size(); ++j) {
      const std::int32_t d = serie.dias[j];
      if (d < p.ini || d > p.fin) continue;
      const auto i_fila = static_cast<std::size_t>(fila[static_cast<std::size_t>(d - p.ini)]);
      t.valores[c * n + i_fila] = serie.valores[j];
    }
    ++c;
  }
  return t;
}

// Measures of portfolios made of columns of the daily table.
class Evaluador {
 public:
  // The inverses are computed once for the whole table, since the search weighs many column sets.
  // The table is held by reference and must outlive this object unchanged.
  Evaluador(const Tabla& df, const Peticion& p)
      : df_(df), vol_(p.modo == "volatilidad"), objetivo_(p.objetivo), campo_(campo_de(p.objetivo)) {
    if (vol_) inv_ = inversas(df);
  }
  Combinacion combinar(const std::vector<std::size_t>& cols) const {
    Combinacion c;
    c.pesos = pesos_columnas(inv_, cols, vol_);
    suma_ponderada(df_, cols, c.pesos, c.serie);
    return c;
  }
  // Reuses the member buffers from call to call, so each call overwrites the weights and series of
  // the one before; combinar returns vectors of its own instead. The search asks only for the
  // objective's measure, the recorded steps for all of them.
  Medidas medidas_de(const std::vector<std::size_t>& cols, unsigned campos) {
    pesos_ = pesos_columnas(inv_, cols, vol_);
    suma_ponderada(df_, cols, pesos_, serie_);
    return interno::medidas_de(serie_.data(), serie_.size(), campos);
  }
  double valor_de(const std::vector<std::size_t>& cols) { return valor(medidas_de(cols, campo_), objetivo_); }

 private:
  const Tabla& df_;
  bool vol_;
  std::string objetivo_;
  unsigned campo_;
  std::vector<double> inv_, pesos_, serie_;
};

// The measures are those of the whole portfolio after the entry, not of the strategy that enters.
Json paso(const std::string& entra, const Medidas& m) {
  Json j = Json::object();
  j["entra"] = entra;
  j.update(m.json());
  return j;
}

struct Eleccion {
  std::vector<std::size_t> elegidas;
  Json pasos = Json::array();
};

// The starting set: the usable mandatory ids, or else the best single strategy.
std::vector<std::size_t> conjunto_inicial(const Tabla& df, const Peticion& p, const std::vector<double>& solas) {
  // Mandatory ids that were not requested, failed to load or were dropped have no column and are
  // passed over. Those found are all taken, without a correlation check among them and even if
  // they exceed max_n, in which case the search adds nothing.
  std::vector<std::size_t> r;
  for (const auto& id : p.obligatorias) {
    auto it = std::find(df.columnas.begin(), df.columnas.end(), id);
    if (it != df.columnas.end()) r.push_back(static_cast<std::size_t>(it - df.columnas.begin()));
  }
  if (r.empty()) r.push_back(static_cast<std::size_t>(std::max_element(solas.begin(), solas.end()) - solas.begin()));
  return r;
}

// Adds, one at a time, the strategy that raises the objective value most,
// never one whose weekly correlation with a chosen one exceeds the limit.
Eleccion elegir(const Tabla& df, const Peticion& p, const std::vector<double>& solas,
                const std::vector<double>& corr_s, Evaluador& ev) {
  const std::size_t k = df.columnas.size();
  Eleccion e;
  e.elegidas = conjunto_inicial(df, p, solas);
  std::string entra;
  for (std::size_t c : e.elegidas) entra += (entra.empty() ? "" : ", ") + df.columnas[c];
  // The whole starting set is recorded as a single step, with its names joined by commas.
  e.pasos.push_back(paso(entra, ev.medidas_de(e.elegidas, TODOS)));
  std::vector<bool> dentro(k, false);
  for (std::size_t c : e.elegidas) dentro[c] = true;
  while (e.elegidas.size() < static_cast<std::size_t>(p.max_n)) {
    const double base = ev.valor_de(e.elegidas);
    std::size_t mejor = SIZE_MAX;
    double v_mejor = 0;
    auto prueba = e.elegidas;
    // A spare last place that each candidate overwrites in turn, so the chosen list is not copied
    // for every trial.
    prueba.push_back(0);
    for (std::size_t c = 0; c < k; ++c) {
      if (dentro[c]) continue;
      // Row c of the k by k matrix, compared with each chosen column; one value above the limit is
      // enough to rule the candidate out.
      const bool correlada = std::any_of(e.elegidas.begin(), e.elegidas.end(),
                                         [&](std::size_t x) { return corr_s[c * k + x] > p.max_corr; });
      if (correlada) continue;
      prueba.back() = c;
      const double v = ev.valor_de(prueba);
      // The margin keeps rounding noise from passing for an improvement. With a base of 1.20 and
      // two candidates at 1.35, the one in the lower column wins.
      if (v > base + 1e-9 && (mejor == SIZE_MAX || v > v_mejor)) mejor = c, v_mejor = v;
    }
    // Nothing left improves the objective, so the portfolio may end with fewer than max_n
    // strategies, even with one.
    if (mejor == SIZE_MAX) break;
    e.elegidas.push_back(mejor);
    dentro[mejor] = true;
    e.pasos.push_back(paso(df.columnas[mejor], ev.medidas_de(e.elegidas, TODOS)));
  }
  return e;
}

// The cumulative result in percent of a daily series on the sampled rows.
Json curva(const double* x, std::size_t n, std::size_t paso_) {
  Json r = Json::array();
  double c = 1.0;
  for (std::size_t i = 0; i < n; ++i) {
    // Every day is compounded even though only some are stored: 0.01 and then 0.02 give 1 and 3.02
    // percent. `paso_` must be at least 1.
    c = i == 0 ? 1.0 + x[0] : c * (1.0 + x[i]);
    if (i % paso_ == 0) r.push_back(redondear((c - 1.0) * 100.0, 2));
  }
  return r;
}

Json matriz(const std::vector<std::string>& cols, const std::vector<double>& m) {
  const std::size_t k = cols.size();
  Json r = Json::object();
  r.get_ref<Json::object_t&>().reserve(k);
  for (std::size_t i = 0; i < k; ++i) {
    Json fila = Json::object();
    fila.get_ref<Json::object_t&>().reserve(k);
    for (std::size_t j = 0; j < k; ++j) anadir(fila, cols[j], m[i * k + j]);
    anadir(r, cols[i], std::move(fila));
  }
  return r;
}

std::string numero(std::optional<double> v) { return v ? comun::py_repr(*v) : "None"; }

const char* etiqueta(const std::string& objetivo) {
  for (const auto& o : OBJETIVOS)
    if (objetivo == o.clave) return o.etiqueta;
  return "";
}

// The summary sentence of a built portfolio.
std::string resumen(const Tabla& df, const Peticion& p, const Eleccion& e, const Medidas& cartera,
                    const std::vector<Medidas>& solas) {
  // The comparison is with the best of the chosen strategies, not of the whole table; on a tie the
  // one chosen first stays.
  std::size_t mejor = e.elegidas.front();
  for (std::size_t c : e.elegidas)
    if (valor(solas[c], p.objetivo) > valor(solas[mejor], p.objetivo)) mejor = c;
  const std::size_t n = e.elegidas.size();
  return std::to_string(n) + (n == 1 ? " estrategia" : " estrategias") + " · " + etiqueta(p.objetivo) +
         " de la cartera " + numero(cartera.campo(p.objetivo)) + " frente a " +
         numero(solas[mejor].campo(p.objetivo)) + " de la mejor sola (" + df.columnas[mejor] + ") · caída " +
         numero(cartera.caida) + " % · periodo común " + texto_fecha(df.dias.front()) + " → " +
         texto_fecha(df.dias.back());
}

struct Calculo {
  Tabla df;
  std::vector<double> corr_d, corr_s;
  std::vector<Medidas> solas;
  Eleccion eleccion;
  Combinacion final_;
  Medidas cartera;
};

Json registro(const Calculo& k, const Peticion& p, Periodo per, Json errores, Json cortes, double t0) {
  const Tabla& df = k.df;
  const auto& eleg = k.eleccion.elegidas;
  // Thins the curves to at least 200 points when there are that many rows: 1000 rows give a step
  // of 5 and 200 points, while 399 give a step of 1 and keep them all.
  const std::size_t n = df.filas(), paso_ = std::max<std::size_t>(1, n / 200);
  Json r = Json::object();
  r["ok"] = true;
  r["hora"] = comun::hora_local("%d/%m/%Y %H:%M");
  r["desde"] = texto_fecha(per.ini);
  r["hasta"] = texto_fecha(per.fin);
  r["dias"] = n;
  r["objetivo"] = p.objetivo;
  r["pesos_modo"] = p.modo;
  r["max_corr"] = p.max_corr;
  Json ids = Json::array(), pesos = Json::object(), curvas = Json::object(), solas = Json::object(),
       fechas = Json::array();
  for (std::size_t j = 0; j < eleg.size(); ++j) {
    ids.push_back(df.columnas[eleg[j]]);
    // Weights follow the order of choice, hence j and not the column number. Rounded to 4 decimals
    // they may not add up to exactly 1: three thirds show as 0.3333 each.
    pesos[df.columnas[eleg[j]]] = comun::py_round(k.final_.pesos[j], 4);
    curvas[df.columnas[eleg[j]]] = curva(df.columna(eleg[j]), n, paso_);
  }
  for (std::size_t c = 0; c < df.columnas.size(); ++c) anadir(solas, df.columnas[c], k.solas[c].json());
  // Must use the same step as the curves, since dates and points are matched by position.
  for (std::size_t i = 0; i < n; i += paso_) fechas.push_back(texto_fecha(df.dias[i]));
  r["elegidas"] = std::move(ids);
  r["pesos"] = std::move(pesos);
  r["cartera"] = k.cartera.json();
  r["solas"] = std::move(solas);
  r["pasos"] = k.eleccion.pasos;
  r["corr_semanal"] = matriz(df.columnas, k.corr_s);
  r["corr_diaria"] = matriz(df.columnas, k.corr_d);
  r["curva"] = curva(k.final_.serie.data(), n, paso_);
  r["curvas"] = std::move(curvas);
  r["fechas"] = std::move(fechas);
  r["errores"] = std::move(errores);
  r["cortes"] = std::move(cortes);
  r["segundos"] = comun::py_round(comun::ahora() - t0, 1);
  r["texto"] = resumen(df, p, k.eleccion, k.cartera, k.solas);
  return r;
}

}  // namespace

Json construir(const Json& peticion, const Cargador& cargar) {
  const double t0 = comun::ahora();
  // Read before anything is loaded, so a bad request throws without the cost of running the
  // loader.
  const Peticion p = leer_peticion(peticion);
  Json errores = Json::object(), cortes = Json::object();
  const std::vector<Cargada> series = cargar_series(p, cargar, errores, cortes);
  if (series.size() < 2) {
    Json r = Json::object();
    r["ok"] = false;
    r["texto"] = "Hacen falta al menos dos estrategias con datos.";
    r["errores"] = std::move(errores);
    return r;
  }
  std::vector<bool> activa(series.size(), true);
  regla_solape(series, activa, errores);
  const Periodo per = comun_de(series, activa);
  // Checked again because the dropping rule also stops when two strategies are left or when no
  // removal helps.
  if (per.dias() < DIAS_MINIMOS) return rechazo_solape(series, std::move(errores));

  Calculo k;
  k.df = tabla_diaria(series, activa, per);
  const std::size_t cols = k.df.columnas.size();
  std::size_t semanas = 0;
  // Also sets `semanas`, which the weekly correlation below needs. The weekly matrix governs the
  // choice; the daily one is only reported.
  const std::vector<double> semanal = tabla_semanal(k.df, semanas);
  k.corr_d = correlaciones(k.df.valores.data(), cols, k.df.filas());
  k.corr_s = correlaciones(semanal.data(), cols, semanas);
  std::vector<double> solas(cols);
  for (std::size_t c = 0; c < cols; ++c) {
    k.solas.push_back(medidas(k.df.columna(c), k.df.filas()));
    // A null measure becomes -1e9 here, so the best single strategy can be found by a plain
    // maximum.
    solas[c] = valor(k.solas[c], p.objetivo);
  }
  // Built only once the table is complete, because it keeps a reference to it and may derive the
  // inverses at once.
  Evaluador ev(k.df, p);
  k.eleccion = elegir(k.df, p, solas, k.corr_s, ev);
  k.final_ = ev.combinar(k.eleccion.elegidas);
  k.cartera = medidas(k.final_.serie);
  return registro(k, p, per, std::move(errores), std::move(cortes), t0);
}

}  // namespace cartera
