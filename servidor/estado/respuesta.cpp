#include "servidor/estado/respuesta.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "descargar/descargar.hpp"
#include "fondeo/fondeo.hpp"
#include "generador/generador.hpp"
#include "rutas/rutas.hpp"
#include "servidor/estado/globales.hpp"
#include "servidor/estado/mercados.hpp"
#include "servidor/estado/resumen_banco.hpp"
#include "servidor/estado/tareas.hpp"
#include "servidor/http/peticion.hpp"

namespace servidor {

namespace {

// m[k], or null when m is no map or lacks k.
Json campo(const Json& m, const char* k) {
  if (!m.is_object()) return nullptr;
  auto it = m.find(k);
  return it == m.end() ? Json(nullptr) : *it;
}

// The mark `k` of a result block; null when the block is null, empty or no map.
Json marca(const Json& bloque, const char* k) {
  if (!comun::py_truthy(bloque)) return nullptr;
  return campo(bloque, k);
}

Json lista_de(std::span<const std::string_view> textos) {
  Json l = Json::array();
  for (auto t : textos) l.push_back(t);
  return l;
}

Json rango_json(const generador::Rango& r) { return Json::array({r.lo.json(), r.hi.json()}); }

// A field of the editor: a range as {"rango": [lo, hi]}, a list of values as
// the list, `sobre` as null, weekdays and months as "dias" and "meses".
Json especificacion(const generador::Campo& c) {
  using generador::Dominio;
  Json valores = Json::array();
  for (const auto& v : c.valores()) valores.push_back(v.json());
  switch (c.dominio) {
    case Dominio::SiNo: return nullptr;
    case Dominio::Dias: return "dias";
    case Dominio::Meses: return "meses";
    case Dominio::Intervalo: return Json{{"rango", std::move(valores)}};
    case Dominio::Lista: break;
  }
  return valores;
}

Json editor() {
  Json rangos = Json::object();
  for (const auto& s : generador::SENALES) {
    Json r = Json::array();
    for (const auto& x : s.rangos()) r.push_back(rango_json(x));
    rangos[std::string(s.clave)] = std::move(r);
  }
  Json campos = Json::object();
  for (const auto& f : generador::FILTRO_CAMPOS) {
    Json l = Json::array();
    for (const auto& c : f.campos()) l.push_back(Json::array({c.nombre, especificacion(c)}));
    campos[std::string(f.clave)] = std::move(l);
  }
  Json tf_sup = Json::object();
  for (const auto& t : generador::TEMPORALIDADES) tf_sup[std::string(t.clave)] = lista_de(t.sup());
  std::vector<std::string_view> sin_tf;
  for (const auto& f : generador::FILTROS)
    if (f.sin_tf) sin_tf.push_back(f.clave);
  std::sort(sin_tf.begin(), sin_tf.end());
  return Json{{"rangos", std::move(rangos)}, {"campos", std::move(campos)}, {"tf_sup", std::move(tf_sup)},
              {"sin_tf", lista_de(sin_tf)}};
}

Json hacer_catalogos() {
  Json piezas = Json::object();
  for (const auto& s : generador::SENALES)
    piezas[std::string(s.clave)] = Json::array({s.nombre, s.grupo, s.descripcion, s.solo_intradia, s.volumen});
  Json filtros = Json::object();
  for (const auto& f : generador::FILTROS)
    filtros[std::string(f.clave)] = Json::array({f.nombre, f.grupo, f.descripcion, f.solo_intradia, f.volumen});
  Json escalas = Json::array();
  for (const auto& e : generador::ESCALAS) escalas.push_back(e.clave);
  return Json{{"piezas", std::move(piezas)},         {"filtros", std::move(filtros)},
              {"banco_max", generador::BANCO_MAX},   {"rankings", generador::rankings_json()},
              {"escalas", std::move(escalas)},       {"editor", editor()}};
}

// The text of the JSON file `ruta` as read (`defecto` when missing or damaged).
std::string texto_archivo(CacheEstado& cache, const fs::path& ruta, const Json& defecto) {
  return *cache.textos.dar(ruta.string(), {ruta},
                           [&](const std::string*) { return http::json(generador::leer(ruta, defecto)); });
}

// A piece of the reply made from one file by `hacer`.
std::string texto_de(CacheEstado& cache, const std::string& clave, const fs::path& ruta,
                     const std::function<Json()>& hacer) {
  return *cache.textos.dar(clave + "|" + ruta.string(), {ruta}, [&](const std::string*) { return http::json(hacer()); });
}

class Escritor {
 public:
  void pieza(std::string_view clave, std::string_view texto) {
    t_ += t_.empty() ? "{\"" : ", \"";
    t_ += clave;
    t_ += "\": ";
    t_ += texto;
  }
  void si_no(std::string_view clave, bool v) { pieza(clave, v ? "true" : "false"); }
  std::string fin() { return std::move(t_) + "}"; }

