// CSV candle import: the text of almost any CSV file of candles (a broker's
// download, a MetaTrader history export, a charting site's export) into one
// market candle file of the user's data folder.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace importar {

// A column of the candle table and the file column names it accepts (as
// normalised: trimmed of white space, lower-cased).
struct Alias {
  std::string_view clave;
  std::span<const std::string_view> nombres;
};
// open, high, low, close, volume, in this order.
extern const std::array<Alias, 5> NOMBRES;
// The names of date columns.
extern const std::array<std::string_view, 11> FECHA;

struct Resultado {
  bool ok;
  std::string texto;  // the success text, or the one Spanish sentence of a refusal
};

// Imports the CSV `texto` (UTF-8, or UTF-16 with its byte-order mark) as the candles of `velas` ("1m", "5m", "1h", "1d")
// of market `clase` and `simbolo` (cleaned first: "eur/usd" -> "EURUSD");
// dates without their own offset are wall-clock times of `zona`. Refusals of
// the input come back as {false, sentence}; nothing is written then. On success
// the candle file is replaced whole in one rename. A zone the time-zone
// database does not know (when a date needs it) and a failed write throw.
Resultado importar(std::string_view texto, std::string_view clase, std::string_view simbolo, std::string_view velas,
                   std::string_view zona = "UTC");

}  // namespace importar
