// Broker server clocks: the summer-time mask of a rule, the week-open hour of
// a market, the detection by week opens, the conversion to UTC and the text
// of a stored clock.
#include <algorithm>
#include <cctype>

#include "traer_metatrader/interno.hpp"

namespace traer_metatrader {

namespace interno {

Verano::Verano(std::string_view regla) {
  if (regla == "ninguno") return;
  zona_.emplace(regla == "europa" ? "Europe/London" : "America/New_York");
}

}  // namespace interno

std::vector<uint8_t> _verano(std::span<const int64_t> t, std::string_view regla) {
  interno::Verano v(regla);
  std::vector<uint8_t> r(t.size());
  for (size_t i = 0; i < t.size(); ++i) r[i] = v.en(t[i]) ? 1 : 0;
  return r;
}

std::optional<int> ancla_ny(std::string_view sim, std::string_view clase) {
  if (clase == "forex") return 17;
  std::string letras;
  for (char c : sim) {
    const char m = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (m >= 'A' && m <= 'Z') letras += m;
  }
  const std::string_view tres = std::string_view(letras).substr(0, 3);
  if (tres == "XAU" || tres == "XAG" || tres == "XPT" || tres == "XPD" || INDICES_EEUU(sim)) return 18;
  return std::nullopt;
}

namespace {

constexpr int64_t HORA = 3600;
constexpr int64_t DIA = 86400;

// Whether the UTC second falls on a Sunday at hour `ancla` in New York.
bool en_ancla(interno::Zona& ny, int64_t utc, int ancla) {
  const int64_t local = utc + ny.desfase(utc);
  const int64_t dia = comun::floor_div(local, DIA);
  const bool domingo = comun::floor_mod(dia + 4, 7) == 0;  // 1970-01-01 was a Thursday
  return domingo && comun::floor_mod(local, DIA) / HORA == ancla;
}

}  // namespace

std::optional<PorApertura> detectar(std::span<const int64_t> t_srv, std::optional<int> ancla) {
  std::vector<int64_t> aperturas;
  for (size_t i = 1; i < t_srv.size(); ++i)
    if (t_srv[i] - t_srv[i - 1] > 36 * HORA) aperturas.push_back(t_srv[i]);
  if (aperturas.size() < 20) return std::nullopt;

  interno::Zona ny("America/New_York");
  std::optional<PorApertura> mejor;
  for (std::string_view regla : REGLAS) {
    interno::Verano verano(regla);
    for (int d = DESFASE_MIN; d <= DESFASE_MAX; ++d) {
      size_t encajan = 0;
      for (int64_t t : aperturas) {
        // The summer rule is asked at the instant the server time gives in winter.
        const int64_t s = verano.en(t - d * HORA) ? 1 : 0;
        if (ancla && en_ancla(ny, t - (d + s) * HORA, *ancla)) ++encajan;
      }
      const double acierto = static_cast<double>(encajan) / static_cast<double>(aperturas.size());
      if (!mejor || acierto > mejor->acierto + 1e-9) mejor = PorApertura{d, std::string(regla), acierto};
    }
  }
  return mejor;
}

std::vector<int64_t> a_utc(std::span<const int64_t> t_srv, int w, std::string_view regla, bool diario) {
  std::vector<int64_t> r(t_srv.size());
  if (diario) {
    for (size_t i = 0; i < t_srv.size(); ++i) r[i] = t_srv[i] - comun::floor_mod(t_srv[i], DIA);
    return r;
  }
  interno::Verano verano(regla);
  const int64_t invierno = int64_t{w} * HORA;
  for (size_t i = 0; i < t_srv.size(); ++i) {
    const int64_t t = t_srv[i];
    r[i] = t - invierno - (verano.en(t - invierno) ? HORA : 0);
  }
  return r;
}

std::string describir(const Json& srv) {
  if (srv.is_null() || srv.empty()) return "sin averiguar";
  if (!srv.is_object()) throw comun::ValueError("la hora del servidor no es un registro");
  const auto d = srv.find("desfase");
  const auto r = srv.find("regla");
  if (d == srv.end() || !d->is_number_integer())
    throw comun::ValueError("la hora del servidor no tiene un desfase entero");
  static constexpr std::pair<std::string_view, std::string_view> TEXTOS[] = {
      {"europa", "con horario de verano europeo"},
      {"eeuu", "con horario de verano de EE. UU."},
      {"ninguno", "sin cambio de hora"}};
  const auto texto = std::find_if(std::begin(TEXTOS), std::end(TEXTOS), [&](const auto& p) {
    return r != srv.end() && r->is_string() && r->get<std::string>() == p.first;
  });
  if (texto == std::end(TEXTOS)) throw comun::ValueError("la hora del servidor no tiene una regla conocida");
  const int64_t n = d->get<int64_t>();
  std::string s =
      "GMT" + std::string(n >= 0 ? "+" : "") + std::to_string(n) + " en invierno, " + std::string(texto->second);
  const auto a = srv.find("auto");
  const auto m = srv.find("metodo");
  if (a == srv.end() || !comun::py_truthy(*a))
    s += " (elegido a mano)";
  else if (m != srv.end() && *m == "referencia")
    s += " (averiguado comparando con Binance)";
  else
    s += " (averiguado con la apertura de la semana: compruébalo)";
  return s;
}

}  // namespace traer_metatrader
