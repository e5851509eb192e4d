// What the exporters share: record fields, market lists and the checks of the
// names that become files, the placeholder values common to the templates,
// the rules block, template reading and filling, and the written file.
#include <algorithm>
#include <cmath>
#include <map>

#include "generador/generador.hpp"
#include "llevar_metatrader/llevar_metatrader.hpp"
#include "rutas/rutas.hpp"

namespace llevar_metatrader::comunes {

std::string fecha() { return comun::hora_local("%d/%m/%Y", RELOJ()); }

const Json& campo(const Json& x, const char* clave) {
  if (!x.is_object()) throw comun::TypeError("se esperaba un objeto con «" + std::string(clave) + "»");
  return comun::campo(x, clave);
}

std::string sin_y(std::string_view s) { return std::string(s.rfind("Y-", 0) == 0 ? s.substr(2) : s); }

namespace {
std::string texto(const Json& v, const char* que) {
  if (!v.is_string()) throw comun::TypeError(std::string(que) + " debe ser un texto, no " + comun::py_str(v));
  return v.get<std::string>();
}
}  // namespace

std::vector<std::string> mercados(const Json& x) {
  auto it = x.find("cartera");
  if (it != x.end() && comun::py_truthy(*it)) {
    if (!it->is_array()) throw comun::TypeError("«cartera» debe ser una lista de mercados");
    std::vector<std::string> v;
    for (const auto& m : *it) v.push_back(texto(m, "cada mercado de la cartera"));
    return v;
  }
  return {texto(campo(x, "mercado"), "el mercado")};
}

void comprobar_id(const std::string& id) {
  for (unsigned char c : id)
    if (!std::isalnum(c) && c != '_' && c != '-')
      throw comun::ValueError("el id «" + id + "» no sirve como nombre de archivo");
}

void comprobar_mercado(const std::string& m) {
  bool ok = !m.empty() && m.size() <= 24 && m.find("..") == std::string::npos;
  for (unsigned char c : m) ok = ok && (std::isalnum(c) || std::string_view(".^=_-").find(static_cast<char>(c)) != std::string_view::npos);
  if (!ok) throw comun::ValueError("el mercado «" + m + "» no sirve como nombre de archivo");
}

std::string nombre_repetido(const std::vector<std::string>& mercados, const std::vector<std::string>& nombres) {
  std::map<std::string, size_t> vistos;
  for (size_t k = 0; k < nombres.size(); ++k)
    if (auto [it, nuevo] = vistos.emplace(nombres[k], k); !nuevo)
      return "los mercados «" + mercados[it->second] + "» y «" + mercados[k] + "» de la cartera darían el mismo archivo " +
             nombres[k];
  return "";
}

Json rechazo(const Json& id, std::string_view plataforma, const std::string& motivo) {
  return Json{{"ok", false},
              {"texto", comun::py_str(id) + " todavía no se puede exportar a " + std::string(plataforma) + ": " + motivo + "."}};
}

Json reglas(const Json& gen, double lado) {
  auto falta = [&gen](const char* k) {
    auto it = gen.find(k);
    return it == gen.end() || it->is_null();
  };
  if (!gen.is_object() || (!falta("filtros") && !falta("tp"))) return generador::reglas(gen, lado);
  Json g = gen;
  if (falta("filtros")) g["filtros"] = Json::array();
  if (falta("tp")) g["tp"] = 0;
  return generador::reglas(g, lado);
}

std::string lista_cartera(const Json& cartera) {
  std::string lista;
  for (const auto& m : cartera) lista += (lista.empty() ? "" : ", ") + sin_y(texto(m, "cada mercado de la cartera"));
  return lista;
}

Json por_mercado(const Json& x, const std::vector<std::string>& mercados, const std::vector<std::string>& sufijos,
                 const ExportarUno& uno) {
  const size_t n = mercados.size();
  std::optional<Json> cartera;
  if (n >= 2) cartera = Json(mercados);
  Json archivos = Json::array();
  for (size_t k = 0; k < n; ++k) {
    Json copia = x;
    copia["mercado"] = mercados[k];
    copia["cartera"] = nullptr;
    archivos.push_back(uno(copia, 1.0 / static_cast<double>(n), sufijos[k], cartera));
  }
  Json r = archivos.at(0);
  r["archivos"] = std::move(archivos);
  return r;
}

std::string nombres_archivos(const Json& respuesta) {
  std::string lista;
  for (const auto& a : respuesta["archivos"]) lista += (lista.empty() ? "" : ", ") + a["nombre"].get<std::string>();
  return lista;
}

namespace {

// A value that may be absent, none or 0 ("x or 0"): its literal, else 0.0.
std::string o_cero(const Json& g, const char* clave) {
  auto it = g.find(clave);
  return f(it != g.end() && comun::py_truthy(*it) ? *it : Json(0));
}

std::string salida(const Json& gen) {
  const Json& s = campo(gen, "salida");
  if (s == "fija") return "0";
  if (s == "arrastre") return "1";
  if (s == "contraria") return "2";
  throw comun::KeyError(comun::py_str(s));
}

bool es_rth(const Json& clase, const Json& tf) {
  static constexpr std::array<std::string_view, 6> intradia{"1m", "5m", "10m", "15m", "30m", "1h"};
  if (clase != "accion" && clase != "etf") return false;
  return tf.is_string() && std::find(intradia.begin(), intradia.end(), tf.get<std::string>()) != intradia.end();
}

}  // namespace

int64_t historia(int64_t necesarias) {
  return std::max<int64_t>(1500, static_cast<int64_t>(std::trunc(1.1 * static_cast<double>(necesarias))));
}

Valores valores(const Json& x, const Json& gen, double fraccion) {
  Valores v;
  const Json& tf = campo(x, "tf");
  const Json clase = x.value("clase", Json());
  auto riesgo = x.find("riesgo_pct");
  v.riesgo = f(riesgo != x.end() && !riesgo->is_null() ? *riesgo : Json(1.0));
  v.apal = f(generador::apalancamiento(clase, x.value("mercado", Json())));
  v.rth = es_rth(clase, tf) ? "true" : "false";
  v.lado = comun::a_double(campo(x, "lado")) > 0 ? "1" : "-1";
  v.stop = f(campo(gen, "stop"));
  v.tp = o_cero(gen, "tp");
  v.salida = salida(gen);
  v.be = o_cero(gen, "be");
  v.barras = _i(campo(gen, "barras"));
  auto ses = gen.find("sesion");
  v.sesion = ses != gen.end() && comun::py_truthy(*ses) ? "true" : "false";
  auto en = gen.find("entrada");
  const Json ent = en != gen.end() && comun::py_truthy(*en) ? *en : Json::object();
  auto tipo = ent.find("tipo");
  v.entrada = tipo == ent.end() ? "0" : *tipo == "stop" ? "1" : *tipo == "limite" ? "2" : "0";
  v.entrada_k = f(ent.contains("k") ? ent["k"] : Json(0));
  v.entrada_vence = _i(ent.contains("vence") ? ent["vence"] : Json(1));
  v.historia = std::to_string(historia(generador::historia_necesaria(gen, texto(tf, "la temporalidad"), clase)));
  v.fraccion = f(fraccion);
  return v;
}

std::string bloque_reglas(const Json& reglas, std::string_view prefijo, const std::string& mercado,
                          const std::string& cartera) {
  std::vector<std::string> lineas{"", "Entrada: " + texto(campo(reglas, "entrada"), "la regla de entrada")};
  for (const auto& s : campo(reglas, "filtros")) lineas.push_back("  y si " + texto(s, "la regla de un filtro"));
  lineas.push_back("Salida: " + texto(campo(reglas, "salida"), "la regla de salida"));
  lineas.push_back(mercado);
  if (!cartera.empty()) lineas.push_back(cartera);
  std::string out;
  for (size_t k = 0; k < lineas.size(); ++k) {
    if (k) out += '\n';
    out += std::string(prefijo) + lineas[k];
  }
  return out;
}

std::string leer_texto(const fs::path& ruta) {
  const auto bytes = comun::leer_texto(ruta);
  if (!bytes) throw comun::ErrorPy("FileNotFoundError", "falta el archivo " + ruta.string());
  if (!comun::utf8_valido(*bytes)) throw comun::ValueError("el archivo " + ruta.string() + " no es texto UTF-8");
  std::string out;
  out.reserve(bytes->size());
  for (size_t k = 0; k < bytes->size(); ++k) {
    const char c = (*bytes)[k];
    if (c == '\r') {
      out += '\n';
      if (k + 1 < bytes->size() && (*bytes)[k + 1] == '\n') ++k;
    } else {
      out += c;
    }
  }
  return out;
}

std::string rellenar(std::string texto, const Marcadores& m) {
  for (const auto& [nombre, valor] : m) {
    const std::string marca = "{{" + nombre + "}}";
    std::string out;
    size_t desde = 0;
    for (size_t k; (k = texto.find(marca, desde)) != std::string::npos; desde = k + marca.size())
      out.append(texto, desde, k - desde).append(valor);
    out.append(texto, desde, std::string::npos);
    texto = std::move(out);
  }
  return texto;
}

Marcadores tamano(const Valores& v) { return {{"RIESGO", v.riesgo}, {"APAL", v.apal}, {"RTH", v.rth}}; }

Marcadores ejecucion(const Valores& v) {
  return {{"LADO", v.lado},       {"STOP", v.stop},       {"TP", v.tp},
          {"SALIDA", v.salida},   {"BE", v.be},           {"BARRAS", v.barras},
          {"SESION", v.sesion},   {"ENTRADA", v.entrada}, {"ENTRADA_K", v.entrada_k},
          {"ENTRADA_VENCE", v.entrada_vence}};
}

const fs::path& Carpeta::ruta() {
  std::lock_guard<std::mutex> g(cerrojo_);
  if (!ruta_) ruta_ = rutas::carpeta_recursos(recurso_);
  return *ruta_;
}

void Carpeta::apuntar(const fs::path& carpeta) {
  std::lock_guard<std::mutex> g(cerrojo_);
  ruta_ = carpeta;
}

Archivos archivos(const Json& x, std::string (*sufijo)(const std::string& mercado),
                  std::string (*nombre)(const std::string& id, const std::string& sufijo)) {
  Archivos a;
  a.mercados = mercados(x);
  const std::string id = texto(campo(x, "id"), "el id");
  comprobar_id(id);
  for (const auto& m : a.mercados) {
    comprobar_mercado(m);
    a.sufijos.push_back(a.mercados.size() == 1 ? "" : sufijo(m));
    a.nombres.push_back(nombre(id, a.sufijos.back()));
  }
  a.motivo = nombre_repetido(a.mercados, a.nombres);
  return a;
}

Json respuesta(const fs::path& ruta, const std::string& nombre, const std::string& codigo, const std::string& texto) {
  return Json{{"ok", true}, {"ruta", ruta.string()}, {"nombre", nombre}, {"codigo", codigo}, {"texto", texto}};
}

fs::path escribir(const fs::path& carpeta, const std::string& nombre, const std::string& codigo, bool bom,
                  std::string_view fin_linea) {
  fs::create_directories(carpeta);
  std::string bytes = bom ? "\xEF\xBB\xBF" : "";
  bytes.reserve(codigo.size() + codigo.size() / 16 + 3);
  for (char c : codigo) {
    if (c == '\n')
      bytes += fin_linea;
    else
      bytes += c;
  }
  const fs::path ruta = carpeta / nombre;
  comun::escribir_atomico(ruta, bytes);
  return ruta;
}

}  // namespace llevar_metatrader::comunes
