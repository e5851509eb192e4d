// Yahoo chart histories: one request per download, the chart's lists turned
// into candle rows, daily prices adjusted for dividends and splits, intraday
// candles kept on the grid most of the answer uses.
#include <cmath>

#include "descargar/interno.hpp"

namespace descargar {

namespace interno {

std::string url_yahoo(std::string_view base, std::string_view sim, std::string_view v, int64_t ahora) {
  std::string u = std::string(base) + "/v8/finance/chart/" + std::string(sim);
  if (v == "1d") return u + "?period1=1325376000&period2=" + std::to_string(ahora) + "&interval=1d&events=div,splits";
  if (v == "1h") return u + "?interval=60m&range=730d";
  return u + "?interval=5m&range=60d";
}

}  // namespace interno

namespace {

// A key of a chart object; KeyError when the value is no object or lacks it.
const Json& clave(const Json& j, const char* k) {
  if (!j.is_object()) throw comun::TypeError("la respuesta del gráfico no tiene la forma esperada (falta '" +
                                             std::string(k) + "')");
  return comun::campo(j, k);
}

// The first element of a chart list.
const Json& primero(const Json& j, const char* nombre) {
  if (!j.is_array()) throw comun::TypeError("'" + std::string(nombre) + "' de la respuesta no es una lista");
  if (j.empty()) throw comun::IndexError("'" + std::string(nombre) + "' de la respuesta está vacía");
  return j[0];
}

const Json& lista(const Json& j, const char* k) {
  const Json& l = clave(j, k);
  if (!l.is_array()) throw comun::TypeError("'" + std::string(k) + "' de la respuesta no es una lista");
  return l;
}

constexpr const char* NO_EXISTE = "Yahoo Finance no conoce este símbolo";
constexpr const char* SIN_VELAS = "Yahoo Finance no tiene velas de este mercado en ese periodo";

bool nulo_o_cero(const Json& v) { return v.is_null() || (comun::es_numero(v) && comun::a_double(v) == 0); }

// A number of the answer as a row field, keeping its kind ("100" stays "100").
Campo campo(const Json& v) {
  if (v.is_number_unsigned()) return Campo(v.get<uint64_t>());
  if (v.is_number_integer()) return Campo(v.get<int64_t>());
  if (v.is_number_float()) return Campo(v.get<double>());
  return Campo(comun::py_str(v));
}

// The daily price lists adjusted by adjclose / close; a position without a
// factor becomes null.
void ajustar(std::vector<Json>& precios, const Json& cierre, const Json& ajustado) {
  std::vector<std::optional<double>> factor;
  for (size_t i = 0; i < std::min(cierre.size(), ajustado.size()); ++i) {
    if (nulo_o_cero(cierre[i]) || nulo_o_cero(ajustado[i]))
      factor.push_back(std::nullopt);
    else
      factor.push_back(comun::a_double(ajustado[i]) / comun::a_double(cierre[i]));
  }
  for (Json& p : precios) {
    Json nueva = Json::array();
    for (size_t i = 0; i < std::min(p.size(), factor.size()); ++i)
      nueva.push_back(p[i].is_null() || !factor[i] ? Json() : Json(comun::a_double(p[i]) * *factor[i]));
    p = std::move(nueva);
  }
}

// The rows of a chart answer (steps of parsing, adjusting and pairing lists).
// `vacio` tells a series that the service sent without any time: its way of
// saying that the range holds no candle.
Filas filas_de(const std::string& cuerpo, bool diario, bool& vacio) {
  const Json j = comun::loads(cuerpo);
  const Json& serie = primero(clave(clave(j, "chart"), "result"), "result");
  vacio = serie.is_object() && serie.contains("meta") && !serie.contains("timestamp");
  if (vacio) return {};
  const Json& indicadores = clave(serie, "indicators");
  const Json& cotiz = primero(clave(indicadores, "quote"), "quote");
  const Json& tiempos = lista(serie, "timestamp");
  std::vector<Json> precios = {lista(cotiz, "open"), lista(cotiz, "high"), lista(cotiz, "low"),
                               lista(cotiz, "close")};
  if (diario && indicadores.is_object() && indicadores.contains("adjclose")) {
    const Json& a = primero(indicadores["adjclose"], "adjclose");
    const Json& ajustado = lista(a, "adjclose");
    if (!ajustado.empty()) ajustar(precios, lista(cotiz, "close"), ajustado);
  }
  Json volumen = cotiz.contains("volume") ? cotiz["volume"] : Json();
  if (!volumen.is_array() || volumen.empty()) volumen = Json(std::vector<int>(tiempos.size(), 0));
  size_t n = std::min(tiempos.size(), volumen.size());
  for (const Json& p : precios) n = std::min(n, p.size());
  Filas filas;
  for (size_t i = 0; i < n; ++i) {
    if (std::any_of(precios.begin(), precios.end(), [&](const Json& p) { return p[i].is_null(); })) continue;
    const int64_t t = comun::py_int(tiempos[i]);
    filas.poner(t, {campo(tiempos[i]), campo(precios[0][i]), campo(precios[1][i]), campo(precios[2][i]),
                    campo(precios[3][i]), volumen[i].is_null() ? Campo(0) : campo(volumen[i])});
  }
  return filas;
}

// What an error answer of the chart service says, as ": description" (its
// JSON {"chart": {"error": {"description": …}}}); empty when it says nothing readable.
std::string motivo_yahoo(const std::string& cuerpo) {
  try {
    const Json j = comun::loads(cuerpo);
    for (const char* raiz : {"chart", "finance"}) {
      const Json e = j.value(raiz, Json::object()).value("error", Json::object());
      const Json d = e.is_object() ? e.value("description", Json()) : Json();
      if (d.is_string() && !d.get_ref<const std::string&>().empty()) return " (" + comun::cortar(d.get<std::string>(), 160) + ")";
    }
  } catch (const std::exception&) {
  }
  return "";
}

// The time of most candles modulo `paso`: that of the middle time.
int64_t fase(const Filas& filas, int64_t paso) {
  if (filas.empty()) return 0;
  auto it = filas.begin();
  std::advance(it, filas.size() / 2);
  return comun::floor_mod((*it).t, paso);
}

}  // namespace

Resultado yahoo(const std::string& sim, const std::string& clase, const std::string& v, const Aviso& aviso) {
  aviso(sim + " " + v);
  const double ahora = comun::ahora();
  interno::OpcionesBajar op;
  op.reintentar_cortes = true;  // a cut answer is asked again, as any failed attempt
  const std::string url = interno::url_yahoo(base("yahoo_grafico"), sim, v, static_cast<int64_t>(ahora));
  const interno::Bajada b = interno::bajar_con(url, op);
  const std::optional<std::string>& cuerpo = b.cuerpo;
  if (!cuerpo) {
    if (b.sin_conexion) return interno::sin_conexion(url);
    if (b.estado != 0) return "Yahoo respondió con el error " + std::to_string(b.estado) + motivo_yahoo(b.error);
    return false;
  }
  // The service answers 404 for a symbol it does not know: trying again will not help.
  if (cuerpo->empty()) return std::string(NO_EXISTE);
  bool vacio = false;
  Filas nuevas = filas_de(*cuerpo, v == "1d", vacio);
  const fs::path ruta = nombre_archivo_velas(clase, sim, v);
  Filas filas;
  if (v == "1d") {
    filas = std::move(nuevas);
  } else {
    const int64_t paso = v == "1h" ? 3600 : 300;
    const int64_t f = fase(nuevas, paso);
    // Candles off the grid of the majority, and the one still forming, go.
    nuevas.quitar_si([&](int64_t t) {
      return comun::floor_mod(t, paso) != f || static_cast<double>(t + paso) > ahora;
    });
    filas = _leer(ruta);
    if (!nuevas.empty()) {
      filas.mezclar(nuevas);
      filas.quitar_si([&](int64_t t) { return comun::floor_mod(t, paso) != f; });
    }
  }
  if (filas.empty()) return vacio ? Resultado(std::string(SIN_VELAS)) : Resultado(false);
  guardar(ruta, filas);
  return true;
}

}  // namespace descargar
