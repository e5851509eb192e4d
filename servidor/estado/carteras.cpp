#include "servidor/estado/carteras.hpp"

#include <algorithm>
#include <utility>

#include "cartera/cartera.hpp"
#include "generador/generador.hpp"
#include "servidor/estado/avisos.hpp"
#include "servidor/estado/globales.hpp"

namespace servidor {

namespace {

constexpr std::string_view CACHE = "series_cache.json";

bool es_resultado(const std::string& archivo) {
  return archivo.ends_with(".json") && archivo != CACHE && !archivo.ends_with(".peticion.json");
}

Json fila(const std::string& archivo, const Json& r) {
  Json f = Json::object();
  f["nombre"] = archivo.substr(0, archivo.size() - 5);
  for (const char* clave : {"hora", "ok", "texto", "elegidas"})
    f[clave] = r.is_object() && r.contains(clave) ? r[clave] : Json(nullptr);
  return f;
}

}  // namespace

Json filas_carteras(const fs::path& carpeta, const std::vector<std::string>& archivos) {
  std::vector<std::pair<fs::file_time_type, std::string>> vistos;
  for (const std::string& archivo : archivos) {
    std::error_code ec;
    const auto t = fs::last_write_time(carpeta / archivo, ec);
    if (!ec) vistos.emplace_back(t, archivo);
  }
  std::stable_sort(vistos.begin(), vistos.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  Json lista = Json::array();
  for (const auto& [t, archivo] : vistos) {
    Json r = Json::object();
    try {
      const auto texto = comun::leer_texto(carpeta / archivo);
      if (!texto) continue;
      r = comun::loads(*texto);
    } catch (const std::exception&) {
      // Unreadable or damaged: listed with nulls.
    }
    lista.push_back(fila(archivo, r));
  }
  return lista;
}

Json cartera_en_marcha(const ServiciosTareas& t) {
  const auto ficha = t.info("cartera");
  if (!ficha) return Json::array();
  const Json args = ficha->value("args", Json::array());
  if (!args.is_array() || args.size() < 2) return Json::array();
  const std::string archivo = fs::path(comun::py_str(args[1])).filename().string();
  return Json::array({archivo.substr(0, archivo.size() - std::min<std::size_t>(5, archivo.size()))});
}

Json carteras_lista(const ServiciosTareas& t) {
  const fs::path& carpeta = estado().CARTERAS;
  fs::create_directories(carpeta);
  std::vector<std::string> archivos;
  for (const auto& e : fs::directory_iterator(carpeta)) {
    std::string archivo = e.path().filename().string();
    if (es_resultado(archivo)) archivos.push_back(std::move(archivo));
  }
  return Json{{"lista", filas_carteras(carpeta, archivos)}, {"en_marcha", cartera_en_marcha(t)}};
}

std::optional<Json> resultado_cartera(const std::string& n) {
  const fs::path ruta = estado().CARTERAS / (n + ".json");
  if (n.empty() || !fs::exists(ruta)) return std::nullopt;
  return generador::leer(ruta, Json::object());
}

Json candidatas_lista() {
  Json lista = Json::array();
  for (const auto& c : cartera::candidatas(avisar_entrada_apartada)) lista.push_back(c.json());
  return lista;
}

}  // namespace servidor
