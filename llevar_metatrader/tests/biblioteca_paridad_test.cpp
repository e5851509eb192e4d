// The Expert Advisor's library, read as C++, against the engine on a synthetic
// market: every indicator, the candle patterns, the New York series, the
// previous day, the session VWAP, the Supertrend, the Ichimoku lines and the
// higher-timeframe candles give the engine's values bar by bar.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "generador/generador.hpp"
#include "generador/evaluacion/filtros.hpp"
#include "generador/evaluacion/superior.hpp"
#include "generador/generador.hpp"
#include "llevar_metatrader/llevar_metatrader.hpp"
#include "llevar_metatrader/tests/estrategias_prueba.hpp"
#include "pruebas/pruebas.hpp"
#include "motor/ta.hpp"
#include "pruebas/mercados.hpp"

#include "llevar_metatrader/tests/mql5_shim.hpp"

namespace {

using Vec = std::vector<double>;
namespace ta = motor::ta;
namespace lm = llevar_metatrader;
namespace ep = estrategias_prueba;
using comun::Json;

class BibliotecaMql5 : public ::testing::Test {
 protected:
  void SetUp() override {
    tabla = pruebas::paseo(3000, 7, pruebas::utc(2024, 3, 1), pruebas::HORA, 1000, true);
    D = std::make_shared<motor::Datos>(tabla);
    mql5::TvIniciar();
    mql5::N = static_cast<int>(D->n);
    for (auto* s : {&mql5::O, &mql5::H, &mql5::L, &mql5::C, &mql5::V, &mql5::TvT}) mql5::Dim(*s);
    for (int j = 0; j < mql5::N; ++j) {
      mql5::O[j] = D->o[j];
      mql5::H[j] = D->h[j];
      mql5::L[j] = D->l[j];
      mql5::C[j] = D->c[j];
      mql5::V[j] = D->v[j];
      mql5::TvT[j] = static_cast<double>(D->ts[j] / pruebas::SEG);
    }
    mql5::TvPaso = 3600;
    mql5::TvCalcularNY();
  }

  // Both missing, or equal to a relative 1e-9.
  static void igual(const Vec& esperado, const mql5::Serie& obtenido, const std::string& que) {
    ASSERT_EQ(esperado.size(), obtenido.v.size()) << que;
    int fallos = 0;
    for (size_t j = 0; j < esperado.size() && fallos < 3; ++j) {
      const double a = esperado[j], b = obtenido.v[j];
      const bool bien = (std::isnan(a) && std::isnan(b)) ||
                        (!std::isnan(a) && !std::isnan(b) && std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a)));
      if (!bien) {
        ++fallos;
        ADD_FAILURE() << que << " en la vela " << j << ": motor " << a << ", biblioteca " << b;
      }
    }
  }
  static mql5::Serie serie(const Vec& x) {
    mql5::Serie s;
    s.v = x;
    return s;
  }

  motor::TablaPtr tabla;
  std::shared_ptr<motor::Datos> D;
};

