// History requests and the backwards walk over one contract's history.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

#include "ib/ib.hpp"

namespace ib {

namespace {

struct Trozos {
  const char* barra;
  std::vector<std::string> duraciones;  // in order of trial
};

Trozos trozos_de(const std::string& velas) {
  if (velas == "1h") return {"1 hour", {"1 Y", "6 M", "1 M"}};
  return {"1 day", {"10 Y", "5 Y", "1 Y"}};
}

constexpr int PASADAS = 80;
constexpr int64_t DIA = 86400;

std::string utc(const char* formato, int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm d{};
  gmtime_r(&tt, &d);
  char b[32];
  std::strftime(b, sizeof b, formato, &d);
  return b;
}

int64_t entero(std::string_view s, const std::string& fecha) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty())
    throw comun::ValueError("fecha de barra ilegible: '" + fecha + "'");
  return v;
}

// UTC seconds of a bar: midnight UTC of the date for daily bars ("yyyymmdd"),
// otherwise the UNIX seconds the server sends with format 2.
int64_t segundos_barra(const std::string& fecha, bool diaria) {
  if (!diaria) return entero(fecha, fecha);
  if (fecha.size() < 8) throw comun::ValueError("fecha de barra ilegible: '" + fecha + "'");
  const std::string_view f(fecha);
  using namespace std::chrono;
  const year_month_day d{year(static_cast<int>(entero(f.substr(0, 4), fecha))),
                         month(static_cast<unsigned>(entero(f.substr(4, 2), fecha))),
                         day(static_cast<unsigned>(entero(f.substr(6, 2), fecha)))};
  if (!d.ok()) throw comun::ValueError("fecha de barra ilegible: '" + fecha + "'");
  return sys_days(d).time_since_epoch().count() * DIA;
}

// The first answer of the chunk durations in order; nullopt when every one
// of them was refused or not answered in time.
std::optional<std::vector<Barra>> pedir_trozo(Cliente& cliente, const Contrato& c, const std::string& fin,
                                              const Trozos& t, const std::string& precio, double tiempo) {
  for (const std::string& trozo : t.duraciones) {
    try {
      return _pedir(cliente, c, fin, trozo, t.barra, precio, tiempo);
    } catch (const std::exception&) {
      // the next, shorter duration
    }
  }
  return std::nullopt;
}

std::string con_miles(size_t n) {
  std::string d = std::to_string(n), r;
  for (size_t i = 0; i < d.size(); ++i) {
    if (i > 0 && (d.size() - i) % 3 == 0) r += '.';
    r += d[i];
  }
  return r;
}

}  // namespace

std::vector<Barra> _pedir(Cliente& cliente, const Contrato& c, const std::string& fin, const std::string& trozo,
                          const std::string& barra, const std::string& precio, double tiempo) {
  return cliente.historicos(c, fin, trozo, barra, precio, false, 2, tiempo);
}

std::string texto_pasada(const descargar::Filas& filas) {
  const auto primera = filas.primera();
  return con_miles(filas.size()) + " velas · desde " + (primera ? utc("%Y-%m-%d", *primera) : "—");
}

descargar::Filas _historia(Cliente& cliente, const Contrato& c, const std::string& tipo, const std::string& velas,
                           double anos, const Aviso& aviso, const Opciones& op) {
  const Trozos t = trozos_de(velas);
  const std::string precio = precio_de(tipo);
  const bool diaria = velas == "1d";
  const double limite = comun::ahora() - static_cast<double>(static_cast<int64_t>(365 * anos) * DIA);
  descargar::Filas filas;
  std::string fin;
  for (int pasada = 0; pasada < PASADAS; ++pasada) {
    const auto barras = pedir_trozo(cliente, c, fin, t, precio, op.tiempo_historia);
    if (!barras || barras->empty()) break;
    const size_t antes = filas.size();
    for (const Barra& b : *barras) {
      if (!(b.apertura > 0 && b.cierre > 0)) continue;
      const double volumen = std::isnan(b.volumen) ? 0.0 : std::max(0.0, b.volumen);
      const int64_t t = segundos_barra(b.fecha, diaria);
      filas.poner(t, {t, b.apertura, b.maximo, b.minimo, b.cierre, volumen});
    }
    const auto primera = filas.primera();
    aviso(texto_pasada(filas));
    if (filas.size() <= antes || tipo == "CONTFUT" || !primera || static_cast<double>(*primera) <= limite) break;
    fin = utc("%Y%m%d-%H:%M:%S", *primera);
    if (op.pausa > 0) std::this_thread::sleep_for(std::chrono::duration<double>(op.pausa));
  }
  filas.quitar_si([&](int64_t s) { return static_cast<double>(s) < limite; });
  return filas;
}

}  // namespace ib
