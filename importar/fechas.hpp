// Dates of the import: UNIX times, calendar texts and the local time of a zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace date {
class time_zone;
}

namespace importar::interno {

// Whether the whole text is 9 to 13 decimal digits, optionally followed by "."
// and one or more digits.
bool es_tiempo_unix(std::string_view s);
// The value of such a text.
double valor_unix(std::string_view s);
// Whole UNIX seconds of such a text, the fraction dropped; in milliseconds
// when `milisegundos`.
int64_t segundos_unix(std::string_view s, bool milisegundos);

// Whether the text begins with a day/month-shaped date: one or two digits,
// "/" or ".", one or two digits, "/" or ".", four digits.
bool forma_dia_mes(std::string_view s);

// A calendar date with its time of day, in whole seconds from 1970-01-01.
struct Fecha {
  int64_t segundos;  // UTC when con_zona, else the wall-clock time of an unnamed zone
  bool con_zona;     // the text carried its own offset ("Z", "+02:00", "-0500")
  bool fraccion;     // the seconds had a non-zero fraction (dropped)
  bool ano_al_final = false;  // the year came last ("01/02/2024"): day and month may be read either way
};

// Reads a date with an optional time of day, white space around it ignored:
// year first ("2024-01-31", "2024.01.31", "2024/01/31", "20240131") or year
// last ("31/01/2024", "01-31-2024", "31.01.2024"; day before month when
// `dia_primero`), then optionally " " or "T", "H:MM", "HH:MM:SS",
// "HH:MM:SS.fff" or "HHMMSS", and optionally an offset "Z", "+hh:mm", "+hhmm" or "+hh",
// which "UTC" or "GMT" may precede or stand for ("GMT+0100", "UTC").
// nullopt when the text is no such date or names a day that does not exist.
std::optional<Fecha> leer_fecha(std::string_view s, bool dia_primero);

// Wall-clock times of one zone of the time-zone database turned into UTC.
class ZonaLocal {
 public:
  // ValueError when the name is not shaped like a zone name or the database
  // does not know it. "UTC" needs no database.
  explicit ZonaLocal(std::string_view nombre);
  // The UTC seconds of a wall-clock time; nullopt for a time that does not
  // exist there (clocks going forward) or that happens twice (going back).
  std::optional<int64_t> a_utc(int64_t local);

 private:
  const date::time_zone* zona_ = nullptr;  // null: UTC
  // Wall-clock times in [desde_, hasta_) all have the offset desfase_ and no
  // other: the last answer of the database, kept for the rows that follow.
  int64_t desde_ = 1, hasta_ = 0, desfase_ = 0;
};

}  // namespace importar::interno