TEST_F(BibliotecaMql5, IndicadoresDeUnaSerie) {
  const Vec c(D->c.begin(), D->c.end());
  mql5::Serie x;
  for (int n : {2, 14, 50}) {
    const std::string s = " " + std::to_string(n);
    mql5::SMA(mql5::C, n, x), igual(ta::SMA(c, n), x, "SMA" + s);
    mql5::EMA(mql5::C, n, x), igual(ta::EMA(c, n), x, "EMA" + s);
    mql5::WMA(mql5::C, n, x), igual(ta::WMA(c, n), x, "WMA" + s);
    mql5::KAMA(mql5::C, n, x), igual(ta::KAMA(c, n), x, "KAMA" + s);
    mql5::ROC(mql5::C, n, x), igual(ta::ROC(c, n), x, "ROC" + s);
    mql5::RSI(mql5::C, n, x), igual(ta::RSI(c, n), x, "RSI" + s);
    mql5::PENDIENTE(mql5::C, n, x), igual(ta::LINEARREG_SLOPE(c, n), x, "PENDIENTE" + s);
    mql5::Serie u, m, d;
    mql5::BBANDS(mql5::C, n, 2.0, u, m, d);
    auto [tu, tm, td] = ta::BBANDS(c, n, 2.0, 2.0);
    igual(tu, u, "BBANDS arriba" + s), igual(tm, m, "BBANDS media" + s), igual(td, d, "BBANDS abajo" + s);
  }
  // A series that starts missing: the EMA of an EMA, the stochastic of the RSI.
  mql5::Serie e, e2, r, k;
  mql5::EMA(mql5::C, 12, e);
  mql5::EMA(e, 9, e2);
  igual(ta::EMA(ta::EMA(c, 12), 9), e2, "EMA de EMA");
  mql5::RSI(mql5::C, 14, r);
  mql5::STOCHK(r, r, r, 5, k);
  const Vec rr = ta::RSI(c, 14);
  mql5::Serie esperado = serie(Vec(rr.size(), std::nan("")));
  for (size_t j = 0; j < rr.size(); ++j) {
    if (j < 4 || std::isnan(rr[j - 4])) continue;
    double hi = rr[j], lo = rr[j];
    for (size_t q = j - 4; q <= j; ++q) hi = std::max(hi, rr[q]), lo = std::min(lo, rr[q]);
    esperado.v[j] = hi > lo ? (rr[j] - lo) / (hi - lo) * 100 : 0;
  }
  igual(esperado.v, k, "STOCHK del RSI");
}

TEST_F(BibliotecaMql5, IndicadoresDeLasVelas) {
  const Vec h(D->h.begin(), D->h.end()), l(D->l.begin(), D->l.end()), c(D->c.begin(), D->c.end()),
      v(D->v.begin(), D->v.end());
  mql5::Serie x, y;
  for (int n : {7, 14, 28}) {
    const std::string s = " " + std::to_string(n);
    mql5::ATR(n, x), igual(ta::ATR(h, l, c, n), x, "ATR" + s);
    mql5::ADX(n, x), igual(ta::ADX(h, l, c, n), x, "ADX" + s);
    mql5::DMI(n, x, y), igual(ta::PLUS_DI(h, l, c, n), x, "+DI" + s), igual(ta::MINUS_DI(h, l, c, n), y, "-DI" + s);
    mql5::CCI(n, x), igual(ta::CCI(h, l, c, n), x, "CCI" + s);
    mql5::MFI(n, x), igual(ta::MFI(h, l, c, v, n), x, "MFI" + s);
    mql5::WILLR(n, x), igual(ta::WILLR(h, l, c, n), x, "WILLR" + s);
    mql5::AROON(n, x, y);
    auto [abajo, arriba] = ta::AROON(h, l, n);
    igual(abajo, x, "AROON abajo" + s), igual(arriba, y, "AROON arriba" + s);
    mql5::STOCHK(mql5::H, mql5::L, mql5::C, n, x);
    mql5::SMA(x, 3, y);
    igual(std::get<0>(ta::STOCH(h, l, c, n, 3, TA_MAType_SMA, 1, TA_MAType_SMA)), y, "STOCH lenta" + s);
  }
  mql5::SAR(0.02, 0.2, x), igual(ta::SAR(h, l, 0.02, 0.2), x, "SAR");
  mql5::SAR(0.04, 0.1, x), igual(ta::SAR(h, l, 0.04, 0.1), x, "SAR 0.04 0.1");
  mql5::ULTOSC(x), igual(ta::ULTOSC(h, l, c), x, "ULTOSC");
  mql5::ADOSC(x), igual(ta::ADOSC(h, l, c, v, 3, 10), x, "ADOSC");
  mql5::OBV(x), igual(ta::OBV(c, v), x, "OBV");
}

