// Fake terminals and export files for the tests.
#include "terminal_falso.hpp"

#include <cmath>

#include "comun/comun.hpp"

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

Reloj reloj_fijo(int horas) {
  return [horas](int64_t t) { return t + int64_t{horas} * 3600; };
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
