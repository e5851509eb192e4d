// Dukascopy histories: which months (hourly file) or days (one-minute file)
// a market's candle file still lacks, as pieces for the batch downloader.
#include <cmath>

#include "descargar/interno.hpp"

namespace descargar {

namespace interno {

using namespace std::chrono;

namespace {

std::string dos(unsigned v) {
  std::string s = std::to_string(v);
  return v < 10 ? "0" + s : s;
}

// The start of a piece address: base, symbol, year and month counted from 0.
std::string carpeta_mes(std::string_view sim, std::string_view base, int ano, unsigned mes) {
  return std::string(base) + std::string(sim) + "/" + std::to_string(ano) + "/" + dos(mes - 1) + "/";
}

}  // namespace

std::vector<Trozo> trozos_horas(std::string_view sim, std::string_view base, const Filas& filas,
                                const std::set<std::string>& vacios, year_month_day hoy) {
  std::set<Mes> hay;
  for (const Filas::Fila& f : filas) {
    const year_month_day d{dia_utc(f.t)};
    hay.insert({static_cast<int>(d.year()), static_cast<int>(static_cast<unsigned>(d.month()))});
  }
  const Mes ult = hay.empty() ? Mes{} : *hay.rbegin();  // Mes{} matches no month
  const Mes actual{static_cast<int>(hoy.year()), static_cast<int>(static_cast<unsigned>(hoy.month()))};
  std::vector<Trozo> trozos;
  for (const Mes m : meses({2016, 1}, actual)) {
    const std::string clave = texto_mes(m);
    if (hay.contains(m) && m != ult && m != actual) continue;
    if (vacios.contains(clave) && m != actual) continue;
    const Dia primero{year{m.ano} / month{static_cast<unsigned>(m.mes)} / 1};
    trozos.push_back({clave, carpeta_mes(sim, base, m.ano, static_cast<unsigned>(m.mes)) + "BID_candles_hour_1.bi5",
                      segundos(primero)});
  }
  return trozos;
}

std::vector<Trozo> trozos_minutos(std::string_view sim, std::string_view clase, double anos, std::string_view base,
                                  const Filas& filas, const std::set<std::string>& vacios, year_month_day hoy) {
  if (!std::isfinite(anos) || std::fabs(anos) > 100)
    throw comun::ValueError("los años deben ser un número de 0 a 100, no " + comun::py_repr(anos));
  std::set<Dia> hay;
  for (const Filas::Fila& f : filas) hay.insert(dia_utc(f.t));
  const Dia ult = hay.empty() ? Dia::min() : *hay.rbegin();
  const Dia fin{hoy};
  std::vector<Trozo> trozos;
  for (Dia d = fin - days{static_cast<int64_t>(std::trunc(365 * anos))}; d < fin; d += days{1}) {
    const year_month_day f{d};
    const bool laborable = weekday{d}.iso_encoding() <= 5;
    if (!laborable && clase != "cripto") continue;
    if (hay.contains(d) && d != ult) continue;
    const std::string clave = texto_dia(d);
    if (vacios.contains(clave)) continue;
    trozos.push_back({clave,
                      carpeta_mes(sim, base, static_cast<int>(f.year()), static_cast<unsigned>(f.month())) +
                          dos(static_cast<unsigned>(f.day())) + "/BID_candles_min_1.bi5",
                      segundos(d)});
  }
  return trozos;
}

}  // namespace interno

namespace {

// What a history run returns once its batch is over. `unidad` is the piece
// in the singular and the plural ("mes", "meses").
Resultado resultado(int faltan, std::pair<const char*, const char*> unidad, const std::vector<Trozo>& trozos,
                    const Filas& filas, const fs::path& ruta, const InformeLote& informe) {
  if (!informe.sin_conexion.empty()) return informe.sin_conexion + "; vuelve a pulsar «Descargar» cuando la haya";
  if (faltan > 0) {
    const size_t sin_respuesta = static_cast<size_t>(faltan) - informe.ilegibles;
    std::string que;
    if (informe.ilegibles == 0)
      que = "Dukascopy no respondió";
    else
      que = (sin_respuesta > 0 ? "Dukascopy no respondió en " + std::to_string(sin_respuesta) + " y en " +
                                     std::to_string(informe.ilegibles) + " respondió"
                               : std::string("Dukascopy respondió")) +
            " con algo que no son sus velas, como en " + informe.url_ilegible;
    return "faltan " + std::to_string(faltan) + " " + (faltan == 1 ? unidad.first : unidad.second) + " (" + que +
           "): vuelve a pulsar «Descargar» y se completan";
  }
  // Pieces asked for, not one row, and no file: the feed does not know the
  // market, or the address is not the feed's.
  if (!trozos.empty() && filas.empty() && !fs::exists(ruta)) {
    const std::string b = base("duka");
    if (!b.ends_with("/datafeed/"))
      return "Dukascopy no dio ningún dato en " + b + ": su dirección en los ajustes debe acabar en /datafeed/";
    return std::string(SIN_DATOS);
  }
  return true;
}

}  // namespace

Resultado duka_horas(const std::string& sim, const std::string& clase, const Aviso& aviso) {
  const fs::path ruta = nombre_archivo_velas(clase, sim, "1h");
  Filas filas = _leer(ruta);
  const std::vector<Trozo> trozos =
      interno::trozos_horas(sim, base("duka"), filas, _vacios(ruta), interno::hoy_local());
  InformeLote informe;
  const int faltan = _duka_lote(ruta, filas, trozos, aviso, sim + " 1 h · meses", {}, &informe);
  return resultado(faltan, {"mes", "meses"}, trozos, filas, ruta, informe);
}

Resultado duka_minutos(const std::string& sim, const std::string& clase, double anos, const Aviso& aviso) {
  const fs::path ruta = nombre_archivo_velas(clase, sim, "1m");
  Filas filas = _leer(ruta);
  const std::vector<Trozo> trozos =
      interno::trozos_minutos(sim, clase, anos, base("duka"), filas, _vacios(ruta), interno::hoy_local());
  InformeLote informe;
  const int faltan = _duka_lote(ruta, filas, trozos, aviso, sim + " 1 min · días", {}, &informe);
  return resultado(faltan, {"día", "días"}, trozos, filas, ruta, informe);
}

}  // namespace descargar
