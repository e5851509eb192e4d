// Daily results, one phase day by day, the exam statistics and the exam for
// every start day at once.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "fondeo/fondeo.hpp"

namespace {

using comun::Json;
using fondeo::Base;
using fondeo::FinFase;
using fondeo::Firma;

constexpr std::int64_t DIA_NS = 86'400'000'000'000;

std::int64_t dia(int y, unsigned m, unsigned d) {
  using namespace std::chrono;
  return sys_days{year{y} / month{m} / day{d}}.time_since_epoch().count();
}
std::int64_t ns(int y, unsigned m, unsigned d, int h = 0, int mi = 0) {
  return dia(y, m, d) * DIA_NS + (h * 3600LL + mi * 60LL) * 1'000'000'000LL;
}
motor::Operacion op(std::int64_t salida, double neto) { return {salida - DIA_NS, salida, neto, {}, 1, 0, neto}; }

TEST(Diario, DiasHabilesMasLosDeSalida) {
  const std::vector<motor::Operacion> ops{
      op(ns(2024, 1, 6, 12), 0.01),      // Saturday: a day of its own
      op(ns(2024, 1, 2, 9), 0.01),       // two exits on one date are summed
      op(ns(2024, 1, 2, 15), -0.004),
      op(ns(2024, 1, 3, 23, 59), 0.002),  // 23:59 and 00:01 fall on two days
      op(ns(2024, 1, 4, 0, 1), 0.003),
      op(ns(2024, 1, 20, 10), -0.02),    // outside the range, after and before it
      op(ns(2023, 12, 29, 10), 0.005),
  };
  const auto d = fondeo::diario(ops, ns(2024, 1, 1, 10), ns(2024, 1, 12, 8));
  ASSERT_TRUE(d);
  const std::vector<std::int64_t> dias{dia(2023, 12, 29), dia(2024, 1, 1), dia(2024, 1, 2), dia(2024, 1, 3),
                                       dia(2024, 1, 4),   dia(2024, 1, 5), dia(2024, 1, 6), dia(2024, 1, 8),
                                       dia(2024, 1, 9),   dia(2024, 1, 10), dia(2024, 1, 11), dia(2024, 1, 12),
                                       dia(2024, 1, 20)};
  EXPECT_EQ(d->dias, dias);
  const std::vector<double> valores{0.005, 0.0, 0.01 + -0.004, 0.002, 0.003, 0.0, 0.01, 0, 0, 0, 0, 0, -0.02};
  EXPECT_EQ(d->valores, valores);

  EXPECT_FALSE(fondeo::diario({}, ns(2024, 1, 1), ns(2024, 1, 12)));
  // Before 1970 a time belongs to the day it falls on (1969-12-31, a Wednesday).
  const auto antiguo = fondeo::diario(std::vector{op(ns(1969, 12, 31, 23), 0.01)}, ns(1969, 12, 29, 5), ns(1970, 1, 1));
  ASSERT_TRUE(antiguo);
  EXPECT_EQ(antiguo->dias, (std::vector<std::int64_t>{-3, -2, -1, 0}));
  EXPECT_EQ(antiguo->valores, (std::vector<double>{0, 0, 0.01, 0}));
  // A range that ends before it starts holds only the exit days.
  const auto vacio = fondeo::diario(std::vector{op(ns(2024, 1, 6), 0.01)}, ns(2024, 2, 1), ns(2024, 1, 1));
  EXPECT_EQ(vacio->dias, (std::vector<std::int64_t>{dia(2024, 1, 6)}));
}

Firma reglas(const char* texto) { return fondeo::firma(Json::parse(texto)); }

TEST(Fase, LimitesDeUnaFaseDiaADia) {
  struct Caso {
    const char* que;
    std::vector<double> v;
    std::int64_t ini;
    double objetivo;
    const char* regla;
    FinFase fin;
  };
  const char* fija = R"({"fases": [10], "perdida_diaria": 5, "perdida_max": 10})";
  const char* arrastre = R"({"fases": [50], "perdida_max": 10, "arrastre": "cierre"})";
  const char* bloqueo0 = R"({"fases": [50], "perdida_max": 10, "arrastre": "cierre", "bloqueo": 0})";
  const std::vector<double> ceros(300, 0.0);
  const std::vector<Caso> casos{
      {"exactly the daily limit", {-5000}, 0, 10, fija, {fondeo::DIARIA, 1}},
      {"just above the daily limit", {-4999.99}, 0, 10, fija, {fondeo::SIN_TERMINAR, 1}},
      {"exactly on the floor", {-4000, -4000, -2000}, 0, 10, R"({"perdida_max": 10, "fases": []})", {fondeo::MAXIMA, 3}},
      {"target exactly met", {3000, 7000}, 0, 10, fija, {fondeo::APRUEBA, 2}},
      {"a loss before the target on one day", {20000, -5000}, 0, 10,
       R"({"perdida_diaria": 5, "perdida_max": 10, "dias_min": 2, "fases": []})", {fondeo::DIARIA, 2}},
      {"a 0.0 day is no trading day", {10000, 0.0, 1}, 0, 10, R"({"perdida_max": 10, "dias_min": 2, "fases": []})",
       {fondeo::APRUEBA, 3}},
      {"trailing raises the floor from the next day", {5000, -10000}, 0, 50, arrastre, {fondeo::MAXIMA, 2}},
      {"the same days without trailing", {5000, -10000}, 0, 50, R"({"perdida_max": 10, "fases": []})",
       {fondeo::SIN_TERMINAR, 2}},
      {"lock 0 stops the floor at the start", {20000, -15000, -5000}, 0, 50, bloqueo0, {fondeo::MAXIMA, 3}},
      {"no lock lets it rise further", {20000, -15000, -5000}, 0, 50, arrastre, {fondeo::MAXIMA, 2}},
      {"consistency 50 waits for an even profit", {8000, 3000, 0, 5000}, 0, 10,
       R"({"perdida_max": 10, "consistencia": 50, "fases": []})", {fondeo::APRUEBA, 4}},
      {"start at the end", {1, 2, 3}, 3, 10, fija, {fondeo::SIN_TERMINAR, 3}},
      {"start past the end", {1, 2, 3}, 5, 10, fija, {fondeo::SIN_TERMINAR, 5}},
      {"a daily limit of 0 fails only on a loss", {0, 0, 0, -1}, 0, 10,
       R"({"perdida_diaria": 0, "perdida_max": 10, "fases": []})", {fondeo::DIARIA, 4}},
      {"out of time", ceros, 10, 10, fija, {fondeo::TIEMPO, 270}},
      {"the series ends first", ceros, 100, 10, fija, {fondeo::SIN_TERMINAR, 300}},
  };
  for (const Caso& c : casos) EXPECT_EQ(fondeo::_fase(c.v, c.ini, 100000, c.objetivo, reglas(c.regla)), c.fin) << c.que;
}

TEST(Estadistica, PorcentajesMedianaYCoste) {
  std::vector<std::int8_t> cod;
  std::vector<std::int64_t> largos;
  const auto poner = [&](std::int8_t c, int veces) {
    for (int i = 0; i < veces; ++i) {
      cod.push_back(c);
      largos.push_back(static_cast<std::int64_t>(cod.size()));
    }
  };
  poner(fondeo::APRUEBA, 10);  // lengths 1..10: median (5 + 6) / 2 truncated
  poner(fondeo::DIARIA, 5);
  poner(fondeo::MAXIMA, 4);
  poner(fondeo::TIEMPO, 3);
  poner(fondeo::SIN_TERMINAR, 3);  // left out of every figure
  const auto e = fondeo::estadistica(2.0, 100, cod, largos);
  ASSERT_TRUE(e);
  EXPECT_EQ(comun::dumps(e->json()),
            R"({"multiplicador": 2.0, "intentos": 22, "aprueba": 45.5, "diaria": 22.7, "maxima": 18.2, )"
            R"("tiempo": 13.6, "dias_mediana": 5, "coste_por_aprobada": 220})");

  // 20 decided attempts are enough; a cost of exactly 2.5 rounds to even.
  std::vector<std::int8_t> mitad(20, fondeo::APRUEBA);
  std::fill(mitad.begin() + 10, mitad.end(), fondeo::MAXIMA);
  const std::vector<std::int64_t> unos(20, 1);
  EXPECT_EQ(fondeo::estadistica(1.0, 1.25, mitad, unos).value().coste_por_aprobada, 2);
  EXPECT_FALSE(fondeo::estadistica(1.0, 1.25, std::span(mitad).first(19), unos));
  const std::vector<std::int8_t> fallan(20, fondeo::DIARIA);
  EXPECT_EQ(comun::dumps(fondeo::estadistica(1.0, 5, fallan, unos).value().json()),
            R"({"multiplicador": 1.0, "intentos": 20, "aprueba": 0.0, "diaria": 100.0, "maxima": 0.0, )"
            R"("tiempo": 0.0, "dias_mediana": null, "coste_por_aprobada": null})");
  // A price no whole number holds (a file edited by hand) leaves the cost out.
  EXPECT_EQ(fondeo::estadistica(1.0, 1e19, mitad, unos).value().coste_por_aprobada, std::nullopt);
  // Without a price the cost of a funded account is 0.
  EXPECT_EQ(fondeo::examen(std::vector<double>(30, 0.2),
                           Json::parse(R"({"capital": 1000, "fases": [10], "perdida_max": 5})"), 1.0)
                .value()
                .coste_por_aprobada,
            0);
}

TEST(Examen, PlantillaQueNoSePuedeJugar) {
  const std::vector<std::pair<const char*, const char*>> casos{
      {R"({"fases": [10], "perdida_max": 10})", "KeyError: 'capital'"},
      {R"({"capital": 1000, "perdida_max": 10})", "KeyError: 'fases'"},
      {R"({"capital": 1000, "fases": [10]})", "KeyError: 'perdida_max'"},
      {R"({"id": "mia", "capital": 0, "fases": [10], "perdida_max": 10})",
       "ValueError: La plantilla «mia» tiene un valor no válido en «capital»."},
      {R"({"id": "mia", "capital": 1000, "fases": [10], "perdida_max": NaN})",
       "ValueError: La plantilla «mia» tiene un valor no válido en «perdida_max»."},
      {R"({"id": "mia", "capital": 1000, "fases": [10, 0], "perdida_max": 10})",
       "ValueError: La plantilla «mia» tiene un valor no válido en «fases»."},
      {R"({"capital": 1000, "fases": [], "perdida_max": 10})",
       "ValueError: La plantilla «?» tiene un valor no válido en «fases»."},
      {R"({"id": "mia", "capital": 1000, "fases": [10], "perdida_max": 10, "bloqueo": Infinity})",
       "ValueError: La plantilla «mia» tiene un valor no válido en «bloqueo»."},
      {R"({"capital": "1000", "fases": [10], "perdida_max": 10})",
       "TypeError: el campo 'capital' de la plantilla no es un número"},
  };
  for (const auto& [texto, error] : casos) {
    try {
      fondeo::examen(std::vector<double>(30, 0.01), comun::loads(texto), 1.0);
      ADD_FAILURE() << texto;
    } catch (const std::exception& e) {
      EXPECT_EQ(comun::texto_error(e), error) << texto;
    }
  }
  for (const Json& r : fondeo::PLANTILLAS()) EXPECT_NO_THROW(fondeo::Plantilla::leer(r)) << r["id"];
}

// ---------------------------------------------------------------------------
// The matrices.

TEST(Base, FilasDeLasMatrices) {
  const Base B({0.01, -0.02, 0.0, 0.03});
  const Base::Fila f = B.fila(1);
  EXPECT_EQ(f.largo, 3);
  EXPECT_EQ(std::vector<std::uint8_t>(f.valido.begin(), f.valido.begin() + 4), (std::vector<std::uint8_t>{1, 1, 1, 0}));
  EXPECT_EQ(std::vector<double>(f.P.begin(), f.P.begin() + 4), (std::vector<double>{-0.02, 0, 0.03, 0}));
  EXPECT_EQ(std::vector<double>(f.bal.begin(), f.bal.begin() + 4), (std::vector<double>{-0.02, -0.02, -0.02 + 0.03, -0.02 + 0.03}));
  EXPECT_EQ(std::vector<double>(f.pico.begin(), f.pico.begin() + 4), (std::vector<double>{0, 0, -0.02 + 0.03, -0.02 + 0.03}));
  EXPECT_EQ(std::vector<std::int64_t>(f.dias_op.begin(), f.dias_op.begin() + 4), (std::vector<std::int64_t>{1, 1, 2, 2}));
  EXPECT_EQ(std::vector<double>(f.mejor.begin(), f.mejor.begin() + 4), (std::vector<double>{0, 0, 0.03, 0.03}));
  EXPECT_EQ(f.P.size(), 260u);

  const std::vector<std::uint8_t> m{0, 1, 1, 0, 0, 0, 1, 0, 0};
  EXPECT_EQ(Base::_primero(m, 3), (std::vector<std::int64_t>{1, 4, 0}));
}

TEST(Base, CodigosYDiasDeCadaInicio) {
  const Firma fija = reglas(R"({"fases": [10], "perdida_diaria": 5, "perdida_max": 5})");
  const std::vector<double> diez{10};

  // Nothing happens: a complete window runs out of time, a short one is unfinished.
  const Base ceros(std::vector<double>(300, 0.0));
  const auto r = ceros.fase(fija, 1.0, diez).at(0);
  for (std::int64_t i : {0, 40, 41, 299}) {
    EXPECT_EQ(r.cod[static_cast<size_t>(i)], i <= 40 ? fondeo::TIEMPO : fondeo::SIN_TERMINAR) << i;
    EXPECT_EQ(r.dia[static_cast<size_t>(i)], i <= 40 ? i + 260 : 300) << i;
  }

  struct Caso {
    const char* que;
    std::vector<double> v;
    double m;
    std::int8_t cod;
    std::int64_t dia;  // of the row that starts on day 0
  };
  const std::vector<Caso> casos{
      {"an event on column 0", {-0.06, 0.2}, 1.0, fondeo::DIARIA, 1},
      {"the multiplier scales the day", {-0.03, 0.2}, 2.0, fondeo::DIARIA, 1},
      {"a daily and a maximum loss on one column", {0.0, -0.051}, 1.0, fondeo::DIARIA, 2},
      {"the maximum loss before a later target", {-0.04, -0.011, 0.3}, 1.0, fondeo::MAXIMA, 2},
      {"exactly on the floor", {-0.03, -0.02, 0.3}, 1.0, fondeo::MAXIMA, 2},
      {"exactly the daily limit", {0.01, -0.05, 0.3}, 1.0, fondeo::DIARIA, 2},
      {"exactly the target", {0.04, 0.06}, 1.0, fondeo::APRUEBA, 2},
      {"the lowest column decides", {0.1, 0.2, -0.2}, 1.0, fondeo::APRUEBA, 1},
      {"a loss and the target on one column", {0.2, -0.06}, 1.0, fondeo::DIARIA, 2},
      {"one day with an event", {0.1}, 1.0, fondeo::APRUEBA, 1},
      {"one day without one", {0.0}, 1.0, fondeo::SIN_TERMINAR, 1},
  };
  const Firma dos_dias = reglas(R"({"fases": [10], "perdida_diaria": 5, "perdida_max": 5, "dias_min": 2})");
  for (const Caso& c : casos) {
    const Firma& f = std::string_view(c.que) == "a loss and the target on one column" ? dos_dias : fija;
    const auto x = Base(c.v).fase(f, c.m, diez).at(0);
    EXPECT_EQ(x.cod[0], c.cod) << c.que;
    EXPECT_EQ(x.dia[0], c.dia) << c.que;
  }
}

TEST(Base, CadenaDeFases) {
  // Phase one passes on the last day: phase two would begin at day N.
  const Firma dos = reglas(R"({"fases": [10, 5], "perdida_max": 10})");
  const Base B({0.0, 0.0, 0.1});
  const fondeo::Cadena c = fondeo::_cadena(B, B.N, std::vector<std::int64_t>{0, 1, 2}, dos, 1.0);
  EXPECT_EQ(c.cod, (std::vector<std::int8_t>{fondeo::SIN_TERMINAR, fondeo::SIN_TERMINAR, fondeo::SIN_TERMINAR}));
  EXPECT_EQ(c.d, (std::vector<std::int64_t>{3, 3, 3}));
  // A failed first phase keeps its code and end day through the second.
  const Base C({-0.2, 0.1, 0.06, 0.0});
  const fondeo::Cadena e = fondeo::_cadena(C, C.N, std::vector<std::int64_t>{0, 1, 3}, dos, 1.0);
  EXPECT_EQ(e.cod, (std::vector<std::int8_t>{fondeo::MAXIMA, fondeo::APRUEBA, fondeo::SIN_TERMINAR}));
  EXPECT_EQ(e.d, (std::vector<std::int64_t>{1, 3, 4}));
}

// Every signature of the built-in accounts, every multiplier, linear and as a
// loop, on seeded random series with continuous values (none lies exactly on
// a limit): for every start day the matrix form ends each attempt as the
// phases played one after another, and the exam's statistics are those of
// the matrix form.
TEST(Base, IgualQueJugarFaseAFase) {
  std::vector<Json> plantillas;
  std::vector<Firma> firmas;
  for (const Json& r : fondeo::PLANTILLAS()) {
    Firma f = fondeo::firma(r);
    if (std::find(firmas.begin(), firmas.end(), f) != firmas.end()) continue;
    firmas.push_back(f);
    plantillas.push_back(r);
  }
  comun::Azar azar(2026);
  std::set<int> codigos;
  for (size_t n : {15, 200, 700, 2610}) {
    std::vector<double> x(n, 0.0);
    for (double& d : x)
      if (azar.random() < 0.45) d = azar.uniform(-0.02, 0.022);
    for (size_t p = 0; p < plantillas.size(); ++p) {
      const fondeo::Plantilla pl = fondeo::Plantilla::leer(plantillas[p]);
      for (bool circular : {false, true}) {
        const std::vector<double> serie = circular ? fondeo::en_bucle(x, pl.reglas.fases.size()) : x;
        const Base B(serie);
        std::vector<std::int64_t> inicios(n);
        for (size_t s = 0; s < n; ++s) inicios[s] = static_cast<std::int64_t>(s);
        for (double m : fondeo::MULTIPLICADORES) {
          const fondeo::Cadena c = fondeo::_cadena(B, B.N, inicios, pl.reglas, m);
          std::vector<double> dinero(serie.size());
          for (size_t i = 0; i < serie.size(); ++i) dinero[i] = serie[i] * pl.capital * m;
          size_t distintas = 0;
          std::vector<std::int64_t> largos(n);
          for (size_t s = 0; s < n; ++s) {
            FinFase f{fondeo::APRUEBA, static_cast<std::int64_t>(s)};
            for (double o : pl.reglas.fases) {
              f = fondeo::_fase(dinero, f.dia, pl.capital, o, pl.reglas);
              if (f.cod != fondeo::APRUEBA) break;
            }
            distintas += f.cod != c.cod[s] || f.dia != c.d[s];
            largos[s] = c.d[s] - static_cast<std::int64_t>(s);
            codigos.insert(c.cod[s]);
          }
          const std::string caso = std::to_string(n) + " " + plantillas[p]["id"].get<std::string>() + " x" +
                                   comun::py_repr(m) + (circular ? " circular" : "");
          EXPECT_EQ(distintas, 0u) << caso;
          EXPECT_EQ(fondeo::examen(x, plantillas[p], m, circular), fondeo::estadistica(m, pl.precio, c.cod, largos))
              << caso;
        }
      }
    }
  }
  EXPECT_EQ(codigos, (std::set<int>{0, 1, 2, 3, 4}));  // every outcome was met
}

}  // namespace
