// Stand-ins for MetaTrader 5 terminals: fake installation trees under a
// temporary home and export files as the export script writes them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pruebas/pruebas.hpp"

namespace terminal_falso {

namespace fs = std::filesystem;

// A temporary home folder holding fake terminals.
class CasaFalsa {
 public:
  const fs::path& ruta() const { return carpeta_.ruta(); }
  // The MQL5 folder base / "MQL5" with its "Scripts" and "Files/Trivela".
  static fs::path terminal_en(const fs::path& base);
  // A terminal in a Wine prefix of this home: prefijo/drive_c/Program Files/nombre/MQL5.
  fs::path terminal(const std::string& prefijo = ".wine", const std::string& nombre = "MetaTrader 5") const;

 private:
  pruebas::CarpetaTemporal carpeta_;
};

// One bar at its UTC open time.
struct Barra {
  int64_t t = 0;
  double o = 1, h = 1, l = 1, c = 1;
  int64_t v = 0;
};

// UNIX seconds of a UTC date and time.
int64_t utc(int ano, unsigned mes, unsigned dia, int hora = 0, int minuto = 0, int segundo = 0);

// UTC seconds -> the server clock's seconds.
using Reloj = std::function<int64_t(int64_t)>;
// A clock that is always `horas` ahead of UTC.
Reloj reloj_fijo(int horas);
// A broker's clock: `desfase` hours ahead of UTC, one more while the summer
// time of `regla` ("europa", "eeuu", "ninguno") is in force.
Reloj reloj_servidor(int desfase, const std::string& regla);

// `n` hourly bars from `desde` (UTC), Monday to Friday only, with a gentle
// deterministic price path starting at `precio`.
std::vector<Barra> horas(int64_t desde, size_t n, double precio = 1.1);

// A market's hourly bars in UTC from `desde` to `hasta`: every hour of its
// trading weeks, which open on Sunday at `ancla`:00 New York time and close
// on Friday at 17:00 New York time; closes follow a random walk (moves of
// about 0.1 %) drawn from `semilla`.
std::vector<Barra> semanas(int64_t desde, int64_t hasta, int ancla, uint64_t semilla = 1);

// Serves the bars on `fuente` as the Binance archive serves the monthly
// hourly klines of `par` (open times in milliseconds before 2025, in
// microseconds from 2025 on, as it does), each close moved by a noise of
// about `ruido` relative; and points the setting "binance_archivo" at it.
void servir_binance(pruebas::FuenteFalsa& fuente, const std::string& par, const std::vector<Barra>& barras,
                    double ruido = 0.0002);

// Writes MQL5/Files/Trivela/`nombre` as the export script does: the header
// "#TV1" with the pairs in order, the column line, and the bars with their
// times on the server clock `reloj`. Line ends "\r\n" unless told otherwise.
// The header bytes are written as given (Latin-1 bytes may be put in).
fs::path exportar(const fs::path& mql5, const std::string& nombre,
                  const std::vector<std::pair<std::string, std::string>>& pares, const std::vector<Barra>& barras,
                  const Reloj& reloj = reloj_fijo(0), const std::string& fin_linea = "\r\n");

}  // namespace terminal_falso
