// Clock detection by comparison with a reference market: the months around the
// clock changes, the Binance hourly closes of those months, and the ranking of
// the 63 clocks by the correlation of their hourly moves with the reference's.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "traer_metatrader/interno.hpp"

namespace traer_metatrader {

namespace {

constexpr int64_t DIA = 86400;
// A month of hourly klines is about 100 KB; anything far larger is no such file.
constexpr size_t MAX_MIEMBRO = size_t{16} << 20;

int64_t inicio_mes(descargar::Mes m) {
  using namespace std::chrono;
  const sys_days d{year{m.ano} / month{static_cast<unsigned>(m.mes)} / day{1}};
  return d.time_since_epoch().count() * DIA;
}

comun::ErrorPy fila_mala(std::string_view linea) {
  return comun::ValueError("fila del archivo de Binance no válida: '" + std::string(linea.substr(0, 80)) + "'");
}

bool solo_digitos(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The (open time, close) rows of one month's CSV text.
std::vector<std::pair<int64_t, double>> filas_mes(std::string_view texto) {
  std::vector<std::pair<int64_t, double>> filas;
  while (!texto.empty()) {
    const size_t fin = texto.find('\n');
    std::string_view linea = texto.substr(0, fin);
    texto = fin == std::string_view::npos ? std::string_view{} : texto.substr(fin + 1);
    if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
    if (linea.empty()) throw fila_mala(linea);
    std::string_view campos[5];
    size_t n = 0;
    for (size_t desde = 0; n < 5;) {
      const size_t coma = linea.find(',', desde);
      campos[n++] = linea.substr(desde, coma == std::string_view::npos ? coma : coma - desde);
      if (coma == std::string_view::npos) break;
      desde = coma + 1;
    }
    if (!solo_digitos(campos[0])) continue;  // the header row
    uint64_t t = 0;
    double cierre = 0;
    const auto rt = std::from_chars(campos[0].data(), campos[0].data() + campos[0].size(), t);
    if (n < 5 || rt.ec != std::errc{}) throw fila_mala(linea);
    const std::string_view c = comun::sin_blancos(campos[4]);
    const auto rc = std::from_chars(c.data(), c.data() + c.size(), cierre);
    if (c.empty() || rc.ec != std::errc{} || rc.ptr != c.data() + c.size()) throw fila_mala(linea);
    // Open times in microseconds from 2025 on, in milliseconds before.
    filas.emplace_back(static_cast<int64_t>(t > 100000000000000ULL ? t / 1000000 : t / 1000), cierre);
  }
  return filas;
}

// One month of the pair: no rows when the archive lacks it or never answered.
std::vector<std::pair<int64_t, double>> uno(const std::string& raiz, std::string_view par, descargar::Mes m) {
  char mes[8];
  std::snprintf(mes, sizeof mes, "%02d", m.mes);
  const std::string p(par);
  const std::string url = raiz + p + "/1h/" + p + "-1h-" + std::to_string(m.ano) + "-" + mes + ".zip";
  const std::optional<std::string> zip = descargar::bajar(url, 2, 1, 20);
  if (!zip || zip->empty()) return {};
  return filas_mes(descargar::primer_miembro_zip(*zip, MAX_MIEMBRO));
}

}  // namespace

std::optional<Serie> _binance(std::string_view par, const std::vector<descargar::Mes>& meses) {
  const std::string raiz = descargar::base("binance_archivo");
  std::vector<std::vector<std::pair<int64_t, double>>> filas(meses.size());
  std::vector<std::exception_ptr> errores(meses.size());
  std::mutex m;
  size_t siguiente = 0;
  auto trabajar = [&] {
    for (;;) {
      size_t i;
      {
        std::lock_guard<std::mutex> l(m);
        if (siguiente == meses.size()) return;
        i = siguiente++;
      }
      try {
        filas[i] = uno(raiz, par, meses[i]);
      } catch (...) {
        errores[i] = std::current_exception();
      }
    }
  };
  {
    std::vector<std::jthread> hilos;
    for (size_t i = 0; i < std::min<size_t>(4, meses.size()); ++i) hilos.emplace_back(trabajar);
  }
  for (const auto& e : errores)
    if (e) std::rethrow_exception(e);
  // Joined in month order: a time given twice keeps the later month's close.
  std::map<int64_t, double> serie;
  for (const auto& mes : filas)
    for (const auto& [t, c] : mes) serie[t] = c;
  if (serie.empty()) return std::nullopt;
  return Serie(serie.begin(), serie.end());
}

namespace interno {

std::vector<descargar::Mes> meses_referencia(int64_t fin) {
  using namespace std::chrono;
  const int ano = static_cast<int>(year_month_day{sys_days{days{comun::floor_div(fin, DIA)}}}.year());
  std::vector<descargar::Mes> r;
  for (int a : {ano - 1, ano})
    for (int mes : {3, 4, 10, 11})
      if (inicio_mes({a, mes}) < fin - 31 * DIA) r.push_back({a, mes});
  if (r.size() > 6) r.erase(r.begin(), r.end() - 6);
  return r;
}

Movimientos movimientos(const Serie& s) {
  Movimientos r;
  for (size_t i = 1; i < s.size(); ++i) {
    const double m = std::log(s[i].second) - std::log(s[i - 1].second);
    if (std::isfinite(m)) r.emplace_back(s[i].first, m);
  }
  return r;
}

std::optional<double> comparar(std::span<const int64_t> t, std::span<const double> cierres, const Movimientos& ref,
                               int d, std::string_view regla) {
  const std::vector<int64_t> utc = a_utc(t, d, regla);
  // Of bars with the same UTC time only the first in file order stays.
  std::vector<uint32_t> orden(utc.size());
  for (uint32_t i = 0; i < orden.size(); ++i) orden[i] = i;
  std::stable_sort(orden.begin(), orden.end(), [&](uint32_t a, uint32_t b) { return utc[a] < utc[b]; });
  std::vector<uint8_t> queda(utc.size(), 0);
  for (size_t k = 0; k < orden.size(); ++k)
    if (k == 0 || utc[orden[k]] != utc[orden[k - 1]]) queda[orden[k]] = 1;

  std::vector<double> a, b;
  std::optional<size_t> previa;
  for (size_t i = 0; i < utc.size(); ++i) {
    if (!queda[i]) continue;
    if (previa) {
      const double m = std::log(cierres[i]) - std::log(cierres[*previa]);
      const auto r = std::lower_bound(ref.begin(), ref.end(), utc[i],
                                      [](const std::pair<int64_t, double>& e, int64_t x) { return e.first < x; });
      if (std::isfinite(m) && m != 0 && r != ref.end() && r->first == utc[i] && r->second != 0) {
        a.push_back(m);
        b.push_back(r->second);
      }
    }
    previa = i;
  }
  if (a.size() <= 300) return std::nullopt;
  return comun::correlacion(a, b);
}

std::optional<PorReferencia> elegir(std::vector<Candidato> lista) {
  // A constant series has no correlation; NaN cannot be ordered.
  std::erase_if(lista, [](const Candidato& c) { return !std::isfinite(c.correlacion); });
  if (lista.size() < 2) return std::nullopt;
  std::stable_sort(lista.begin(), lista.end(), [](const Candidato& x, const Candidato& y) {
    if (x.correlacion != y.correlacion) return x.correlacion > y.correlacion;
    if (x.desfase != y.desfase) return x.desfase > y.desfase;
    return x.regla > y.regla;
  });
  return PorReferencia{lista[0].desfase, std::string(lista[0].regla), comun::py_round(lista[0].correlacion, 3),
                       comun::py_round(lista[0].correlacion - lista[1].correlacion, 3)};
}

}  // namespace interno

std::optional<PorReferencia> detectar_referencia(std::span<const int64_t> t_srv, std::span<const double> cierres,
                                                 std::string_view par) {
  if (t_srv.empty()) throw comun::ValueError("no hay velas que comparar: falta la hora final");
  if (cierres.size() != t_srv.size()) throw comun::ValueError("hay distinto número de horas que de cierres");
  const int64_t fin = *std::max_element(t_srv.begin(), t_srv.end());
  const std::optional<Serie> serie = _binance(par, interno::meses_referencia(fin));
  if (!serie || serie->size() < 500) return std::nullopt;
  const interno::Movimientos ref = interno::movimientos(*serie);

  // Only the bars from a week before the reference's first hour on.
  const int64_t desde = serie->front().first - 604800;
  std::vector<int64_t> t;
  std::vector<double> c;
  for (size_t i = 0; i < t_srv.size(); ++i)
    if (t_srv[i] >= desde) {
      t.push_back(t_srv[i]);
      c.push_back(cierres[i]);
    }
  std::vector<interno::Candidato> lista;
  for (std::string_view regla : REGLAS)
    for (int d = DESFASE_MIN; d <= DESFASE_MAX; ++d)
      if (const auto r = interno::comparar(t, c, ref, d, regla)) lista.push_back({*r, d, regla});
  return interno::elegir(std::move(lista));
}

}  // namespace traer_metatrader
