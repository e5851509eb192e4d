// Internals of the clock detection and of the import, shared by their files
// and their tests.
#pragma once

#include <date/tz.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "traer_metatrader/traer_metatrader.hpp"

namespace traer_metatrader::interno {

// A time zone's state at UTC seconds, remembering the last period found: the
// times of one file come in order, so almost every look-up is a comparison.
// One per thread.
class Zona {
 public:
  explicit Zona(const char* nombre) : zona_(date::locate_zone(nombre)) {}
  // Seconds the zone's clock is ahead of UTC at `t`.
  int64_t desfase(int64_t t) {
    cargar(t);
    return desfase_;
  }
  bool verano(int64_t t) {
    cargar(t);
    return verano_;
  }

 private:
  void cargar(int64_t t) {
    if (t >= ini_ && t < fin_) return;
    const date::sys_info i = zona_->get_info(date::sys_seconds{std::chrono::seconds{t}});
    ini_ = i.begin.time_since_epoch().count();
    fin_ = i.end.time_since_epoch().count();
    desfase_ = i.offset.count();
    verano_ = i.save != std::chrono::minutes{0};
  }

  const date::time_zone* zona_;
  int64_t ini_ = 1, fin_ = 0;  // empty until the first look-up
  int64_t desfase_ = 0;
  bool verano_ = false;
};

// The summer flag of one rule at UTC seconds.
class Verano {
 public:
  explicit Verano(std::string_view regla);
  bool en(int64_t t) { return zona_ && zona_->verano(t); }

 private:
  std::optional<Zona> zona_;  // none for "ninguno"
};

// The months compared with the reference for a file that ends at the server
// time `fin`: March, April, October and November of its year and the year
// before, those that start more than 31 days before `fin`, the last six.
std::vector<descargar::Mes> meses_referencia(int64_t fin);

// Hour-to-hour log moves of a series, by the time of the later hour.
using Movimientos = std::vector<std::pair<int64_t, double>>;
Movimientos movimientos(const Serie& s);

// The correlation of the file's moves under the clock (d, regla) with the
// reference moves `ref` (ascending times), or nullopt with 300 pairs or fewer.
std::optional<double> comparar(std::span<const int64_t> t, std::span<const double> cierres, const Movimientos& ref,
                               int d, std::string_view regla);

// One clock's result in the comparison.
struct Candidato {
  double correlacion;
  int desfase;
  std::string_view regla;
};
// The best clock and its margin over the second; nullopt with fewer than two
// candidates whose correlation is a number.
std::optional<PorReferencia> elegir(std::vector<Candidato> lista);

// The body of an export file: its bars in file order, every row kept, with
// the times on the server clock. A price cell left empty reads as NaN and a
// volume cell left empty as 0.
struct Cuerpo {
  std::vector<descargar::Vela> velas;
  // The columns open, high, low, close, volume whose every cell is integer text.
  std::array<bool, 5> enteras = {true, true, true, true, true};
};
// Reads the file from its third line on, the second naming the columns.
// ValueError for a missing column "time", "open", "high", "low", "close" or
// "volume", a row with more cells than names, a time that is not an integer
// or a number that does not read; errors of reading pass through.
Cuerpo leer_cuerpo(const fs::path& ruta);

}  // namespace traer_metatrader::interno