TEST_F(BibliotecaMql5, PatronesDeVelas) {
  // Candles with gaps, long and short bodies and shadows, so that every
  // pattern shows up: the comparison is not made on zeros only.
  std::mt19937_64 azar(11);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Vec o, h, l, c;
  double cierre = 100;
  for (int j = 0; j < 20000; ++j) {
    const double apertura = cierre + (u(azar) < 0.5 ? (u(azar) - 0.5) * 3 : 0);
    const double cuerpo = (u(azar) - 0.5) * (u(azar) < 0.2 ? 0.2 : 4);
    cierre = apertura + cuerpo;
    o.push_back(apertura);
    c.push_back(cierre);
    h.push_back(std::max(apertura, cierre) + (u(azar) < 0.6 ? 0.01 : u(azar) * 2));
    l.push_back(std::min(apertura, cierre) - (u(azar) < 0.6 ? 0.01 : u(azar) * 2));
  }
  mql5::N = static_cast<int>(o.size());
  mql5::O = serie(o), mql5::H = serie(h), mql5::L = serie(l), mql5::C = serie(c);
  using Fn = ta::SerieEntera (*)(ta::Entrada, ta::Entrada, ta::Entrada, ta::Entrada);
  const std::pair<const char*, Fn> patrones[] = {
      {"ENGULFING", ta::CDLENGULFING},   {"HAMMER", ta::CDLHAMMER},
      {"SHOOTINGSTAR", ta::CDLSHOOTINGSTAR},
      {"MORNINGSTAR", [](ta::Entrada a, ta::Entrada b, ta::Entrada x, ta::Entrada y) { return ta::CDLMORNINGSTAR(a, b, x, y); }},
      {"EVENINGSTAR", [](ta::Entrada a, ta::Entrada b, ta::Entrada x, ta::Entrada y) { return ta::CDLEVENINGSTAR(a, b, x, y); }},
      {"MORNINGDOJISTAR", [](ta::Entrada a, ta::Entrada b, ta::Entrada x, ta::Entrada y) { return ta::CDLMORNINGDOJISTAR(a, b, x, y); }},
      {"EVENINGDOJISTAR", [](ta::Entrada a, ta::Entrada b, ta::Entrada x, ta::Entrada y) { return ta::CDLEVENINGDOJISTAR(a, b, x, y); }},
      {"DARKCLOUDCOVER", [](ta::Entrada a, ta::Entrada b, ta::Entrada x, ta::Entrada y) { return ta::CDLDARKCLOUDCOVER(a, b, x, y); }},
      {"3WHITESOLDIERS", ta::CDL3WHITESOLDIERS}, {"3BLACKCROWS", ta::CDL3BLACKCROWS},
      {"HARAMI", ta::CDLHARAMI},         {"PIERCING", ta::CDLPIERCING},
      {"3INSIDE", ta::CDL3INSIDE},       {"3OUTSIDE", ta::CDL3OUTSIDE},
      {"MARUBOZU", ta::CDLMARUBOZU},     {"BELTHOLD", ta::CDLBELTHOLD},
      {"KICKING", ta::CDLKICKING},
  };
  int con_velas = 0;
  for (const auto& [nombre, fn] : patrones) {
    const auto esperado = fn(o, h, l, c);
    int vistos = 0;
    for (int i = 0; i < mql5::N; ++i) {
      ASSERT_EQ(esperado[static_cast<size_t>(i)], mql5::PATRON(nombre, i)) << nombre << " en la vela " << i;
      vistos += esperado[static_cast<size_t>(i)] != 0;
    }
    con_velas += vistos > 0;
  }
  EXPECT_EQ(con_velas, 17);
}

TEST_F(BibliotecaMql5, RelojDeNuevaYorkDiaAnteriorYVwap) {
  const auto reloj = generador::reloj_ny(*D);
  for (int j = 0; j < mql5::N; ++j) {
    ASSERT_EQ(mql5::NYDOW[j], reloj->dia_semana[static_cast<size_t>(j)]) << j;
    ASSERT_EQ(mql5::NYMES[j], reloj->mes[static_cast<size_t>(j)]) << j;
    ASSERT_EQ(mql5::NYMIN[j], reloj->minuto[static_cast<size_t>(j)]) << j;
  }
  mql5::Serie dh, dl, dc, w;
  mql5::DIARIO(dh, dl, dc);
  const auto d = generador::LabGen::diario(*D);
  igual(d->alto, dh, "DIARIO alto"), igual(d->bajo, dl, "DIARIO bajo"), igual(d->cierre, dc, "DIARIO cierre");
  mql5::VWAP(w);
  igual(*generador::LabGen::vwap(*D), w, "VWAP");
}

