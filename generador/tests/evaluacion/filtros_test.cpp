// Genome filters: the catalogue's rules, the New York clock, the candles of a
// higher timeframe and what each base bar sees of them.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "generador/genoma/catalogo.hpp"
#include "generador/evaluacion/labgen.hpp"
#include "generador/evaluacion/filtros.hpp"
#include "generador/evaluacion/superior.hpp"
#include "generador/tests/datos_prueba.hpp"
#include "motor/ta.hpp"

using generador::Json;
using generador::LabGen;
using motor::Mascara;
using pruebas::HORA;
using prueba::NaN;
using pruebas::utc;

namespace {

// A random walk with a random volume around `volumen`.
motor::TablaPtr paseo(int n, unsigned semilla, std::int64_t desde = utc(2024, 1, 2), std::int64_t paso = HORA,
                      double volumen = 1000) {
  return pruebas::paseo(n, semilla, desde, paso, volumen, true);
}

motor::DatosPtr datos(motor::TablaPtr t) { return std::make_shared<const motor::Datos>(std::move(t)); }

// The first n rows of a table.
motor::TablaPtr primeras(const motor::Tabla& t, std::size_t n) {
  auto r = std::make_shared<motor::Tabla>();
  r->con_volumen = t.con_volumen;
  r->t.assign(t.t.begin(), t.t.begin() + n);
  r->open.assign(t.open.begin(), t.open.begin() + n);
  r->high.assign(t.high.begin(), t.high.begin() + n);
  r->low.assign(t.low.begin(), t.low.begin() + n);
  r->close.assign(t.close.begin(), t.close.begin() + n);
  if (t.con_volumen) r->volume.assign(t.volume.begin(), t.volume.begin() + n);
  return r;
}

LabGen& lab() {
  static LabGen l(motor::Mercados{}, nullptr);
  return l;
}

Mascara filtro(const motor::Datos& D, Json f) { return lab().filtro(D, f); }

Mascara negada(Mascara m) {
  for (auto& x : m) x = !x;
  return m;
}

// One filter map per key of the catalogue, with parameters where it has them.
std::vector<Json> un_filtro_por_clave() {
  std::vector<Json> r;
  for (const auto& k : generador::FILTROS) {
    Json f = {{"t", k.clave}};
    const std::string_view t = k.clave;
    if (t == "tendencia" || t == "media_sube" || t == "zona_fib") f["n"] = 20;
    if (t == "pendiente_f" || t == "roc" || t == "rsi_zona" || t == "estoc_zona" || t == "cci_zona") f["n"] = 9;
    if (t == "cerca_maximo") f.update({{"n", 20}, {"pct", 1.5}});
    if (t == "racha") f["n"] = 2;
    if (t == "rsi_zona" || t == "estoc_zona" || t == "mfi_zona") f["lim"] = 55;
    if (t == "cci_zona") f["lim"] = 0;
    if (t == "adx") f["lim"] = 20;
    if (t == "volumen_alto") f["k"] = 1.2;
    if (t == "hora") f.update({{"desde", 0}, {"hasta", 4}});
    if (t == "dia") f["dias"] = {0, 2, 4};
    if (t == "mes") f["meses"] = {1, 3};
    r.push_back(f);
  }
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// The rules.

TEST(Filtros, CadaClaveDelCatalogoTieneSuRegla) {
  for (const auto& k : generador::FILTROS) EXPECT_NE(generador::regla_filtro(k.clave), nullptr) << k.clave;
}

TEST(Filtros, SentidoNegadoYCalentamiento) {
  auto D = datos(paseo(400, 7));
  // "tendencia" 50: the EMA has no value on the first 49 bars, which fail the
  // first sense and pass the negated one.
  const Mascara si = filtro(*D, {{"t", "tendencia"}, {"n", 50}});
  const Mascara no = filtro(*D, {{"t", "tendencia"}, {"n", 50}, {"sobre", false}});
  for (int i = 0; i < 49; ++i) ASSERT_TRUE(!si[i] && no[i]) << i;
  EXPECT_EQ(no, negada(si));
  // `sobre` is read by truth: null and 0 select the second sense.
  EXPECT_EQ(filtro(*D, {{"t", "tendencia"}, {"n", 50}, {"sobre", nullptr}}), no);
  EXPECT_EQ(filtro(*D, {{"t", "tendencia"}, {"n", 50}, {"sobre", 0}}), no);
  EXPECT_EQ(filtro(*D, {{"t", "tendencia"}, {"n", 50}, {"sobre", 1}}), si);

  // Every one-condition row: the second sense is the negation of the first.
  for (const char* t : {"media_sube", "di_dir", "macd_signo", "pendiente_f", "roc", "volatilidad", "atr_sube",
                        "bb_ancho", "vela_grande", "vela_previa", "obv_tendencia"}) {
    Json f = {{"t", t}, {"n", 12}};
    const Mascara a = filtro(*D, f);
    f["sobre"] = false;
    EXPECT_EQ(filtro(*D, f), negada(a)) << t;
  }
  // Two-condition rows fail both senses while an indicator has no value:
  // "medias_alineadas" wherever the 200-bar EMA is missing.
  const Mascara sube = filtro(*D, {{"t", "medias_alineadas"}});
  const Mascara baja = filtro(*D, {{"t", "medias_alineadas"}, {"sobre", false}});
  for (int i = 0; i < 199; ++i) ASSERT_TRUE(!sube[i] && !baja[i]) << i;
  auto e20 = motor::ta::EMA(D->c, 20), e50 = motor::ta::EMA(D->c, 50), e200 = motor::ta::EMA(D->c, 200);
  int bajando = 0;
  for (int i = 199; i < D->n; ++i) {
    ASSERT_EQ(bool(baja[i]), e20[i] < e50[i] && e50[i] < e200[i]) << i;
    ASSERT_EQ(bool(sube[i]), e20[i] > e50[i] && e50[i] > e200[i]) << i;
    bajando += baja[i];
  }
  EXPECT_GT(bajando + std::count(sube.begin(), sube.end(), 1), 0);
}

// The indicators behind the filters are kept on the data object: a filter
// run after others of its kind with other periods, levels or senses gives the
// mask it gives on a fresh data object.
TEST(Filtros, IndicadoresGuardadosNoSeMezclan) {
  const auto t = paseo(400, 11);
  const auto D = datos(t);
  std::vector<Json> fs;
  for (Json f : un_filtro_por_clave())
    for (const Json& n : {Json(9), Json(20), Json(50)})
      for (const Json& sobre : {Json(true), Json(false)}) {
        if (f.contains("n") && f["t"] != "racha") f["n"] = n;
        if (f.contains("lim")) f["lim"] = f["t"] == "cci_zona" ? Json(n.get<int>() - 20) : Json(n.get<int>() + 20);
        f["sobre"] = sobre;
        fs.push_back(f);
      }
  for (const Json& f : fs) ASSERT_EQ(filtro(*D, f), filtro(*datos(t), f)) << f.dump();
}

TEST(Filtros, DosCondicionesSobreIndicadoresDelLab) {
  auto D = datos(paseo(300, 9));
  auto ambos = [&](Json f) {
    const Mascara a = filtro(*D, f);
    f["sobre"] = false;
    return std::make_pair(a, filtro(*D, f));
  };
  // "nube": with both spans missing the bar fails both senses; with one
  // missing, the other one decides.
  const auto k = LabGen::ichimoku(*D);
  const auto [arriba, abajo] = ambos({{"t", "nube"}});
  int solo_a = 0;
  for (int i = 0; i < D->n; ++i) {
    const double a = k->span_a[i], b = k->span_b[i];
    if (std::isnan(a) && std::isnan(b)) {
      ASSERT_TRUE(!arriba[i] && !abajo[i]) << i;
    } else if (std::isnan(b)) {
      ++solo_a;
      ASSERT_EQ(bool(arriba[i]), D->c[i] > a) << i;
      ASSERT_EQ(bool(abajo[i]), D->c[i] < a) << i;
    }
  }
  EXPECT_GT(solo_a, 0);
  // "supertrend_dir": bars whose direction is not known yet fail both senses.
  const auto d = LabGen::supertrend(*D, 10, 3.0);
  const auto [sube, baja] = ambos({{"t", "supertrend_dir"}});
  for (int i = 0; i < D->n; ++i) {
    ASSERT_EQ(bool(sube[i]), (*d)[i] > 0) << i;
    ASSERT_EQ(bool(baja[i]), (*d)[i] < 0) << i;
  }
  // "sobre_pivote": the first New York day has no previous day. The bars
  // start on Tuesday 00:00 UTC, Monday evening in New York.
  const auto [sobre, bajo] = ambos({{"t", "sobre_pivote"}});
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(!sobre[i] && !bajo[i]) << i;
  EXPECT_GT(std::count(sobre.begin() + 5, sobre.end(), 1) + std::count(bajo.begin() + 5, bajo.end(), 1), 250);
}

TEST(Filtros, MedianaMovil) {
  const std::vector<double> x{4, 1, 3, 2, NaN, 5, 6, 7, 8, 0};
  const auto m = generador::mediana_movil(x, 4);
  const std::vector<double> espera{NaN, NaN, NaN, 2.5, NaN, NaN, NaN, NaN, 6.5, 6.5};
  for (std::size_t i = 0; i < x.size(); ++i)
    if (std::isnan(espera[i]))
      EXPECT_TRUE(std::isnan(m[i])) << i;
    else
      EXPECT_EQ(m[i], espera[i]) << i;
  EXPECT_EQ(generador::mediana_movil(std::vector<double>{3, 1, 2}, 3)[2], 2.0);
  for (double v : generador::mediana_movil(x, 11)) EXPECT_TRUE(std::isnan(v));
  EXPECT_THROW(generador::mediana_movil(x, 0), comun::ErrorPy);
}

TEST(Filtros, Racha) {
  // Closes below the open at bar 4 and above it at bars 5 to 8.
  prueba::Columnas k;
  k.o = {1, 1, 1, 1, 2, 1, 1, 1, 1, 2};
  k.c = {2, 2, 2, 2, 1, 2, 2, 2, 2, 1};
  auto D = prueba::datos(k);
  const Mascara tres = filtro(*D, {{"t", "racha"}, {"n", 3}});
  EXPECT_EQ(tres, (Mascara{0, 0, 1, 1, 0, 0, 0, 1, 1, 0}));
  EXPECT_EQ(filtro(*D, {{"t", "racha"}, {"n", 1}, {"sobre", false}}), (Mascara{0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
  EXPECT_EQ(filtro(*D, {{"t", "racha"}, {"n", 2}, {"sobre", false}}), Mascara(10, 0));
}

TEST(Filtros, NivelesDeLasUltimasVelas) {
  // Over the last 2 bars: highest high 200 and lowest low 100 at bars 1 to 4.
  prueba::Columnas k;
  k.h = {200, 200, 120, 200, 150};
  k.l = {100, 100, 100, 130, 100};
  k.c = {100, 100, 150, 140, 99.99};
  auto D = prueba::datos(k);
  // "cerca_maximo" 50 %: a close of exactly 200 * 0.5 passes; with the second
  // sense, up to 100 * 1.5.
  EXPECT_EQ(filtro(*D, {{"t", "cerca_maximo"}, {"n", 2}, {"pct", 50}}), (Mascara{0, 1, 1, 1, 0}));
  EXPECT_EQ(filtro(*D, {{"t", "cerca_maximo"}, {"n", 2}, {"pct", 50}, {"sobre", false}}), (Mascara{0, 1, 1, 1, 1}));
  // "zona_fib": between 138.2 and 161.8 of the range 100 to 200; no sense.
  for (Json sobre : {Json(true), Json(false)})
    EXPECT_EQ(filtro(*D, {{"t", "zona_fib"}, {"n", 2}, {"sobre", sobre}}), (Mascara{0, 0, 1, 1, 0}));
}

TEST(Filtros, SinVolumen) {
  auto D = datos(paseo(300, 3, utc(2024, 1, 2), HORA, 0.0));
  const Mascara nada(300, 0), todo(300, 1);
  EXPECT_EQ(filtro(*D, {{"t", "volumen_alto"}, {"k", 1.5}}), nada);
  EXPECT_EQ(filtro(*D, {{"t", "volumen_alto"}, {"k", 1.5}, {"sobre", false}}), nada);
  EXPECT_EQ(filtro(*D, {{"t", "obv_tendencia"}}), nada);
  EXPECT_EQ(filtro(*D, {{"t", "obv_tendencia"}, {"sobre", false}}), todo);
}

TEST(Filtros, HoraDiaYMesEnNuevaYork) {
  // Winter (UTC-5) and summer (UTC-4) stamps.
  auto D = prueba::en_horas({
      utc(2024, 1, 15, 14, 30),  // 0  Monday 09:30 winter: session hour 0
      utc(2024, 1, 15, 15, 29),  // 1  10:29: hour 0
      utc(2024, 1, 15, 15, 30),  // 2  10:30: hour 1
      utc(2024, 1, 15, 14, 0),   // 3  09:00: hour -1
      utc(2024, 7, 16, 13, 30),  // 4  Tuesday 09:30 summer: hour 0
      utc(2024, 7, 16, 14, 29),  // 5  10:29: hour 0
      utc(2024, 7, 16, 14, 30),  // 6  10:30: hour 1
      utc(2024, 1, 20, 1, 0),    // 7  Saturday 01:00 UTC: Friday 20:00 in New York
      utc(2024, 1, 16, 0, 0),    // 8  Tuesday 00:00 UTC: Monday 19:00, hour 9
      utc(2024, 7, 16, 0, 0),    // 9  Tuesday 00:00 UTC: Monday 20:00, hour 10
      utc(2024, 3, 1, 3, 0),     // 10 Friday 1 March 03:00 UTC: Thursday 29 February
      utc(2024, 1, 17, 16, 0),   // 11 Wednesday
  });
  EXPECT_EQ(filtro(*D, {{"t", "hora"}, {"desde", 0}, {"hasta", 1}}), (Mascara{1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(filtro(*D, {{"t", "hora"}, {"desde", -1}, {"hasta", 0}}), (Mascara{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(filtro(*D, {{"t", "hora"}, {"desde", 9}, {"hasta", 10}}), (Mascara{0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(filtro(*D, {{"t", "hora"}, {"desde", 10}, {"hasta", 11}}), (Mascara{0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0}));
  EXPECT_EQ(filtro(*D, {{"t", "dia"}, {"dias", {0, 4}}}), (Mascara{1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0}));
  // A list entry counts by its value; text matches nothing.
  EXPECT_EQ(filtro(*D, {{"t", "dia"}, {"dias", {2.0, "3"}}}), (Mascara{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(filtro(*D, {{"t", "mes"}, {"meses", {2, 7}}}), (Mascara{0, 0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 0}));

  // These rows read no sense.
  for (Json f : {Json{{"t", "hora"}, {"desde", 0}, {"hasta", 1}}, Json{{"t", "dia"}, {"dias", {0, 4}}},
                 Json{{"t", "mes"}, {"meses", {2, 7}}}}) {
    const Mascara a = filtro(*D, f);
    f["sobre"] = false;
    EXPECT_EQ(filtro(*D, f), a) << f.dump();
  }
}

TEST(Filtros, RelojDeNuevaYorkHasta2149) {
  // The candle reader takes times up to 2149: the clock holds over all of
  // them (the zone's last period, from 2037 on, ends past what nanoseconds hold).
  auto D = prueba::en_horas({
      utc(2037, 12, 1, 14, 30),  // 09:30: session hour 0
      utc(2040, 1, 17, 14, 30),  // 09:30
      utc(2100, 1, 15, 15, 30),  // 10:30: hour 1
      utc(2149, 1, 15, 14, 30),  // 09:30
      utc(2149, 12, 31, 14, 30),
  });
  EXPECT_EQ(filtro(*D, {{"t", "hora"}, {"desde", 0}, {"hasta", 1}}), (Mascara{1, 1, 0, 1, 1}));
  EXPECT_EQ(filtro(*D, {{"t", "mes"}, {"meses", {12}}}), (Mascara{1, 0, 0, 0, 1}));
}

TEST(Filtros, ClavesFueraDelCatalogoYCamposQueFaltan) {
  auto D = prueba::en_horas({utc(2024, 1, 15, 14, 30), utc(2024, 1, 15, 16, 30)});
  // A key outside the catalogue is a session-hour window.
  EXPECT_EQ(filtro(*D, {{"t", "xyz"}, {"desde", 0}, {"hasta", 1}}), (Mascara{1, 0}));
  EXPECT_EQ(filtro(*D, {{"t", 7}, {"desde", 2}, {"hasta", 3}}), (Mascara{0, 1}));
  auto error = [&](Json f) {
    try {
      filtro(*D, f);
    } catch (const std::exception& e) {
      return comun::texto_error(e);
    }
    return std::string("sin error");
  };
  EXPECT_EQ(error({{"t", "xyz"}}), "KeyError: 'desde'");
  EXPECT_EQ(error({{"t", "rsi_zona"}, {"n", 14}}), "KeyError: 'lim'");
  EXPECT_EQ(error({{"n", 14}}), "KeyError: 't'");
  EXPECT_EQ(error({{"t", "dia"}, {"dias", 3}}).rfind("TypeError", 0), 0u);
}

// ---------------------------------------------------------------------------
// Higher timeframes.

namespace {

// For each base bar, the start of the higher candle it sees (-1 for none).
std::vector<std::int64_t> vistas(const motor::Datos& D, std::string_view tf) {
  const auto s = generador::superior(D, tf);
  const std::int64_t paso = generador::paso_base(D.ts);
  std::vector<std::int64_t> r(static_cast<std::size_t>(D.n), -1);
  for (std::size_t j = 0; j < s->cierres.size(); ++j) {
    Mascara m(s->cierres.size(), 0);
    m[j] = 1;
    const Mascara v = generador::mapear(D.ts, paso, s->cierres, m);
    for (std::size_t i = 0; i < v.size(); ++i)
      if (v[i]) r[i] = s->datos->ts[j];
  }
  return r;
}

}  // namespace

TEST(Superior, CuatroHorasVistasDesdeVelasDeUnaHora) {
  auto D = datos(paseo(48, 1, utc(2024, 1, 2)));
  const auto s = generador::superior(*D, "4h");
  ASSERT_EQ(s->datos->n, 12);
  EXPECT_EQ(s->cierres[0], utc(2024, 1, 2, 4));
  // Candle 1 (04:00 to 08:00) from bars 4 to 7.
  EXPECT_EQ(s->datos->o[1], D->o[4]);
  EXPECT_EQ(s->datos->c[1], D->c[7]);
  EXPECT_EQ(s->datos->h[1], *std::max_element(D->h.begin() + 4, D->h.begin() + 8));
  EXPECT_EQ(s->datos->l[1], *std::min_element(D->l.begin() + 4, D->l.begin() + 8));

  const auto v = vistas(*D, "4h");
  const struct {
    int barra;
    std::int64_t vista;
  } casos[] = {
      {0, -1}, {2, -1}, {3, utc(2024, 1, 2, 0)},                                   // nothing closed before 04:00
      {24, utc(2024, 1, 2, 20)}, {26, utc(2024, 1, 2, 20)}, {27, utc(2024, 1, 3, 0)},  // 00:00, 02:00, 03:00
      {30, utc(2024, 1, 3, 0)}, {31, utc(2024, 1, 3, 4)},                          // 06:00, 07:00
      {47, utc(2024, 1, 3, 20)},
  };
  for (const auto& c : casos) EXPECT_EQ(v[c.barra], c.vista) << "bar " << c.barra;
}

TEST(Superior, VelaDiariaVistaDesdeLaVelaQueCierraAMedianoche) {
  auto D = datos(paseo(72, 2, utc(2024, 1, 2)));
  const auto v = vistas(*D, "1d");
  for (int i = 0; i < 23; ++i) EXPECT_EQ(v[i], -1) << i;
  for (int i = 23; i < 47; ++i) EXPECT_EQ(v[i], utc(2024, 1, 2)) << i;
  EXPECT_EQ(v[47], utc(2024, 1, 3));
  EXPECT_EQ(v[71], utc(2024, 1, 4));
}

TEST(Superior, HuecoEnLasVelasBase) {
  // Hourly bars from Tuesday 00:00 with 05:00 to 11:59 missing: the 04:00
  // candle holds one bar and is seen from its nominal close (08:00), by the
  // first bar after the gap; the 08:00 candle has no bar and does not exist.
  auto t = std::make_shared<motor::Tabla>(*paseo(30, 4, utc(2024, 1, 2)));
  for (auto* col : {&t->open, &t->high, &t->low, &t->close, &t->volume}) col->erase(col->begin() + 5, col->begin() + 12);
  t->t.erase(t->t.begin() + 5, t->t.begin() + 12);
  auto D = datos(t);
  EXPECT_EQ(generador::paso_base(D->ts), HORA);
  const auto s = generador::superior(*D, "4h");
  ASSERT_EQ(s->datos->n, 7);  // 00, 04, 12, 16, 20, then 00 and 04 of the next day
  EXPECT_EQ(s->datos->ts[1], utc(2024, 1, 2, 4));
  EXPECT_EQ(s->datos->o[1], D->o[4]);
  EXPECT_EQ(s->datos->h[1], D->h[4]);
  EXPECT_EQ(s->datos->l[1], D->l[4]);
  EXPECT_EQ(s->datos->c[1], D->c[4]);
  EXPECT_EQ(s->datos->ts[2], utc(2024, 1, 2, 12));
  const auto v = vistas(*D, "4h");
  EXPECT_EQ(v[4], utc(2024, 1, 2, 0));   // 04:00, closing at 05:00
  EXPECT_EQ(v[5], utc(2024, 1, 2, 4));   // 12:00
  EXPECT_EQ(v[7], utc(2024, 1, 2, 4));   // 14:00
  EXPECT_EQ(v[8], utc(2024, 1, 2, 12));  // 15:00, closing at 16:00
}

TEST(Superior, PocasVelasBaseSinPaso) {
  // Two bars: base step 0, so a candle is seen only from a bar opening at or
  // after its close.
  auto D = prueba::en_horas({utc(2024, 1, 2, 3), utc(2024, 1, 2, 4)});
  EXPECT_EQ(generador::paso_base(D->ts), 0);
  EXPECT_EQ(vistas(*D, "4h"), (std::vector<std::int64_t>{-1, utc(2024, 1, 2)}));
  EXPECT_EQ(generador::paso_base(std::vector<std::int64_t>{0, 10, 30, 60, 70}), 15);  // median of 10, 20, 30, 10
}

TEST(Superior, FiltroSupGuardaUnaMascaraPorMapa) {
  auto D = datos(paseo(200, 5));
  LabGen& l = lab();
  const Json f = {{"t", "tendencia"}, {"n", 5}, {"tf", "4h"}, {"sobre", false}};
  const Json mismo = {{"sobre", false}, {"tf", "4h"}, {"n", 5}, {"t", "tendencia"}};
  const auto a = l.filtro_sup(*D, f);
  EXPECT_EQ(l.filtro_sup(*D, mismo).get(), a.get());
  Json otro = f;
  otro["tf"] = "3h";
  EXPECT_NE(l.filtro_sup(*D, otro).get(), a.get());
  otro = f;
  otro["sobre"] = true;
  const auto b = l.filtro_sup(*D, otro);
  EXPECT_NE(b.get(), a.get());
  // Before the first candle closes nothing is seen: false in both senses,
  // though the negated rule holds on the first candles (no EMA yet).
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(!(*a)[i] && !(*b)[i]) << i;
  EXPECT_TRUE((*a)[3] && (*a)[14]);  // candles 0 and 2, before the EMA has a value
  // What each bar sees is the rule on the candles, mapped back.
  const auto s = generador::superior(*D, "4h");
  const Mascara m = l.filtro(*s->datos, {{"t", "tendencia"}, {"n", 5}});
  EXPECT_EQ(*b, generador::mapear(D->ts, HORA, s->cierres, m));

  EXPECT_THROW(l.filtro_sup(*D, {{"t", "tendencia"}, {"n", 5}, {"tf", "1m"}}), comun::ErrorPy);
  EXPECT_THROW(l.filtro_sup(*D, {{"t", "tendencia"}, {"n", 5}}), comun::ErrorPy);
  EXPECT_THROW(l.filtro_sup(*D, {{"t", "rsi_zona"}, {"n", 5}, {"tf", "4h"}}), comun::ErrorPy);
}

TEST(Superior, MascaraDelGenomaEsLaSenalConCadaFiltro) {
  auto D = datos(paseo(600, 6));
  LabGen& l = lab();
  const Json propio = {{"t", "rsi_zona"}, {"n", 14}, {"lim", 45}, {"sobre", true}};
  const Json en_4h = {{"t", "tendencia"}, {"n", 10}, {"sobre", true}, {"tf", "4h"}};
  const Json vacio = {{"t", "vela_grande"}, {"sobre", false}, {"tf", ""}};  // an empty "tf" is the own timeframe
  const Json x = {{"fam", "precio_media"}, {"p", {20}},   {"filtros", {propio, en_4h, vacio}},
                  {"salida", "fija"},      {"stop", 2.0}, {"tp", 2.0},
                  {"barras", 12},          {"entrada", nullptr}};
  for (int lado : {1, -1}) {
    Mascara espera = l.senal(*D, "precio_media", Json{20}, lado);
    const Mascara a = l.filtro(*D, propio), b = *l.filtro_sup(*D, en_4h), c = l.filtro(*D, vacio);
    int quedan = 0, quitadas = 0;
    for (std::size_t i = 0; i < espera.size(); ++i) {
      quitadas += espera[i] && !(a[i] && b[i] && c[i]);
      espera[i] = espera[i] && a[i] && b[i] && c[i];
      quedan += espera[i];
    }
    EXPECT_EQ(*l.mascaras({"forex", "EURUSD"}, *D, x, lado), espera) << lado;
    EXPECT_GT(quedan, 0);
    EXPECT_GT(quitadas, 0);
  }
}

// ---------------------------------------------------------------------------
// No look-ahead: a mask at bar i, computed on the first i + 1 bars, equals the
// mask computed on the whole history, for every filter on the base and the
// higher timeframes and every signal that has a rule.

TEST(SinMirarAlFuturo, FiltrosYSenales) {
  constexpr int N = 24 * 30;
  const auto tabla = paseo(N, 11, utc(2024, 2, 26));
  const auto D = datos(tabla);

  struct Caso {
    std::function<Mascara(LabGen&, const motor::Datos&)> f;
    std::string nombre;
    Mascara entera;
  };
  std::vector<Caso> casos;
  for (Json f : un_filtro_por_clave())
    for (bool s : {true, false}) {
      f["sobre"] = s;
      casos.push_back({[f](LabGen& l, const motor::Datos& d) { return l.filtro(d, f); }, f.dump(), {}});
      if (generador::sin_tf(f["t"].get<std::string>())) continue;
      for (std::string_view tf : generador::TF_SUP("1h")) {
        Json g = f;
        g["tf"] = tf;
        casos.push_back({[g](LabGen& l, const motor::Datos& d) { return *l.filtro_sup(d, g); }, g.dump(), {}});
      }
    }
  std::vector<std::string> fams;
  for (const auto& s : generador::SENALES) fams.emplace_back(s.clave);
  fams.emplace_back("patron");
  for (const auto& fam : fams) {
    if (!generador::regla_senal(fam)) continue;
    Json p = Json::array();
    if (const auto* s = generador::senal(fam))
      for (const auto& r : s->rangos()) p.push_back(static_cast<std::int64_t>((r.lo.v + r.hi.v) / 2));
    if (fam == "patron") p = {1};
    for (int lado : {1, -1})
      casos.push_back({[fam, p, lado](LabGen& l, const motor::Datos& d) { return l.senal(d, fam, p, lado); },
                       fam + " " + p.dump() + " " + std::to_string(lado), {}});
  }

  LabGen& l = lab();
  for (auto& c : casos) c.entera = c.f(l, *D);
  for (int n = 1; n <= N; ++n) {
    const auto prefijo = datos(primeras(*tabla, n));
    for (const auto& c : casos) {
      const Mascara m = c.f(l, *prefijo);
      ASSERT_EQ(m.size(), static_cast<std::size_t>(n));
      ASSERT_EQ(m[n - 1], c.entera[n - 1]) << c.nombre << " at bar " << n - 1;
    }
  }
}
