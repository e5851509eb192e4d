#include "servidor/estado/robustez.hpp"

#include <algorithm>
#include <exception>
#include <fstream>
#include <map>
#include <set>
#include <vector>

#include "generador/generador.hpp"
#include "servidor/estado/archivo.hpp"
#include "servidor/estado/avisos.hpp"
#include "servidor/estado/globales.hpp"
#include "servidor/estado/tareas.hpp"
#include "servidor/http/peticion.hpp"

namespace servidor {

namespace {

// The results record's block `k` when it is a non-empty map; else null.
const Json* bloque(const Json& r, const char* k) {
  if (!r.is_object()) return nullptr;
  auto it = r.find(k);
  if (it == r.end() || !it->is_object() || it->empty()) return nullptr;
  return &*it;
}

bool tiene_resultado(const Json& r) { return bloque(r, "pro") || bloque(r, "pro_rapida"); }

// Bank entries by id; the later of two entries with one id wins.
std::map<std::string, Json> banco_por_id() {
  std::map<std::string, Json> banco;
  for (auto& e : banco_legible())
    if (e["id"].is_string()) {
      std::string id = e["id"].get<std::string>();
      banco[id] = std::move(e);
    }
  return banco;
}

// The archive line of each id of `faltan` that the bank no longer holds: the
// first line of the first archive that carries it. Each raw line is tested
// for the ids before it is parsed, and the scan ends once every id is found.
void completar_con_archivos(std::map<std::string, Json>& banco, std::set<std::string> faltan) {
  for (const char* nombre : {generador::ARCHIVO_PROBADAS, generador::ARCHIVO_SUSPENDIDAS}) {
    if (faltan.empty()) return;
    auto nombra_alguna = [&](std::string_view linea) {
      return std::any_of(faltan.begin(), faltan.end(),
                         [&](const std::string& id) { return linea.find(id) != std::string_view::npos; });
    };
    recorrer_archivo(generador::BASE() / nombre, nombra_alguna, [&](const Json& r) {
      if (!r.is_object() || !r.contains("id") || !r["id"].is_string()) return false;
      auto it = faltan.find(r["id"].get<std::string>());
      if (it == faltan.end()) return false;
      banco[*it] = r;
      faltan.erase(it);
      return faltan.empty();
    });
  }
}

// The row of strategy `id` with results record `r`, or null when it holds no
// robustness result. A full result is shown over a quick one; a quick one
// shows its verdict as a label.
Json fila_pro(const std::string& id, const Json& r, const Json& e) {
  const Json* p = bloque(r, "pro");
  const Json* rap = p ? nullptr : bloque(r, "pro_rapida");
  Json mostrado;
  if (rap) {
    mostrado = *rap;
    const Json v = rap->contains("veredicto") ? (*rap)["veredicto"] : Json();
    mostrado["veredicto"] = v == "ORIENTATIVA" ? "RÁPIDA · sin fallos" : "RÁPIDA · " + comun::py_str(v);
    p = &mostrado;
  }
  if (!p) return nullptr;
  auto de = [](const Json& m, const char* k) { return m.is_object() && m.contains(k) ? m[k] : Json(); };
  Json fila = Json::object();
  fila["id"] = id;
  fila["mercado"] = de(e, "mercado");
  fila["tf"] = de(e, "tf");
  for (const auto& [k, v] : p->items()) fila[k] = v;
  const Json* montar = bloque(r, "robustez");
  fila["montar"] = montar ? de(*montar, "veredicto") : Json();
  fila["rapida"] = rap != nullptr;
  std::error_code ec;
  fila["informe"] = fs::exists(ruta_informe(id, rap != nullptr), ec);
  return fila;
}

int grupo(const Json& fila) {
  auto v = fila.find("veredicto");
  if (v == fila.end()) return 2;
  if (*v == "ROBUSTA") return 0;
  if (*v == "DUDOSA") return 1;
  return 2;
}

// The last `n` bytes of a file; nullopt when it does not exist.
std::optional<std::string> cola(const fs::path& ruta, size_t n) {
  std::ifstream f(ruta, std::ios::binary | std::ios::ate);
  if (!f) {
    std::error_code ec;
    if (!fs::exists(ruta, ec)) return std::nullopt;
    throw fs::filesystem_error("no se pudo leer el informe", ruta, std::make_error_code(std::errc::io_error));
  }
  const auto tam = static_cast<size_t>(f.tellg());
  const size_t desde = tam > n ? tam - n : 0;
  std::string bytes(tam - desde, '\0');
  f.seekg(static_cast<std::streamoff>(desde));
  f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(f.gcount()));
  return bytes;
}

// "\r\n" and a lone "\r" become "\n", as a text-mode read gives them.
std::string lineas_unix(std::string_view t) {
  std::string r;
  r.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '\r') {
      r += t[i];
      continue;
    }
    r += '\n';
    if (i + 1 < t.size() && t[i + 1] == '\n') ++i;
  }
  return r;
}