TEST_F(BibliotecaMql5, SupertrendEIchimoku) {
  mql5::Serie dir, te, ki, sa, sb;
  mql5::SUPERTREND(10, 3.0, dir);
  const auto st = generador::LabGen::supertrend(*D, 10, 3.0);
  igual(Vec(st->begin(), st->end()), dir, "SUPERTREND");
  mql5::ICHIMOKU(te, ki, sa, sb);
  const auto k = generador::LabGen::ichimoku(*D);
  igual(k->conversion, te, "tenkan"), igual(k->base, ki, "kijun"), igual(k->span_a, sa, "span A"),
      igual(k->span_b, sb, "span B");
}

// The last closed 4h candle at every hourly bar: its close and its index.
TEST_F(BibliotecaMql5, VelasDeTemporalidadSuperior) {
  const auto s = generador::superior(*D, "4h");
  const std::int64_t paso = generador::paso_base(D->ts);
  size_t vistas = 0;
  for (int ib = 0; ib < mql5::N; ++ib) {
    const std::int64_t cierre = D->ts[static_cast<size_t>(ib)] + paso;
    while (vistas < s->cierres.size() && s->cierres[vistas] <= cierre) ++vistas;
    const int i = mql5::PrepararSup(14400, ib);
    ASSERT_EQ(i, static_cast<int>(vistas) - 1) << ib;
    if (i >= 0) {
      ASSERT_EQ(mql5::C[i], s->datos->c[static_cast<size_t>(i)]) << ib;
      ASSERT_EQ(mql5::H[i], s->datos->h[static_cast<size_t>(i)]) << ib;
      ASSERT_EQ(mql5::V[i], s->datos->v[static_cast<size_t>(i)]) << ib;
    }
    mql5::RestaurarBase();
    ASSERT_EQ(mql5::N, static_cast<int>(D->n));
    ib += ib > 50 ? 37 : 0;  // every bar at first, then a sample
  }
}

// The generated MQL5 as C++: arrays declared as in the library's rewrite.
std::string como_cpp(const std::string& mql5) {
  static const std::regex declarada(R"(double ([A-Za-z_0-9]+)\[\])"), vacia(R"(([A-Za-z_0-9]+)\[\])");
  return std::regex_replace(std::regex_replace(mql5, declarada, "Serie $1"), vacia, "$1");
}

