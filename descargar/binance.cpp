// Binance archive histories: one ZIP of klines per pair, candle size and
// month, fetched four at a time and read in memory in month order.
#include <zip.h>

#include <cmath>
#include <memory>

#include "descargar/interno.hpp"

namespace descargar {

namespace {

comun::ErrorPy zip_danado(const std::string& que) {
  return comun::ErrorPy("BadZipFile", "Binance respondió con un archivo dañado: " + que);
}

}  // namespace

std::string primer_miembro_zip(std::string_view zip, size_t maximo) {
  const std::string grande = "el archivo de dentro pasa de " + std::to_string(maximo >> 20) + " MiB";
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* fuente = zip_source_buffer_create(zip.data(), zip.size(), 0, &error);
  if (!fuente) throw zip_danado("no es un ZIP");
  zip_t* archivo = zip_open_from_source(fuente, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archivo) {
    zip_source_free(fuente);
    zip_error_fini(&error);
    throw zip_danado("no es un ZIP");
  }
  std::unique_ptr<zip_t, decltype(&zip_discard)> cierre(archivo, zip_discard);  // frees the source too
  zip_stat_t st;
  if (zip_stat_index(archivo, 0, 0, &st) != 0) throw zip_danado("no tiene ningún archivo dentro");
  if ((st.valid & ZIP_STAT_SIZE) && st.size > maximo) throw zip_danado(grande);
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> miembro(zip_fopen_index(archivo, 0, 0), zip_fclose);
  if (!miembro) throw zip_danado("no se puede abrir lo que guarda");
  std::string texto;
  char bloque[1 << 16];
  for (;;) {
    const zip_int64_t n = zip_fread(miembro.get(), bloque, sizeof bloque);
    if (n < 0) throw zip_danado("lo que guarda está roto");
    if (n == 0) return texto;
    // The size in the directory may lie: the bytes themselves are counted too.
    if (texto.size() + static_cast<size_t>(n) > maximo) throw zip_danado(grande);
    texto.append(bloque, static_cast<size_t>(n));
  }
}

namespace interno {

namespace {

constexpr size_t MAX_MIEMBRO = size_t{64} << 20;  // a real month of 5m candles is about 1.5 MB

bool solo_digitos(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Filas leer_klines(std::string_view zip) {
  const std::string texto = primer_miembro_zip(zip, MAX_MIEMBRO);
  Filas filas;
  std::string_view resto = texto;
  while (!resto.empty()) {
    const size_t fin = resto.find('\n');
    std::string_view linea = resto.substr(0, fin);
    resto = fin == std::string_view::npos ? std::string_view{} : resto.substr(fin + 1);
    if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
    std::vector<std::string_view> campos;
    for (size_t desde = 0;;) {
      const size_t coma = linea.find(',', desde);
      campos.push_back(linea.substr(desde, coma == std::string_view::npos ? coma : coma - desde));
      if (coma == std::string_view::npos) break;
      desde = coma + 1;
    }
    if (!solo_digitos(campos[0])) continue;  // a header line, or an empty one
    if (campos.size() < 6) throw zip_danado("una línea tiene menos de 6 campos: '" + std::string(linea) + "'");
    if (campos[0].size() > 18) throw zip_danado("tiempo fuera de rango: '" + std::string(campos[0]) + "'");
    int64_t t = std::stoll(std::string(campos[0]));
    t = t > 100000000000000 ? t / 1000000 : t / 1000;  // microseconds from 2025 on, milliseconds before
    filas.poner(t, {t, campos[1], campos[2], campos[3], campos[4], campos[5]});
  }
  return filas;
}

std::string url_binance(std::string_view base, std::string_view sim, std::string_view v, Mes m) {
  const std::string s(sim), iv(v);
  return std::string(base) + s + "/" + iv + "/" + s + "-" + iv + "-" + texto_mes(m) + ".zip";
}

std::vector<Mes> meses_binance(std::string_view v, double anos, const Filas& filas, std::chrono::year_month_day hoy) {
  using namespace std::chrono;
  if (!std::isfinite(anos) || std::fabs(anos) > 100)
    throw comun::ValueError("los años deben ser un número de 0 a 100, no " + comun::py_repr(anos));
  const auto mes_de = [](year_month_day d) {
    return Mes{static_cast<int>(d.year()), static_cast<int>(static_cast<unsigned>(d.month()))};
  };
  Mes ini{2018, 1};
  if (v != "1h") ini = mes_de(year_month_day{Dia{hoy} - days{static_cast<int64_t>(std::trunc(365 * anos))}});
  if (const auto ult = filas.ultima()) ini = mes_de(year_month_day{dia_utc(*ult)});
  std::vector<Mes> lista;
  for (const Mes m : meses(ini, mes_de(hoy))) lista.push_back(m);
  return lista;
}

}  // namespace interno

namespace {

// Saves what the run has gathered before an error leaves it.
template <class F>
auto guardando(const fs::path& ruta, const Filas& filas, F&& f) {
  try {
    return f();
  } catch (...) {
    if (!filas.empty()) guardar(ruta, filas);
    throw;
  }
}

}  // namespace

Resultado binance(const std::string& sim, const std::string& v, double anos, const Aviso& aviso) {
  const fs::path ruta = nombre_archivo_velas("cripto", sim, v);
  Filas filas = _leer(ruta);
  const std::vector<Mes> pendientes = interno::meses_binance(v, anos, filas, interno::hoy_local());
  const std::string raiz = base("binance_archivo");
  interno::Pool<interno::Bajada> pool(4);
  interno::OpcionesBajar op;
  op.reintentar_cortes = true;  // a cut archive is fetched again, as any failed attempt
  for (const Mes m : pendientes)
    pool.enviar([url = interno::url_binance(raiz, sim, v, m), op] { return interno::bajar_con(url, op); });
  for (size_t i = 0; i < pendientes.size(); ++i) {
    const size_t n = i + 1;
    const interno::Bajada b = guardando(ruta, filas, [&] { return pool.resultado(i); });
    const std::optional<std::string>& contenido = b.cuerpo;
    aviso(sim + " " + v + " · " + interno::texto_mes(pendientes[i]) + " · " + std::to_string(n) + " de " +
          std::to_string(pendientes.size()) + " meses");
    if (!contenido) {
      if (!filas.empty()) guardar(ruta, filas);
      if (b.sin_conexion) return interno::sin_conexion(raiz);
      return false;
    }
    if (contenido->empty()) continue;  // the archive has no such month
    // A damaged month adds no row; the months before it are saved first.
    filas.mezclar(guardando(ruta, filas, [&] {
      try {
        return interno::leer_klines(*contenido);
      } catch (const comun::ErrorPy& e) {
        if (e.tipo() != "BadZipFile") throw;
        throw comun::ErrorPy(e.tipo(), std::string(e.what()) + " (" + interno::texto_mes(pendientes[i]) + ": " +
                                           interno::url_binance(raiz, sim, v, pendientes[i]) + ")");
      }
    }));
    if (n % 12 == 0) guardar(ruta, filas);
  }
  if (!filas.empty()) guardar(ruta, filas);
  // Every month missing and no file: the archive does not know the pair.
  if (!pendientes.empty() && filas.empty() && !fs::exists(ruta)) return std::string(SIN_DATOS);
  return true;
}

}  // namespace descargar
