// The archives of strategies that left the bank, the archived ids, and the
// reserve attempts of the month.

#include "generador/banco/archivo.hpp"

#include <string_view>
#include <utility>

#include "generador/banco/banco.hpp"
#include "generador/banco/resultados.hpp"
#include "generador/banco/leer.hpp"

namespace generador {

namespace {

// The code points from position `desde` (0-based), at most `n` of them.
std::string subtexto(std::string_view s, size_t desde, size_t n) {
  auto inicio_de = [&](size_t i) {  // byte offset of code point i (or the end)
    size_t b = 0;
    for (size_t k = 0; k < i && b < s.size(); ++k) {
      ++b;
      while (b < s.size() && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) ++b;
    }
    return b;
  };
  size_t a = inicio_de(desde);
  return comun::cortar(s.substr(a), n);
}

// `linea` with the keys of `extra` set, in its order.
Json con_extra(Json linea, const Json& extra) {
  for (auto it = extra.begin(); it != extra.end(); ++it) linea[it.key()] = it.value();
  return linea;
}

}  // namespace

Json linea_archivo(const Json& entrada, const Json& extra) {
  Json linea = Json::object();
  for (auto it = entrada.begin(); it != entrada.end(); ++it)
    if (it.key() != "curva") linea[it.key()] = it.value();
  return con_extra(std::move(linea), extra);
}

Json linea_archivo(Json&& entrada, const Json& extra) {
  if (!entrada.is_object()) return linea_archivo(std::as_const(entrada), extra);
  entrada.erase("curva");
  return con_extra(std::move(entrada), extra);
}

// The line is synced: the bank rewritten without the strategy follows it.
void anexar_archivo(const fs::path& ruta, const Json& linea) {
  comun::anexar_linea(ruta, comun::dumps_utf8(linea), true);
}

std::vector<std::string_view> partir_lineas(std::string_view texto) {
  std::vector<std::string_view> lineas;
  while (!texto.empty()) {
    size_t fin = texto.find('\n');
    std::string_view linea = texto.substr(0, fin);
    texto = fin == std::string_view::npos ? std::string_view{} : texto.substr(fin + 1);
    if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
    lineas.push_back(linea);
  }
  return lineas;
}

std::pair<fs::path, fs::path> _arch() {
  fs::path base = BASE();
  return {base / ARCHIVO_SUSPENDIDAS, base / ARCHIVADAS_IDS};
}

void cada_linea_archivada(const fs::path& archivo, const std::function<void(Json&& linea)>& cada) {
  if (const auto texto = comun::leer_texto(archivo)) cada_objeto_de(*texto, cada);
}

void cada_objeto_de(std::string_view texto, const std::function<void(Json&& linea)>& cada) {
  for (std::string_view linea : partir_lineas(texto)) {
    Json v;
    try {
      v = comun::loads(linea);
    } catch (const comun::ErrorPy&) {
      continue;  // an empty, cut or damaged line counts for nothing
    }
    if (v.is_object()) cada(std::move(v));
  }
}

std::vector<LineaArchivada> lineas_archivadas(const fs::path& archivo) {
  std::vector<LineaArchivada> lineas;
  auto texto_de = [](const Json& v, const char* k) {
    auto it = v.find(k);
    return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  cada_linea_archivada(archivo, [&](Json&& v) { lineas.push_back({texto_de(v, "id"), texto_de(v, "clave")}); });
  return lineas;
}

Archivadas archivadas() {
  auto [archivo, ids] = _arch();
  Archivadas a;
  for (const Json& id : leer(ids, Json::array()))
    if (id.is_string()) a.ids.insert(id.get<std::string>());
  for (LineaArchivada& l : lineas_archivadas(archivo))
    if (!l.clave.empty()) a.claves.insert(std::move(l.clave));
  return a;
}

int intentos_en_mes(const std::string& mes) { return intentos_en_mes(*resultados_leidos(Lectura::tolerante), mes); }

int intentos_en_mes(const Json& resultados, const std::string& mes) {
  int n = 0;
  if (!resultados.is_object()) return 0;
  for (const Json& rec : resultados) {
    if (!rec.is_object()) continue;
    auto no_cuenta = rec.find("no_cuenta");
    if (no_cuenta != rec.end() && comun::py_truthy(*no_cuenta)) continue;
    Json hora = "";
    auto reserva = rec.find("reserva");
    auto pedida = rec.find("reserva_pedida");
    if (reserva != rec.end() && reserva->is_object() && reserva->contains("hora") &&
        comun::py_truthy((*reserva)["hora"]))
      hora = (*reserva)["hora"];
    else if (pedida != rec.end() && comun::py_truthy(*pedida))
      hora = *pedida;
    std::string texto = hora.is_string() ? hora.get<std::string>() : comun::py_str(hora);
    if (subtexto(texto, 3, 7) == mes) ++n;
  }
  return n;
}

int intentos_usados() { return intentos_en_mes(comun::hora_local("%m/%Y")); }

}  // namespace generador
