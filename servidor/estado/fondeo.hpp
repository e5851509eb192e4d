// The trades the funding exams judge: those of an external strategy, or of a
// bank or archived strategy up to its reserve (computed once and cached);
// the UTC date of a time; and the free-source download that refreshes the
// market of a strategy.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "servidor/estado/cache_ops.hpp"
#include "servidor/servicios.hpp"

namespace servidor {

// No strategy with that id, or an external record missing one of its fields.
class EstrategiaNoEncontrada : public comun::ErrorPy {
 public:
  explicit EstrategiaNoEncontrada(const std::string& clave) : comun::ErrorPy(comun::KeyError(clave)) {}
};

// The trades of strategy `ident`: from fondeo_externas.json (never cached),
// else from the bank, else from the archive of tested strategies, else from
// that of suspended ones (the last line naming the id in its first 40
// characters wins), run on the lab and kept in estado()._OPS.
std::shared_ptr<const OpsEstrategia> ops_de(const std::string& ident, const Servicios& s);

// The trades whose signal bar lies at or after `corte`, in order.
std::vector<motor::Operacion> ciegas(const OpsEstrategia& o);

// "YYYY-MM-DD": the UTC date of `t` nanoseconds since 1970 (earlier times included).
std::string pd_fecha(std::int64_t t);

// The download order ("fuente:clase:símbolo:velas") that brings the market of
// a strategy record ("clase", "mercado", "tf") up to date from a free source:
// its catalogue source, else Yahoo for a valid symbol; none for a market
// imported from MetaTrader 5 or Interactive Brokers.
std::vector<std::string> fuente_gratis(const Json& registro, const ServiciosBanco& banco);

// The reply of "/api/fondeo": every template in force judged on the blind
// stretch (played as a loop) and on the whole history before the reserve;
// {"ok": false, "texto": "No se pudo calcular: …"} on any failure.
Json fondeo_de(const std::string& ident, const Servicios& s);

// The reply of "/api/fondeo_detalle": template `regla` (an unknown id takes
// the first in force) on the blind stretch when `tramo` is "ciegas", else on
// the whole history; `m` the multiplier, none for the simulator's best.
Json fondeo_detalle(const std::string& ident, const std::string& regla, const std::string& tramo,
                    std::optional<double> m, const Servicios& s);

// The reply of "/api/fondeo_reglas": the templates in force and the built-in ones.
Json fondeo_reglas();

}  // namespace servidor
