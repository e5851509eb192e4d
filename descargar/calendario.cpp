// Calendar helpers of the downloaders: today on the local calendar, UTC days
// of stored times, and the texts of day and month keys.
#include <time.h>

#include <cstdio>

#include "descargar/interno.hpp"

namespace descargar::interno {

using namespace std::chrono;

year_month_day hoy_local() {
  const time_t ahora = ::time(nullptr);
  struct tm t{};
  if (!::localtime_r(&ahora, &t)) return year_month_day{floor<days>(system_clock::now())};
  return year_month_day{year{t.tm_year + 1900}, month{static_cast<unsigned>(t.tm_mon + 1)},
                        day{static_cast<unsigned>(t.tm_mday)}};
}

Dia dia_utc(int64_t t) { return Dia{days{comun::floor_div(t, 86400)}}; }

int64_t segundos(Dia d) { return static_cast<int64_t>(d.time_since_epoch().count()) * 86400; }

std::string texto_dia(Dia d) {
  const year_month_day f{d};
  char b[32];
  std::snprintf(b, sizeof b, "%04d-%02u-%02u", static_cast<int>(f.year()), static_cast<unsigned>(f.month()),
                static_cast<unsigned>(f.day()));
  return b;
}

std::string texto_mes(Mes m) {
  char b[24];
  std::snprintf(b, sizeof b, "%04d-%02d", m.ano, m.mes);
  return b;
}

}  // namespace descargar::interno