// The last n code points of valid UTF-8 text.
std::string ultimos(std::string t, size_t n) {
  size_t i = t.size();
  for (size_t vistos = 0; i > 0 && vistos < n;) {
    --i;
    if ((static_cast<unsigned char>(t[i]) & 0xC0) != 0x80) ++vistos;
  }
  return t.substr(i);
}

}  // namespace

bool id_estrategia(std::string_view id) {
  return id.size() >= 2 && id[0] == 'G' &&
         std::all_of(id.begin() + 1, id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string mayusculas(std::string_view texto) {
  std::string r(texto);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

fs::path ruta_informe(const std::string& id, bool rapido) {
  return estado().PRO_DIR / (id + (rapido ? "_rapida.txt" : ".txt"));
}

Json pro_lista(const Servicios& s) {
  Json res = s.banco.leer(generador::RESULTADOS(), Json::object());
  if (!res.is_object()) res = Json::object();
  std::map<std::string, Json> banco = banco_por_id();
  std::set<std::string> faltan;
  for (const auto& [id, r] : res.items())
    if (tiene_resultado(r) && !banco.count(id)) faltan.insert(id);
  completar_con_archivos(banco, std::move(faltan));

  std::vector<Json> filas;
  for (const auto& [id, r] : res.items()) {
    auto e = banco.find(id);
    Json fila = fila_pro(id, r, e != banco.end() && comun::py_truthy(e->second) ? e->second : Json::object());
    if (!fila.is_null()) filas.push_back(std::move(fila));
  }
  std::stable_sort(filas.begin(), filas.end(), [](const Json& a, const Json& b) {
    const int ga = grupo(a), gb = grupo(b);
    if (ga != gb) return ga < gb;
    return a.at("id").get_ref<const std::string&>() < b.at("id").get_ref<const std::string&>();
  });
  const auto vivo = pro_en_marcha(s.tareas);
  return Json{{"lista", Json(filas)}, {"en_marcha", vivo ? Json(*vivo) : Json()}, {"activos", Json::array()}};
}

std::optional<std::string> pro_informe(const std::string& id) {
  if (!id_estrategia(id)) return std::nullopt;
  std::error_code ec;
  const bool completo = fs::exists(ruta_informe(id, false), ec);
  // Each character takes at most 4 bytes, so this tail holds the last
  // MAX_INFORME characters; a sequence cut at its start only adds
  // replacement characters in front of them.
  auto bytes = cola(ruta_informe(id, !completo), 4 * MAX_INFORME + 4);
  if (!bytes) return std::nullopt;
  return ultimos(lineas_unix(http::utf8_reemplazado(*bytes)), MAX_INFORME);
}

Json montecarlo(const std::string& id, const ServiciosRobustez& s) {
  auto& cache = estado().MC_CACHE;
  auto guardado = cache.con([&](auto& m) -> std::optional<Json> {
    auto it = m.find(id);
    if (it == m.end() || s.reloj() - it->second.first > VIDA_MONTECARLO) return std::nullopt;
    return it->second.second;
  });
  if (guardado) return *guardado;
  // Computed outside the lock: other ids are served meanwhile. Two requests
  // for one stale id may both compute; the later store wins.
  double t = s.reloj();
  Json grafico;
  try {
    grafico = s.montecarlo_visual(id);
  } catch (const std::exception& e) {
    t = s.reloj();
    grafico = {{"ok", false}, {"texto", comun::cortar("No se pudo calcular: " + comun::texto_error(e), 200)}};
  }
  cache.con([&](auto& m) {
    const double ahora = s.reloj();
    std::erase_if(m, [&](const auto& par) { return ahora - par.second.first > VIDA_MONTECARLO; });
    m[id] = {t, grafico};
  });
  return grafico;
}

}  // namespace servidor
