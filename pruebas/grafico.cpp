// A stand-in answer of the chart service of the public source of daily candles.
#include <string>

#include "pruebas/pruebas.hpp"

namespace pruebas {

std::string grafico_diario(int n, std::int64_t desde) {
  std::string t, o, c, h, l;
  for (int i = 0; i < n; ++i) {
    const std::string sep = i ? "," : "";
    t += sep + std::to_string(desde + 86400LL * i);
    o += sep + std::to_string(100 + i % 17);
    c += sep + std::to_string(101 + i % 13);
    h += sep + "300";
    l += sep + "50";
  }
  return R"({"chart":{"result":[{"timestamp":[)" + t + R"(],"indicators":{"quote":[{"open":[)" + o + R"(],"high":[)" +
         h + R"(],"low":[)" + l + R"(],"close":[)" + c + R"(],"volume":[)" + o + R"(]}]}}],"error":null}})";
}

}  // namespace pruebas
