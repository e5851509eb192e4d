#include "servidor/estado/razones.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "generador/generador.hpp"
#include "motor/simulador.hpp"

namespace servidor {

namespace {

const char* const SIN_REFERENCIA = "sin referencia de comprar y mantener";

// m[k] as a number; none when it is missing, null or not a number.
std::optional<double> numero(const Json& m, const char* k) {
  if (!m.is_object()) return std::nullopt;
  auto it = m.find(k);
  if (it == m.end() || !comun::es_numero(*it)) return std::nullopt;
  return it->get<double>();
}

std::string o_raya(const std::optional<double>& x, int decimales, bool signo = false) {
  return x ? cifra(*x, decimales, signo) : "–";
}

// A stored block when it is a non-empty map; null otherwise.
Json bloque(const Json& registro, const char* k) {
  auto it = registro.find(k);
  if (it == registro.end() || !it->is_object() || it->empty()) return nullptr;
  return *it;
}

std::vector<double> netos(const std::vector<motor::Operacion>& ops) {
  std::vector<double> r;
  r.reserve(ops.size());
  for (const auto& o : ops) r.push_back(o.neto);
  return r;
}

// The blind stretch of `registro` backtested now, as the exam measures it.
MedidasCiegas medir_ciegas(const Json& registro) {
  std::lock_guard<std::mutex> cerrojo(generador::CERROJO());
  const generador::Preparada p = generador::preparar(registro);
  const auto [ta, corte, tr, fin] = p.t;
  const double anos = static_cast<double>(tr - corte) / motor::ANO;
  const std::vector<double> r = netos(p.lab->correr(p.c, p.mb, corte, tr));
  MedidasCiegas m;
  m.ciegas = motor::medir(r, anos);
  m.doble = motor::medir(netos(p.lab->correr(p.c, p.mb, corte, tr, 2.0)), anos);
  const std::size_t n = r.size();
  if (n >= 4) {
    std::size_t i = 0;
    for (std::size_t parte = 0; parte < 4; ++parte) {
      double s = 0;
      for (std::size_t fin_parte = i + n / 4 + (parte < n % 4 ? 1 : 0); i < fin_parte; ++i) s += std::log1p(r[i]);
      m.partes.push_back((std::exp(s) - 1.0) * 100.0);
    }
  }
  return m;
}

std::string unir(const Json& lista, const char* separador) {
  std::string s;
  if (!lista.is_array()) return s;
  for (const Json& x : lista) s += (s.empty() ? "" : separador) + (x.is_string() ? x.get<std::string>() : comun::py_str(x));
  return s;
}

// The value behind one exam criterion, in words; null when unknown.
Json medido(const std::string& texto, const Json& examen, const std::optional<MedidasCiegas>& m) {
  if (texto == "el examen no se pudo hacer") return examen.value("error", Json(nullptr));
  if (texto.starts_with("supera al azar")) {
    const auto p = numero(examen, "p");
    return p ? Json("p = " + cifra(*p, 4)) : Json(nullptr);
  }
  if (texto == "banco robusto") {
    const Json robusto = examen.value("robusto", Json::object());
    if (!robusto.is_object()) return nullptr;
    const Json fallos = robusto.value("fallos", Json::array());
    const std::string avisos = unir(robusto.value("avisos", Json::array()), ", ");
    std::string s = fallos.is_array() && !fallos.empty() ? "falla: " + unir(fallos, ", ") : "sin fallos";
    return avisos.empty() ? s : s + " · aviso: " + avisos;
  }
  const Json ciegas = m ? m->ciegas : Json::object();
  const auto anual = numero(ciegas, "anual");
  if (texto == "gana a comprar y mantener") {
    const auto mercado = numero(examen, "mercado");
    if (!mercado) return SIN_REFERENCIA;
    return o_raya(anual, 1, true) + " %/año frente a " + cifra(*mercado, 1, true) + " %/año del mercado";
  }
  if (!m) return nullptr;
  if (texto == "30 operaciones a ciegas") return o_raya(numero(ciegas, "ops"), 0) + " operaciones";
  if (texto == "+10 %/año") return o_raya(anual, 1, true) + " %/año";
  if (texto == "factor de beneficio 1,4") return "factor " + o_raya(numero(ciegas, "pf"), 2);
  if (texto == "caída menor de 25 %") return "caída " + o_raya(numero(ciegas, "caida"), 1) + " %";
  if (texto == "gana con costes dobles") return o_raya(numero(m->doble, "anual"), 1, true) + " %/año con costes dobles";
  if (texto == "3 de 4 tramos positivos" || texto == "el último tramo (lo más reciente) gana") {
    if (m->partes.size() < 4) return "menos de 4 operaciones a ciegas";
    if (texto != "3 de 4 tramos positivos") return "último tramo " + cifra(m->partes[3], 1, true) + " %";
    std::string s;
    int positivas = 0;
    for (double x : m->partes) {
      s += (s.empty() ? "" : " · ") + cifra(x, 1, true);
      if (x > 0) ++positivas;
    }
    return std::to_string(positivas) + " de 4 positivos: " + s + " %";
  }
  return nullptr;
}

// A criterion whose value could not be measured keeps the verdict it was
// given and says so with "sin_medir", so that it does not read as measured.
Json regla(std::string texto, bool pasa, Json medido, bool sin_medir = false) {
  Json r{{"texto", std::move(texto)}, {"pasa", pasa}, {"medido", std::move(medido)}};
  if (sin_medir) r["sin_medir"] = true;
  return r;
}


Json fila(const char* medida, int decimales, const std::optional<double>& ciegas, const std::optional<double>& reserva) {
  auto v = [](const std::optional<double>& x) { return x ? Json(*x) : Json(nullptr); };
  return Json{{"medida", medida}, {"decimales", decimales}, {"ciegas", v(ciegas)}, {"reserva", v(reserva)}};
}

}  // namespace

std::string cifra(double x, int decimales, bool signo) {
  if (!std::isfinite(x)) return x > 0 ? "∞" : x < 0 ? "-∞" : "–";
  char b[64];
  std::snprintf(b, sizeof b, signo ? "%+.*f" : "%.*f", decimales, x);
  std::string s = b;
  std::replace(s.begin(), s.end(), '.', ',');
  // "-0,0" reads as a loss that is not there.
  if (s.find_first_not_of("+-0,") == std::string::npos) s.erase(0, s[0] == '-' || s[0] == '+' ? 1 : 0);
  return s;
}

Json criterios_medidos(const Json& examen, const std::optional<MedidasCiegas>& medidas) {
  Json v = Json::array();
  const Json criterios = examen.value("criterios", Json::array());
  if (!criterios.is_array()) return v;
  for (const Json& c : criterios) {
    if (!c.is_array() || c.size() < 2) continue;
    const std::string texto = c[0].is_string() ? c[0].get<std::string>() : comun::py_str(c[0]);
    Json m = medido(texto, examen, medidas);
    const bool sin_medir = m == SIN_REFERENCIA;
    v.push_back(regla(texto, comun::py_truthy(c[1]), std::move(m), sin_medir));
  }
  return v;
}

Json reglas_reserva(const Json& reserva, const std::string& tf) {
  const Json m = reserva.value("reserva", Json::object());
  const Json doble = reserva.value("doble", Json::object());
  const auto ops = numero(m, "ops"), pf = numero(m, "pf"), anual = numero(m, "anual"), anos = numero(m, "anos");
  const auto anual_doble = numero(doble, "anual"), mercado = numero(reserva, "mercado"), p = numero(reserva, "p");
  const double minimo = std::max(1.0, std::ceil(motor::OPS_MINIMAS * anos.value_or(0.0)));
  const bool minutos = std::find(motor::MINS.begin(), motor::MINS.end(), tf) != motor::MINS.end();

  Json v = Json::array();
  v.push_back(regla("al menos " + cifra(minimo, 0) + " operaciones (" + std::to_string(motor::OPS_MINIMAS) +
                        " al año en " + o_raya(anos, 2) + " años de reserva)",
                    ops && *ops >= minimo, o_raya(ops, 0) + " operaciones"));
  v.push_back(regla("factor de beneficio 1,2", pf && *pf >= 1.2, "factor " + o_raya(pf, 2)));
  v.push_back(regla("gana con costes dobles", anual_doble && *anual_doble > 0,
                    o_raya(anual_doble, 1, true) + " %/año con costes dobles"));
  const bool gana_mercado = !mercado || minutos || (anual && *anual > *mercado);
  v.push_back(regla("gana a comprar y mantener", gana_mercado,
                    minutos   ? "no se compara en velas de minutos"
                    : mercado ? o_raya(anual, 1, true) + " %/año frente a " + cifra(*mercado, 1, true) + " %/año del mercado"
                              : SIN_REFERENCIA,
                    minutos || !mercado));
  v.push_back(regla("supera al azar (p < " + comun::py_repr(motor::LISTON_FINAL) + ")", p && *p < motor::LISTON_FINAL,
                    "p = " + o_raya(p, 4)));
  return v;
}

Json razones(const Json& registro) {
  const Json examen = bloque(registro, "examen");
  const Json reserva = bloque(registro, "reserva");
  Json r = Json{{"examen", nullptr}, {"reserva", nullptr}};
  if (examen.is_null() && reserva.is_null()) return r;

  std::optional<MedidasCiegas> medidas;
  std::string error;
  try {
    medidas = medir_ciegas(registro);
  } catch (const std::exception& e) {
    error = comun::cortar("No se pudo medir el tramo a ciegas: " + comun::texto_error(e), 200);
  }
  const Json ex = examen.is_null() ? Json::object() : examen;

  if (!examen.is_null()) {
    r["examen"] = Json{{"hora", ex.value("hora", Json(nullptr))},
                       {"aprobado", comun::py_truthy(ex.value("aprobado", Json(false)))},
                       {"p", ex.value("p", Json(nullptr))},
                       {"liston", motor::LISTON_BUSQUEDA},
                       {"mercado", ex.value("mercado", Json(nullptr))},
                       {"por_ano", ex.value("por_ano", Json(nullptr))},
                       {"robusto", ex.value("robusto", Json(nullptr))},
                       {"error", ex.value("error", Json(nullptr))},
                       {"criterios", criterios_medidos(ex, medidas)},
                       {"error_medida", error.empty() ? Json(nullptr) : Json(error)}};
  }
  if (!reserva.is_null()) {
    const Json tf = registro.value("tf", Json(""));
    const Json reglas = reglas_reserva(reserva, tf.is_string() ? tf.get<std::string>() : "");
    Json falla = nullptr;
    for (std::size_t i = 0; i < reglas.size() && falla.is_null(); ++i)
      if (!reglas[i]["pasa"].get<bool>()) falla = i;
    const Json ciegas = medidas ? medidas->ciegas : registro.value("ciegas", Json::object());
    const Json doble = medidas ? medidas->doble : Json::object();
    const Json res = reserva.value("reserva", Json::object());
    const Json res_doble = reserva.value("doble", Json::object());
    Json filas = Json::array();
    for (auto [clave, nombre, dec] : {std::tuple{"ops", "Operaciones", 0}, std::tuple{"anual", "Anual %", 1},
                                      std::tuple{"pf", "Factor de beneficio", 2}, std::tuple{"caida", "Caída máx. %", 1}})
      filas.push_back(fila(nombre, dec, numero(ciegas, clave), numero(res, clave)));
    filas.push_back(fila("Anual con costes dobles %", 1, numero(doble, "anual"), numero(res_doble, "anual")));
    filas.push_back(fila("Comprar y mantener %/año", 1, numero(ex, "mercado"), numero(reserva, "mercado")));
    filas.push_back(fila("p (azar)", 4, numero(ex, "p"), numero(reserva, "p")));
    r["reserva"] = Json{{"hora", reserva.value("hora", Json(nullptr))},
                        {"aprobada", comun::py_truthy(reserva.value("aprobada", Json(false)))},
                        {"desde", reserva.value("desde", Json(nullptr))},
                        {"reglas", reglas},
                        {"falla", falla},
                        {"medidas", std::move(filas)}};
  }
  return r;
}

}  // namespace servidor
