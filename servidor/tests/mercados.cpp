// The market list built from candle files the test writes, and the reload
// worker that folds requests made during a run into one more run.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <thread>

#include "pruebas/esperar.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"
#include "servidor/estado/globales.hpp"
#include "servidor/estado/mercados.hpp"
#include "servidor/servidor.hpp"

using comun::Json;

namespace {

// `n` bars `paso` seconds apart; `volumen(i)` is the volume field of bar i ("" for none).
void velas(const std::filesystem::path& ruta, int n, int64_t paso, const std::function<std::string(int)>& volumen) {
  std::string t;
  for (int i = 0; i < n; ++i)
    t += std::to_string(1600000000 + i * paso) + ",10,11,9,10.5," + volumen(i) + "\n";
  pruebas::escribir(ruta, t);
}

void horario(const std::string& nombre, int n, int64_t paso, const std::function<std::string(int)>& v) {
  velas(rutas::MERCADOS() / (nombre + ".csv"), n, paso, v);
}

std::string uno(int) { return "1"; }

// Only the bare symbol SPY has a name here; any other query gets an empty string. The expected
// Y-SPY row still shows "S&P 500 ETF", so the loader has to look a daily twin up without its "Y-"
// prefix.
servidor::ServiciosDescargar catalogo() {
  servidor::ServiciosDescargar d;
  d.nombre = [](const std::string& clase, const std::string& sim) {
    return clase == "etf" && sim == "SPY" ? std::string("S&P 500 ETF") : std::string();
  };
  return d;
}

Json fila(const char* clase, const char* etiqueta, const char* sim, const char* nombre, Json tfs, bool volumen) {
  return Json{{"clase", clase}, {"nombre_clase", etiqueta}, {"sim", sim}, {"nombre", nombre}, {"tfs", tfs}, {"volumen", volumen}};
}

}  // namespace

TEST(Mercados, ListaDesdeLosArchivosDeVelas) {
  pruebas::DatosTemporales datos;
  servidor::cargar();
  // Before the first load the list is null, which is distinct from the empty array a load
  // publishes when there are no candle files.
  EXPECT_EQ(servidor::lista_mercados(), nullptr);
  servidor::cargar_mercados(catalogo());
  ASSERT_NE(servidor::lista_mercados(), nullptr);
  EXPECT_EQ(*servidor::lista_mercados(), Json::array());

  const int64_t H = 3600, D = 86400;
  // Daily twin spanning more time (etf), less (indice), the same (accion).
  horario("etf_SPY", 500, H, uno);
  // 500 days against about 21 days of hourly bars: the twin reaches further back, so it keeps a
  // row of its own with only "1d". The indice pair (1000 days against 500) and the accion pair
  // (equal spans) give a single row instead, which offers 1d itself.
  horario("etf_Y-SPY", 500, D, uno);
  horario("indice_SPY", 500, 2 * D, uno);
  horario("indice_Y-SPY", 500, D, uno);
  horario("accion_SPY", 500, D, uno);
  horario("accion_Y-SPY", 500, D, uno);
  // Minute-only markets.
  velas(rutas::MINUTOS() / "cripto_BTC_5m.csv", 2100, 300, uno);
  velas(rutas::MINUTOS() / "cripto_ETH_1m.csv", 2100, 60, uno);
  // Volume: 1500 or 1501 positive of the last 3000 (the first 500 bars do not count),
  // a short market, no volume column, and an hourly market judged on its minute data.
  auto positivos = [](int desde) { return [desde](int i) { return i >= desde ? "5" : i < 500 ? "9" : "0"; }; };
  // Bars 2000 to 3499 are positive, exactly 1500 of the last 3000, and half is not enough. The 500
  // oldest bars carry volume too, so counting them would give 2000 of 3500 and wrongly turn the
  // flag on.
  horario("forex_A", 3500, H, positivos(3500 - 1500));
  horario("forex_B", 3500, H, positivos(3500 - 1501));
  // The 500 even bars plus bar 1 make 501 of 1000, one more than half of a file shorter than the
  // window.
  horario("forex_C", 1000, H, [](int i) { return i % 2 == 0 || i == 1 ? "3" : ""; });
  horario("forex_D", 500, H, [](int) { return ""; });
  horario("forex_E", 500, H, [](int) { return "0"; });
  velas(rutas::MINUTOS() / "forex_E_1m.csv", 2100, 60, uno);

  servidor::cargar_mercados(catalogo());
  const Json horas = {"1h", "3h", "4h"}, horas_dia = {"1h", "3h", "4h", "1d"};
  // Row order is part of the comparison: the classes come out as accion, indice, etf, cripto,
  // forex, not in the order the files were written.
  const Json esperado = {
      fila("accion", "Acciones", "SPY", "", horas_dia, true),
      fila("indice", "Índices", "SPY", "", horas_dia, true),
      fila("etf", "ETF", "SPY", "S&P 500 ETF", horas, true),
      fila("etf", "ETF", "Y-SPY", "S&P 500 ETF", {"1d"}, true),
      fila("cripto", "Criptos", "BTC", "", {"5m", "10m", "15m", "30m"}, true),
      fila("cripto", "Criptos", "ETH", "", {"1m", "5m", "10m", "15m", "30m"}, true),
      fila("forex", "Divisas", "A", "", horas_dia, false),
      fila("forex", "Divisas", "B", "", horas_dia, true),
      fila("forex", "Divisas", "C", "", horas_dia, true),
      fila("forex", "Divisas", "D", "", horas_dia, false),
      fila("forex", "Divisas", "E", "", {"1m", "5m", "10m", "15m", "30m", "1h", "3h", "4h", "1d"}, true),
  };
  auto lista = servidor::lista_mercados();
  EXPECT_EQ(*lista, esperado);

  // A failing load publishes nothing: the previous list stays.
  servidor::ServiciosDescargar roto;
  roto.nombre = [](const std::string&, const std::string&) -> std::string { throw comun::ValueError("catálogo roto"); };
  EXPECT_THROW(servidor::cargar_mercados(roto), comun::ErrorPy);
  // Compares pointers, not contents, so a rebuilt but equal list would fail too.
  EXPECT_EQ(servidor::lista_mercados(), lista);
}

