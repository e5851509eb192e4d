// Broker server clocks: summer masks, week-open hours, the detection by week
// opens, the comparison with a reference market served by a local stand-in,
// the conversion to UTC and the text of a stored clock.
#include <gtest/gtest.h>

#include <cmath>

#include "terminal_falso.hpp"
#include "traer_metatrader/interno.hpp"
#include "traer_metatrader/traer_metatrader.hpp"

namespace traer_metatrader {
namespace {

using terminal_falso::Barra;

using terminal_falso::utc;

std::vector<int64_t> en_servidor(const std::vector<Barra>& barras, const terminal_falso::Reloj& reloj) {
  std::vector<int64_t> t;
  for (const Barra& b : barras) t.push_back(reloj(b.t));
  return t;
}

std::vector<double> cierres(const std::vector<Barra>& barras) {
  std::vector<double> c;
  for (const Barra& b : barras) c.push_back(b.c);
  return c;
}

TEST(Reloj, VeranoYUtcEnLosCambiosDeHora) {
  struct Caso {
    int64_t t;
    const char* regla;
    uint8_t verano;
  } casos[] = {
      {utc(2025, 3, 30, 0, 59, 59), "europa", 0},
      {utc(2025, 3, 30, 1), "europa", 1},
      {utc(2025, 10, 26, 0, 59, 59), "europa", 1},
      {utc(2025, 10, 26, 1), "europa", 0},
      {utc(2025, 3, 9, 6, 59, 59), "eeuu", 0},
      {utc(2025, 3, 9, 7), "eeuu", 1},
      {utc(2025, 11, 2, 5, 59, 59), "eeuu", 1},
      {utc(2025, 11, 2, 6), "eeuu", 0},
      {utc(2025, 7, 1), "ninguno", 0},
      {utc(2006, 4, 1, 12), "eeuu", 0},  // before 2007, April
  };
  for (const Caso& c : casos) EXPECT_EQ(_verano(std::vector<int64_t>{c.t}, c.regla)[0], c.verano) << c.t << c.regla;

  struct Conversion {
    int64_t srv;
    int w;
    const char* regla;
    bool diario;
    int64_t esperado;
  } conversiones[] = {
      {utc(2025, 1, 2, 2), 2, "europa", false, utc(2025, 1, 2)},
      {utc(2025, 7, 2, 3), 2, "europa", false, utc(2025, 7, 2)},
      {utc(2025, 7, 2, 3), 2, "ninguno", false, utc(2025, 7, 2, 1)},
      {utc(2025, 7, 2, 0), -5, "eeuu", false, utc(2025, 7, 2, 4)},
      {utc(2025, 1, 2, 2), 2, "europa", true, utc(2025, 1, 2)},
      {utc(2025, 1, 2, 2), -6, "eeuu", true, utc(2025, 1, 2)},
      {-1, 3, "ninguno", true, -86400},
  };
  for (const Conversion& c : conversiones)
    EXPECT_EQ(a_utc(std::vector<int64_t>{c.srv}, c.w, c.regla, c.diario)[0], c.esperado) << c.srv << " " << c.w;
}

TEST(Reloj, AnclaDeLaSemana) {
  struct Caso {
    const char* sim;
    const char* clase;
    std::optional<int> ancla;
  } casos[] = {{"EURUSD", "forex", 17},  {"xauusd.r", "materia", 18}, {"us30.cash", "indice", 18},
               {"GER40", "indice", {}},  {"QQQZZZ", "forex", 17},     {"#XPD", "materia", 18},
               {"US 500", "indice", 18}, {"BTCUSD", "cripto", {}}};
  for (const Caso& c : casos) EXPECT_EQ(ancla_ny(c.sim, c.clase), c.ancla) << c.sim;
}

TEST(Reloj, DescripcionDeUnaHoraGuardada) {
  struct Caso {
    Json srv;
    const char* texto;
  } casos[] = {
      {nullptr, "sin averiguar"},
      {Json::object(), "sin averiguar"},
      {{{"desfase", 0}, {"regla", "ninguno"}, {"auto", false}},
       "GMT+0 en invierno, sin cambio de hora (elegido a mano)"},
      {{{"desfase", -5}, {"regla", "eeuu"}, {"auto", true}, {"metodo", "apertura"}},
       "GMT-5 en invierno, con horario de verano de EE. UU. (averiguado con la apertura de la semana: compruébalo)"},
      {{{"desfase", 2}, {"regla", "europa"}, {"auto", true}, {"metodo", "referencia"}},
       "GMT+2 en invierno, con horario de verano europeo (averiguado comparando con Binance)"},
      {{{"desfase", 3}, {"regla", "europa"}}, "GMT+3 en invierno, con horario de verano europeo (elegido a mano)"},
  };
  for (const Caso& c : casos) EXPECT_EQ(describir(c.srv), c.texto) << c.srv;
  for (const Json& malo : {Json{{"regla", "europa"}}, Json{{"desfase", 2.5}, {"regla", "europa"}},
                           Json{{"desfase", 2}, {"regla", "asia"}}, Json{{"desfase", "2"}, {"regla", "eeuu"}}})
    EXPECT_THROW(describir(malo), comun::ErrorPy) << malo;
}

TEST(Reloj, DeteccionPorAperturas) {
  const auto reloj = terminal_falso::reloj_servidor(2, "eeuu");
  // January to June: the weeks of March between the US and the European change decide.
  const auto marzo = en_servidor(terminal_falso::semanas(utc(2025, 1, 1), utc(2025, 6, 30), 17), reloj);
  const auto r = detectar(marzo, 17);
  ASSERT_TRUE(r);
  EXPECT_EQ(std::tie(r->desfase, r->regla, r->acierto), std::make_tuple(2, std::string("eeuu"), 1.0));

  // Winter weeks only: every rule fits, and the first in the trial order wins.
  // (Both stretches start on a Saturday, so each begins with a week open.)
  auto invierno = terminal_falso::semanas(utc(2023, 11, 4), utc(2024, 3, 9), 18);
  const auto otro = terminal_falso::semanas(utc(2024, 11, 9), utc(2025, 3, 8), 18);
  invierno.insert(invierno.end(), otro.begin(), otro.end());
  const auto t = en_servidor(invierno, reloj);
  const auto w = detectar(t, 18);
  ASSERT_TRUE(w);
  EXPECT_EQ(std::tie(w->desfase, w->regla, w->acierto), std::make_tuple(2, std::string("europa"), 1.0));
  EXPECT_EQ(detectar(t, std::nullopt)->acierto, 0.0);

  // 19 week opens are too few, 20 are enough.
  std::vector<size_t> aperturas;
  for (size_t i = 1; i < t.size(); ++i)
    if (t[i] - t[i - 1] > 129600) aperturas.push_back(i);
  ASSERT_GE(aperturas.size(), 20u);
  EXPECT_FALSE(detectar(std::span(t).first(aperturas[19]), 18));
  EXPECT_TRUE(detectar(std::span(t).first(aperturas[19] + 1), 18));

  // A gap of exactly 36 hours is no week open; one second more is.
  for (int64_t hueco : {129600, 129601}) {
    std::vector<int64_t> saltos;
    for (int64_t i = 0; i <= 20; ++i) saltos.push_back(i * hueco);
    EXPECT_EQ(detectar(saltos, 17).has_value(), hueco == 129601) << hueco;
  }
}

TEST(Reloj, MesesDeLaComparacion) {
  using M = descargar::Mes;
  EXPECT_EQ(interno::meses_referencia(utc(2026, 11, 20)),
            (std::vector<M>{{2025, 4}, {2025, 10}, {2025, 11}, {2026, 3}, {2026, 4}, {2026, 10}}));
  EXPECT_EQ(interno::meses_referencia(utc(2026, 3, 15)),
            (std::vector<M>{{2025, 3}, {2025, 4}, {2025, 10}, {2025, 11}}));
}

TEST(Reloj, OrdenDeLosCandidatos) {
  using C = interno::Candidato;
  // The margin comes from the unrounded difference: 0.0378 -> 0.038.
  auto r = interno::elegir({C{0.9496, 1, "eeuu"}, C{0.9874, 2, "europa"}, C{0.5, 3, "ninguno"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(std::tie(r->desfase, r->regla, r->correlacion, r->margen),
            std::make_tuple(2, std::string("europa"), 0.987, 0.038));
  // Equal correlations: the larger offset, then the rule later in text order.
  r = interno::elegir({C{0.8, 1, "ninguno"}, C{0.8, 3, "eeuu"}, C{0.8, 3, "europa"}});
  EXPECT_EQ(std::tie(r->desfase, r->regla, r->margen), std::make_tuple(3, std::string("europa"), 0.0));
  // A correlation that is no number takes no part; fewer than two give nothing.
  r = interno::elegir({C{NAN, 5, "eeuu"}, C{0.4, 1, "eeuu"}, C{0.3, 2, "eeuu"}});
  EXPECT_EQ(std::tie(r->desfase, r->margen), std::make_tuple(1, 0.1));
  EXPECT_FALSE(interno::elegir({C{NAN, 5, "eeuu"}, C{0.4, 1, "eeuu"}}));
}

TEST(Reloj, HacenFaltaMasDe300Pares) {
  std::vector<int64_t> t;
  std::vector<double> c;
  Serie ref;
  double x = 1;
  for (int i = 0; i < 302; ++i) {
    x *= 1 + 0.001 * (1 + i % 3) * (i % 2 ? 1 : -1);
    t.push_back(utc(2025, 1, 6) + i * 3600);
    c.push_back(x);
    ref.emplace_back(t.back(), x * (1 + 1e-5 * (i % 5)));
  }
  const auto movs = interno::movimientos(ref);
  EXPECT_FALSE(interno::comparar(std::span(t).first(301), std::span(c).first(301), movs, 0, "ninguno"));
  const auto r = interno::comparar(t, c, movs, 0, "ninguno");
  ASSERT_TRUE(r);
  EXPECT_GT(*r, 0.99);
  EXPECT_FALSE(interno::comparar(t, c, movs, 1, "ninguno"));  // an hour off, no time pairs
}

// The reference archive served by a local stand-in.
class Archivo : public ::testing::Test {
 protected:
  pruebas::DatosTemporales datos_;
  pruebas::FuenteFalsa fuente_;
};

TEST_F(Archivo, MesesDelArchivo) {
  // December 2024 in milliseconds and January 2025 in microseconds, each with
  // its header row; February is missing.
  const std::vector<Barra> barras = {{utc(2024, 12, 31, 23), 1, 1, 1, 2.5, 1}, {utc(2025, 1, 1, 0), 1, 1, 1, 2.75, 1}};
  terminal_falso::servir_binance(fuente_, "EURUSDT", barras, 0);
  const auto s = _binance("EURUSDT", {{2024, 12}, {2025, 1}, {2025, 2}});
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (Serie{{utc(2024, 12, 31, 23), 2.5}, {utc(2025, 1, 1, 0), 2.75}}));
  EXPECT_FALSE(_binance("EURUSDT", {{2025, 2}, {2025, 3}}));
  EXPECT_FALSE(_binance("EURUSDT", {}));
  std::vector<std::string> pedidas;
  for (const auto& p : fuente_.peticiones()) pedidas.push_back(p.ruta);
  EXPECT_NE(std::find(pedidas.begin(), pedidas.end(), "/k/EURUSDT/1h/EURUSDT-1h-2025-02.zip"), pedidas.end());

  // One instant in milliseconds in one month and in microseconds in the next:
  // one second, with the later month's close.
  for (const auto& [mes, t] : {std::pair{"2025-03", "1735689600000"}, std::pair{"2025-04", "1735689600000000"}}) {
    pruebas::RespuestaFalsa r;
    r.cuerpo = pruebas::zip_con({{"m.csv", std::string(t) + ",1,1,1," + (mes[6] == '3' ? "3.5" : "4.5") + ",1\n"}});
    fuente_.responder(std::string("/k/UNOUSDT/1h/UNOUSDT-1h-") + mes + ".zip", {r});
  }
  EXPECT_EQ(*_binance("UNOUSDT", {{2025, 3}, {2025, 4}}), (Serie{{1735689600, 4.5}}));

  // A damaged archive, a row without a close, a member too large to be a month.
  const std::vector<std::pair<std::string, std::string>> malos = {
      {"no es un zip", ""}, {"", "1735689600000,1,1,1\n"}, {"", std::string(17u << 20, '0')}};
  for (const auto& [crudo, miembro] : malos) {
    pruebas::RespuestaFalsa r;
    r.cuerpo = crudo.empty() ? pruebas::zip_con({{"m.csv", miembro}}) : crudo;
    fuente_.responder("/k/MALUSDT/1h/MALUSDT-1h-2025-01.zip", {r});
    EXPECT_THROW(_binance("MALUSDT", {{2024, 12}, {2025, 1}}), comun::ErrorPy);
  }
}

TEST_F(Archivo, LaComparacionEncuentraElReloj) {
  const int64_t fin = utc(2026, 11, 20);
  const auto barras = terminal_falso::semanas(utc(2025, 1, 1), fin, 17, 3);
  terminal_falso::servir_binance(fuente_, "EURUSDT", barras);
  const auto c = cierres(barras);
  struct Caso {
    int desfase;
    const char* regla;
  } casos[] = {{2, "eeuu"}, {0, "ninguno"}, {1, "europa"}};
  for (const Caso& caso : casos) {
    const auto t = en_servidor(barras, terminal_falso::reloj_servidor(caso.desfase, caso.regla));
    const auto r = detectar_referencia(t, c, "EURUSDT");
    ASSERT_TRUE(r) << caso.regla;
    EXPECT_EQ(std::tie(r->desfase, r->regla), std::tie(caso.desfase, caso.regla));
    // The reference's jumps between the months it skips weigh on every clock alike.
    EXPECT_GE(r->correlacion, 0.3);
    EXPECT_GT(r->margen, 0);
  }
  EXPECT_THROW(detectar_referencia({}, {}, "EURUSDT"), comun::ErrorPy);
  // A pair the archive does not have.
  EXPECT_FALSE(detectar_referencia(en_servidor(barras, terminal_falso::reloj_fijo(0)), c, "NADAUSDT"));
}

}  // namespace
}  // namespace traer_metatrader
