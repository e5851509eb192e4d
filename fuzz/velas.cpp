// Any bytes as a candle file: the reader either refuses them with a reason or
// gives a table whose resampling has strictly increasing bucket starts, each
// a whole number of steps after midnight UTC of the first candle.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "motor/motor.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path& archivo() {
  static const fs::path ruta = fs::temp_directory_path() / ("fuzz-velas-" + std::to_string(::getpid()) + ".csv");
  return ruta;
}

void comprobar(const motor::Tabla& d, std::int64_t paso) {
  const motor::Tabla r = motor::remuestrear(d, paso);
  constexpr std::int64_t DIA = 86400LL * 1000000000LL;
  const std::int64_t origen = comun::floor_div(d.t.front(), DIA) * DIA;
  for (size_t i = 0; i < r.t.size(); ++i) {
    if (i > 0 && r.t[i] <= r.t[i - 1]) std::abort();
    if (r.t[i] < origen || (r.t[i] - origen) % paso != 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, size_t n) {
  {
    std::ofstream f(archivo(), std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(datos), static_cast<std::streamsize>(n));
  }
  motor::TablaPtr d;
  try {
    d = motor::_leer(archivo());
  } catch (const comun::ErrorPy&) {
    return 0;  // refused with a reason
  }
  for (const char* regla : {"1min", "15min", "1h", "4h", "1D", "7D"}) comprobar(*d, motor::largo_regla(regla));
  return 0;
}
