// The module's tables and file paths, and the JSON files' reader and writer.
#include "traer_metatrader/traer_metatrader.hpp"

#include <cctype>

namespace traer_metatrader {

fs::path CARPETA_SCRIPT() { return rutas::carpeta_recursos("mql5"); }
fs::path SERVIDORES() { return rutas::USUARIO() / "servidores_mt5.json"; }
fs::path FUENTES() { return rutas::USUARIO() / "fuentes_datos.json"; }

std::optional<std::string_view> velas_de_tf(std::string_view tf) {
  for (const auto& [clave, velas] : TF)
    if (clave == tf) return velas;
  return std::nullopt;
}

bool INDICES_EEUU(std::string_view simbolo) {
  // Each form with "_" where a blank may stand or not.
  static constexpr std::string_view formas[] = {"US_30",   "US_100", "US_500", "USTEC",  "NAS_100",
                                                "NDX",     "SPX_500", "SP_500", "DJ_30",  "DJI",
                                                "USA_30",  "USA_500", "USTECH", "WS30"};
  for (std::string_view f : formas) {
    size_t i = 0;
    bool ok = true;
    for (char c : f) {
      if (c == '_') {
        if (i < simbolo.size() && simbolo[i] == ' ') ++i;
        continue;
      }
      if (i >= simbolo.size() || std::toupper(static_cast<unsigned char>(simbolo[i])) != c) {
        ok = false;
        break;
      }
      ++i;
    }
    if (ok) return true;
  }
  return false;
}

Json _leer(const fs::path& p, const Json& defecto) { return comun::leer_json_o(p, defecto); }

void _guardar(const fs::path& p, const Json& d) {
  comun::OpcionesJson op;
  op.ensure_ascii = false;
  op.indent = 1;
  comun::escribir_atomico(p, comun::dumps(d, op));
}

}  // namespace traer_metatrader