// Usable means strictly more than half positive: 1500 of 3000 fails and 1501 passes. A NaN counts
// as not positive, and an empty series is not usable.
TEST(Mercados, UsoDelVolumen) {
  std::vector<double> v(3000, 0.0);
  EXPECT_FALSE(servidor::volumen_usable({}));
  std::fill(v.begin(), v.begin() + 1500, 1.0);
  EXPECT_FALSE(servidor::volumen_usable(v));
  v[1500] = 2.0;
  EXPECT_TRUE(servidor::volumen_usable(v));
  v[1500] = std::nan("");
  EXPECT_FALSE(servidor::volumen_usable(v));
  EXPECT_TRUE(servidor::volumen_usable({1.0, 0.0, 2.0}));
}

TEST(Mercados, PeticionesDuranteUnaCargaDanUnaMas) {
  std::mutex m;
  std::condition_variable cv;
  bool empezada = false, seguir = false;
  // Atomic because the polling below reads it without taking the mutex.
  std::atomic<int> cargas = 0;
  {
    servidor::Recargador r([&] {
      std::unique_lock<std::mutex> l(m);
      if (++cargas == 1) {
        empezada = true;
        cv.notify_all();
        // The wait releases the mutex, which lets the test thread see empezada and later set
        // seguir. Only the first run blocks here.
        cv.wait(l, [&] { return seguir; });
      }
    });
    r.pedir();
    {
      std::unique_lock<std::mutex> l(m);
      // The extra requests must arrive while the first run is in progress; sent earlier, they
      // could be folded into that run and no second one would follow.
      cv.wait(l, [&] { return empezada; });
    }
    r.pedir();
    r.pedir();
    r.pedir();
    {
      std::lock_guard<std::mutex> l(m);
      seguir = true;
    }
    cv.notify_all();
    EXPECT_TRUE(pruebas::hasta([&] { return cargas >= 2; }));
    // Leaves time for an unwanted third run to show up before the final count.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(cargas, 2);
}