// Every strategy of one per family, with its filters on its own timeframe and
// on 4h candles: the signal and filter code that the Expert Advisor carries,
// compiled with the library as C++ and run over the candles, gives the
// engine's entry mask at every bar.
TEST_F(BibliotecaMql5, SenalesYFiltrosComoElMotor) {
  const auto estrategias = ep::una_por_familia();
  std::string prog = "#include \"llevar_metatrader/tests/mql5_shim.hpp\"\n#include <cstdio>\n\nnamespace mql5 {\n";
  for (size_t k = 0; k < estrategias.size(); ++k) {
    const Json& gen = estrategias[k]["gen"];
    std::string filtros, extras;
    int j = 0;
    for (const auto& f : gen["filtros"]) {
      const auto c = lm::filtro_completo(f, j++);
      filtros += *c.sentencia + "\n";
      if (c.funcion) extras += *c.funcion + "\n";
    }
    prog += "namespace e" + std::to_string(k) + " {\n" + como_cpp(extras) + "bool Senal(int i, int lado) {\n" +
            como_cpp(*lm::senal(gen["fam"].get<std::string>(), gen["p"])) + "\n}\nbool Filtros(int i) {\n" +
            como_cpp(filtros) + "   return true;\n}\n}\n";
  }
  prog += "}\n\nint main(int, char** argv) {\n  using namespace mql5;\n  TvIniciar();\n  std::FILE* f = std::fopen(argv[1], \"r\");\n"
          "  double t, o, h, l, c, v;\n  std::vector<double> x[6];\n"
          "  while (std::fscanf(f, \"%lf %lf %lf %lf %lf %lf\", &t, &o, &h, &l, &c, &v) == 6) {\n"
          "    x[0].push_back(t), x[1].push_back(o), x[2].push_back(h), x[3].push_back(l), x[4].push_back(c), x[5].push_back(v);\n  }\n"
          "  N = (int)x[0].size();\n  TvT.v = x[0], O.v = x[1], H.v = x[2], L.v = x[3], C.v = x[4], V.v = x[5];\n"
          "  TvPaso = 3600;\n  TvCalcularNY();\n";
  // Both sides, every fifth bar from the 1500th (the Expert Advisor judges a
  // bar with at least 1500 bars of history; before that the MACD filter, whose
  // text seeds its averages otherwise than TA-Lib's MACD, may still differ):
  // the Expert Advisor computes its indicators again at every bar it judges.
  for (size_t k = 0; k < estrategias.size(); ++k)
    for (int lado : {1, -1}) {
      const std::string e = "e" + std::to_string(k), desfase = std::to_string((2 * k + (lado > 0)) % 5);
      prog += "  for (int i = 0; i < N; ++i) std::putchar(i < 1500 || i % 5 != " + desfase + " ? '-' : " + e + "::Senal(i, " +
              std::to_string(lado) + ") && " + e + "::Filtros(i) ? '1' : '0');\n  std::putchar('\\n');\n";
    }
  prog += "}\n";

  pruebas::CarpetaTemporal tmp;
  pruebas::escribir(tmp.ruta() / "senales.cpp", prog);
  std::string velas;
  char linea[256];
  for (int j = 0; j < mql5::N; ++j) {
    std::snprintf(linea, sizeof linea, "%.0f %.17g %.17g %.17g %.17g %.17g\n", mql5::TvT[j], D->o[j], D->h[j], D->l[j],
                  D->c[j], D->v[j]);
    velas += linea;
  }
  pruebas::escribir(tmp.ruta() / "velas.txt", velas);
  const auto compilado = pruebas::ejecutar({COMPILADOR_CXX, "-std=c++20", "-O1", "-w", "-ffp-contract=off",
                                            "-I" + pruebas::fuente("").string(), "-I" BIBLIOTECA_INC_DIR,
                                            (tmp.ruta() / "senales.cpp").string(), "-o",
                                            (tmp.ruta() / "senales").string()});
  ASSERT_EQ(compilado.codigo, 0) << compilado.salida.substr(0, 3000);
  const auto r = pruebas::ejecutar({(tmp.ruta() / "senales").string(), (tmp.ruta() / "velas.txt").string()});
  ASSERT_EQ(r.codigo, 0) << r.salida.substr(0, 2000);

  generador::LabGen lab(motor::Mercados{}, std::make_shared<const motor::Minutos>());
  size_t fin = 0;
  for (size_t k = 0; k < estrategias.size(); ++k)
    for (int lado : {1, -1}) {
      const size_t ini = fin;
      fin = r.salida.find('\n', ini);
      ASSERT_NE(fin, std::string::npos);
      const std::string ea = r.salida.substr(ini, fin - ini);
      ++fin;
      const Json& x = estrategias[k];
      const auto m = lab.mascaras(motor::Clave{"forex", "EURUSD"}, *D, x["gen"], lado);
      ASSERT_EQ(ea.size(), m->size());
      int distintas = 0, senales = 0, primera = -1;
      for (size_t i = 0; i < m->size(); ++i) {
        if (ea[i] == '-') continue;
        senales += (*m)[i] ? 1 : 0;
        if ((ea[i] == '1') != static_cast<bool>((*m)[i])) {
          ++distintas;
          if (primera < 0) primera = static_cast<int>(i);
        }
      }
      EXPECT_EQ(distintas, 0) << x["gen"]["fam"] << " lado " << lado << " " << x["gen"]["filtros"].dump() << ": "
                              << distintas << " velas distintas, la primera " << primera << " (" << senales
                              << " señales)";
    }
}

}  // namespace
