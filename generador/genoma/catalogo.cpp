// Look-ups and JSON forms of the signal, filter and timeframe catalogues.

#include "generador/genoma/catalogo.hpp"

#include <algorithm>

#include "motor/motor.hpp"

namespace generador {

namespace {

template <class Tabla>
auto buscar(const Tabla& tabla, std::string_view clave) -> decltype(&tabla[0]) {
  for (const auto& fila : tabla)
    if (fila.clave == clave) return &fila;
  return nullptr;
}

const Temporalidad& temporalidad_o_error(std::string_view tf) {
  const Temporalidad* t = temporalidad(tf);
  if (!t) throw comun::KeyError(std::string(tf));
  return *t;
}

}  // namespace

Json Numero::json() const { return real ? Json(v) : Json(static_cast<int64_t>(v)); }

const Senal* senal(std::string_view fam) { return buscar(SENALES, fam); }
const Filtro* filtro(std::string_view t) { return buscar(FILTROS, t); }
const Vela* vela(std::string_view fam) { return buscar(VELAS, fam); }
const Temporalidad* temporalidad(std::string_view tf) { return buscar(TEMPORALIDADES, tf); }

bool vol_senal(std::string_view fam) {
  const Senal* s = senal(fam);
  return s && s->volumen;
}
bool vol_filtro(std::string_view t) {
  const Filtro* f = filtro(t);
  return f && f->volumen;
}
bool sin_tf(std::string_view t) {
  const Filtro* f = filtro(t);
  return f && f->sin_tf;
}

bool es_intradia(std::string_view tf) {
  return std::find(motor::MINS.begin(), motor::MINS.end(), tf) != motor::MINS.end();
}
bool es_intradia(const Json& tf) { return tf.is_string() && es_intradia(tf.get_ref<const std::string&>()); }

int MINUTOS(std::string_view tf) { return temporalidad_o_error(tf).minutos; }
std::string_view NOMBRE_TF(std::string_view tf) { return temporalidad_o_error(tf).nombre; }
std::span<const std::string_view> TF_SUP(std::string_view tf) { return temporalidad_o_error(tf).sup(); }

int VELAS_DIA(std::string_view fila, std::string_view tf) {
  const Temporalidad& t = temporalidad_o_error(tf);
  if (fila == "bolsa") return t.velas_bolsa;
  if (fila == "24h") return t.velas_24h;
  throw comun::KeyError(std::string(fila));
}

std::string_view fila_velas_dia(const Json& clase) {
  return clase == "accion" || clase == "etf" ? "bolsa" : "24h";
}

Json senales_json() {
  Json out = Json::object();
  for (const Senal& s : SENALES) {
    Json rangos = Json::array();
    for (const Rango& r : s.rangos()) rangos.push_back(Json::array({r.lo.json(), r.hi.json()}));
    out[std::string(s.clave)] = Json::array({s.nombre, s.grupo, s.descripcion, rangos, s.solo_intradia});
  }
  return out;
}

Json filtros_json() {
  Json out = Json::object();
  for (const Filtro& f : FILTROS)
    out[std::string(f.clave)] = Json::array({f.nombre, f.grupo, f.descripcion, f.solo_intradia});
  return out;
}

}  // namespace generador