 private:
  std::string t_;
};

}  // namespace

Json resumen_estrategia(const Json& e, const Json& registro) {
  Json r = Json::object();
  for (const char* k : {"id", "mercado", "clase", "tf", "lado", "reglas", "eleccion", "ciegas", "nota", "generacion",
                        "hora", "grupo"})
    r[k] = campo(e, k);
  r["examen"] = marca(comun::campo(e, "examen"), "aprobado");
  r["reserva"] = marca(comun::campo(e, "reserva"), "aprobada");
  r["estres"] = marca(campo(e, "estres"), "veredicto");
  r["confianza"] = generador::confianza(e, registro);
  return r;
}

Json resumen_externa(const std::string& id, const Json& registro) {
  Json r = Json::object();
  for (const char* k : {"mercado", "tf", "lado", "origen", "ciegas", "nota", "reglas"}) r[k] = campo(registro, k);
  r["id"] = id;
  return r;
}

Json resumen_regla(const Json& regla) {
  Json r = Json::object();
  for (const char* k : {"id", "nombre", "empresa", "programa", "cuenta"}) r[k] = campo(regla, k);
  return r;
}

const Json& catalogos() {
  static const Json c = hacer_catalogos();
  return c;
}

Json archivadas_recientes(const fs::path& archivo, size_t n) {
  std::ifstream f(archivo, std::ios::binary | std::ios::ate);
  if (!f) return Json::array();
  const auto tam = static_cast<size_t>(f.tellg());
  f.seekg(static_cast<std::streamoff>(tam > COLA_ARCHIVO ? tam - COLA_ARCHIVO : 0));
  const std::string cola = http::utf8_reemplazado(
      std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()), "");
  auto lineas = generador::partir_lineas(cola);
  const size_t desde = lineas.size() > n ? lineas.size() - n : 0;
  Json lista = Json::array();
  for (size_t i = desde; i < lineas.size(); ++i) {
    Json rec;
    try {
      rec = comun::loads(lineas[i]);
    } catch (const comun::ErrorPy&) {
      continue;  // a line cut by the window, or one being written
    }
    if (!rec.is_object()) continue;
    const Json examen = campo(rec, "examen");
    Json falla = Json::array();
    const Json criterios = campo(examen, "criterios");
    if (criterios.is_array())
      for (const Json& c : criterios)
        if (c.is_array() && c.size() >= 2 && !comun::py_truthy(c[1])) falla.push_back(c[0]);
    lista.push_back(Json{{"id", campo(rec, "id")}, {"hora", campo(examen, "hora")}, {"falla", std::move(falla)}});
  }
  return lista;
}

std::string CacheEstado::mercados(const std::shared_ptr<const Json>& lista) {
  std::lock_guard<std::mutex> g(m_);
  if (lista != lista_) {
    texto_lista_ = lista ? http::json(*lista) : "null";
    lista_ = lista;
  }
  return texto_lista_;
}

std::string sello_texto(std::string_view texto) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a, 64 bits
  for (unsigned char c : texto) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char t[17];
  std::snprintf(t, sizeof t, "%016llx", static_cast<unsigned long long>(h));
  return t;
}

std::string CacheEstado::sello_banco(const std::shared_ptr<const ResumenBanco>& banco) {
  std::lock_guard<std::mutex> g(m_);
  if (banco != banco_sellado_) {
    sello_banco_ = sello_texto(banco->texto);
    banco_sellado_ = banco;
    if (versiones_.empty() || versiones_.back().first != sello_banco_) {
      versiones_.emplace_back(sello_banco_, std::make_shared<const std::string>(banco->texto));
      if (versiones_.size() > VERSIONES_BANCO) versiones_.pop_front();
    }
  }
  return sello_banco_;
}

