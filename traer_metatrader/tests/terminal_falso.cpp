// Fake terminals and export files for the tests.
#include "terminal_falso.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>

#include <date/tz.h>

#include "comun/comun.hpp"
#include "traer_metatrader/traer_metatrader.hpp"

namespace terminal_falso {

fs::path CasaFalsa::terminal_en(const fs::path& base) {
  const fs::path mql5 = base / "MQL5";
  fs::create_directories(mql5 / "Scripts");
  fs::create_directories(mql5 / "Files" / "Trivela");
  return mql5;
}

fs::path CasaFalsa::terminal(const std::string& prefijo, const std::string& nombre) const {
  return terminal_en(ruta() / prefijo / "drive_c" / "Program Files" / nombre);
}

int64_t utc(int ano, unsigned mes, unsigned dia, int hora, int minuto, int segundo) {
  using namespace std::chrono;
  return sys_days{year{ano} / month{mes} / day{dia}}.time_since_epoch().count() * 86400 + hora * 3600 + minuto * 60 +
         segundo;
}

Reloj reloj_fijo(int horas) {
  return [horas](int64_t t) { return t + int64_t{horas} * 3600; };
}

Reloj reloj_servidor(int desfase, const std::string& regla) {
  return [desfase, regla](int64_t t) {
    const int64_t s = traer_metatrader::_verano(std::span<const int64_t>(&t, 1), regla)[0];
    return t + (desfase + s) * 3600;
  };
}

std::vector<Barra> semanas(int64_t desde, int64_t hasta, int ancla, uint64_t semilla) {
  const date::time_zone* ny = date::locate_zone("America/New_York");
  comun::Azar azar(semilla);
  std::vector<Barra> r;
  double precio = 1.1;
  for (int64_t t = desde - comun::floor_mod(desde, 3600); t < hasta; t += 3600) {
    const auto local = ny->to_local(date::sys_seconds{std::chrono::seconds{t}}).time_since_epoch().count();
    const int64_t dia = comun::floor_mod(comun::floor_div(local, 86400) + 4, 7);  // 0 = Sunday
    const int64_t hora = comun::floor_mod(local, 86400) / 3600;
    const bool abierto = (dia == 0 && hora >= ancla) || (dia >= 1 && dia <= 4) || (dia == 5 && hora < 17);
    if (!abierto) continue;
    const double paso = 0.001 * (azar.random() + azar.random() + azar.random() - 1.5) * 2;
    Barra b{t, precio, precio * 1.001, precio * 0.999, precio * std::exp(paso), 100};
    precio = b.c;
    r.push_back(b);
  }
  return r;
}

void servir_binance(pruebas::FuenteFalsa& fuente, const std::string& par, const std::vector<Barra>& barras,
                    double ruido) {
  comun::Azar azar(7);
  std::map<std::string, std::string> meses;
  for (const Barra& b : barras) {
    using namespace std::chrono;
    const year_month_day d{sys_days{days{comun::floor_div(b.t, 86400)}}};
    char mes[16];
    std::snprintf(mes, sizeof mes, "%04d-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()));
    std::string& texto = meses[mes];
    if (texto.empty()) texto = "open_time,open,high,low,close,volume\n";
    const int64_t t = b.t >= 1735689600 ? b.t * 1000000 : b.t * 1000;
    const double c = b.c * (1 + ruido * (azar.random() - 0.5) * 2);
    texto += std::to_string(t) + ",1,1,1," + comun::py_repr(c) + ",1\n";
  }
  for (const auto& [mes, texto] : meses) {
    const std::string nombre = par + "-1h-" + mes;
    pruebas::RespuestaFalsa r;
    r.cuerpo = pruebas::zip_con({{nombre + ".csv", texto}});
    fuente.responder("/k/" + par + "/1h/" + nombre + ".zip", {r});
  }
  pruebas::poner_fuentes({{"binance_archivo", fuente.base() + "/k/"}});
}

std::vector<Barra> horas(int64_t desde, size_t n, double precio) {
  std::vector<Barra> r;
  for (int64_t t = desde; r.size() < n; t += 3600) {
    const int64_t dia = comun::floor_mod(comun::floor_div(t, 86400) + 3, 7);  // 0 = Monday
    if (dia >= 5) continue;
    const double paso = 0.001 * std::sin(static_cast<double>(r.size()) * 0.7);
    Barra b{t, precio, precio + 0.002, precio - 0.002, precio + paso, static_cast<int64_t>(100 + r.size() % 50)};
    precio = b.c;
    r.push_back(b);
  }
  return r;
}

fs::path exportar(const fs::path& mql5, const std::string& nombre,
                  const std::vector<std::pair<std::string, std::string>>& pares, const std::vector<Barra>& barras,
                  const Reloj& reloj, const std::string& fin_linea) {
  std::string texto = "#TV1";
  for (const auto& [k, v] : pares) texto += " " + k + "=" + v;
  texto += fin_linea + "time,open,high,low,close,volume" + fin_linea;
  for (const auto& b : barras)
    texto += std::to_string(reloj(b.t)) + "," + comun::py_repr(b.o) + "," + comun::py_repr(b.h) + "," +
             comun::py_repr(b.l) + "," + comun::py_repr(b.c) + "," + std::to_string(b.v) + fin_linea;
  const fs::path ruta = mql5 / "Files" / "Trivela" / nombre;
  pruebas::escribir(ruta, texto);
  return ruta;
}

}  // namespace terminal_falso