std::shared_ptr<const std::string> CacheEstado::version_banco(const std::string& sello) {
  std::lock_guard<std::mutex> g(m_);
  for (const auto& [s, texto] : versiones_)
    if (s == sello) return texto;
  return nullptr;
}

std::optional<std::string> cambios_banco(std::string_view antes, std::string_view ahora) {
  const auto viejas = elementos_lista(antes);
  const auto nuevas = elementos_lista(ahora);
  if (!viejas || !nuevas) return std::nullopt;
  std::unordered_map<std::string_view, size_t> indice;
  for (size_t i = 0; i < viejas->size(); ++i) indice.emplace((*viejas)[i], i);
  std::string r = "[";
  for (size_t k = 0; k < nuevas->size(); ++k) {
    if (k) r += ", ";
    const auto it = indice.find((*nuevas)[k]);
    if (it != indice.end()) r += std::to_string(it->second);
    else r += (*nuevas)[k];
  }
  return r + "]";
}

std::string respuesta_estado(const Servicios& s, CacheEstado& cache, const std::optional<std::string>& sello_cliente) {
  const fs::path usuario = rutas::USUARIO();
  Escritor r;
  r.pieza("estado", texto_archivo(cache, generador::ESTADO(), Json::object()));
  r.si_no("en_marcha", en_marcha(s.tareas, "generar"));
  r.si_no("examinando", en_marcha(s.tareas, "examen"));
  r.si_no("examinador", en_marcha(s.tareas, "examinador"));
  r.si_no("reservando", en_marcha(s.tareas, "reserva"));
  const fs::path rbanco = generador::BANCO(), rresultados = generador::RESULTADOS();
  const auto banco = cache.banco.dar(rbanco.string(), {rbanco, rresultados}, [&](const ResumenBanco* anterior) {
    return resumir_banco(rbanco, rresultados, anterior);
  });
  const std::string sello = sello_cliente ? cache.sello_banco(banco) : "";
  std::optional<std::string> cambios;
  if (sello_cliente && *sello_cliente != sello)
    if (const auto antes = cache.version_banco(*sello_cliente)) cambios = cambios_banco(*antes, banco->texto);
  r.pieza("banco", sello_cliente && (*sello_cliente == sello || cambios) ? "null" : banco->texto);
  r.pieza("fondeo_externas", texto_de(cache, "externas", estado().EXTERNAS, [&] {
            const Json todas = externas(s.banco);
            Json l = Json::array();
            for (const auto& [id, registro] : todas.items()) l.push_back(resumen_externa(id, registro));
            return l;
          }));
  r.pieza("config", texto_de(cache, "config", generador::CONFIG(), [] { return generador::leer_config(generador::CONFIG()); }));
  r.pieza("mercados", cache.mercados(lista_mercados()));
  static const std::vector<std::pair<std::string, std::string>> fijos = [] {
    std::vector<std::pair<std::string, std::string>> v;
    for (const auto& [k, valor] : catalogos().items()) v.emplace_back(k, http::json(valor));
    return v;
  }();
  for (const auto& [k, texto] : fijos) r.pieza(k, texto);
  r.pieza("intentos_reserva",
          std::to_string(generador::intentos_en_mes(*banco->resultados, comun::hora_local("%m/%Y"))));
  r.pieza("max_reserva", std::to_string(generador::INTENTOS_RESERVA));
  const fs::path archivo = generador::_arch().first;
  r.pieza("archivadas", texto_de(cache, "archivadas", archivo, [&] { return archivadas_recientes(archivo); }));
  r.pieza("lote", texto_archivo(cache, usuario / "lote_robustez.json", nullptr));
  r.pieza("version", http::json(rutas::VERSION));
  r.pieza("fondeo_reglas", texto_de(cache, "reglas", fondeo::ARCHIVO(), [] {
            Json l = Json::array();
            for (const Json& regla : fondeo::reglas()) l.push_back(resumen_regla(regla));
            return l;
          }));
  r.pieza("ajustes", texto_de(cache, "ajustes", rutas::AJUSTES(), [] { return rutas::ajustes(); }));
  r.pieza("datos", http::json(usuario.string()));
  r.pieza("descarga", texto_archivo(cache, descargar::ESTADO(), Json::object()));
  if (sello_cliente) r.pieza("banco_sello", http::json(sello));
  if (cambios) r.pieza("banco_cambios", *cambios);
  return r.fin();
}

}  // namespace servidor
