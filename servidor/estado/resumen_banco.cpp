#include "servidor/estado/resumen_banco.hpp"

#include <array>

#include "generador/generador.hpp"
#include "servidor/estado/avisos.hpp"
#include "servidor/estado/respuesta.hpp"
#include "servidor/http/peticion.hpp"

namespace servidor {

namespace {

// Index just past the JSON text that starts with the quote at t[i] (t.size() when it never ends).
size_t fin_texto(std::string_view t, size_t i) {
  for (++i; i < t.size(); ++i) {
    if (t[i] == '\\') ++i;
    else if (t[i] == '"') return i + 1;
  }
  return t.size();
}

// Characters where the structure of a JSON text may change.
constexpr auto ESPECIALES = [] {
  std::array<bool, 256> e{};
  for (unsigned char c : std::string_view("\"[]{}")) e[c] = true;
  return e;
}();

// Index just past the list or map that starts at t[i] (t.size() when it never
// ends). Runs over the whole bank at every change of it, so the characters
// that cannot change the nesting are skipped in a tight loop.
size_t fin_bloque(std::string_view t, size_t i) {
  int nivel = 0;
  const size_t n = t.size();
  while (i < n) {
    while (i < n && !ESPECIALES[static_cast<unsigned char>(t[i])]) ++i;
    if (i >= n) break;
    const char c = t[i];
    if (c == '"') {
      i = fin_texto(t, i);
      continue;
    }
    if (c == '[' || c == '{') ++nivel;
    else if (--nivel == 0) return i + 1;
    ++i;
  }
  return n;
}

bool blanco(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

size_t tras_blancos(std::string_view t, size_t i) {
  while (i < t.size() && blanco(t[i])) ++i;
  return i;
}

// Index just past the JSON value that starts at t[i].
size_t fin_valor(std::string_view t, size_t i) {
  if (t[i] == '[' || t[i] == '{') return fin_bloque(t, i);
  if (t[i] == '"') return fin_texto(t, i);
  while (i < t.size() && t[i] != ',' && t[i] != ']' && t[i] != '}' && !blanco(t[i])) ++i;
  return i;
}

std::optional<std::string> leer_o_nada(const fs::path& ruta) {
  try {
    return comun::leer_texto(ruta);
  } catch (const std::exception&) {
    return std::nullopt;  // unreadable counts as missing
  }
}

// The results file, parsed again only when its bytes differ from `anterior`'s.
void leer_resultados(ResumenBanco& r, const fs::path& ruta, const ResumenBanco* anterior) {
  r.bytes_resultados = leer_o_nada(ruta);
  if (anterior && anterior->bytes_resultados == r.bytes_resultados) {
    r.resultados = anterior->resultados;
    return;
  }
  r.resultados = std::make_shared<const Json>(Json::object());
  if (!r.bytes_resultados) return;
  try {
    Json v = comun::loads(*r.bytes_resultados);
    if (v.is_object()) r.resultados = std::make_shared<const Json>(std::move(v));
  } catch (const comun::ErrorPy&) {
    // damaged: no results
  }
}

// The summary's text of one bank entry.
std::string resumir(Json entrada, const Json& resultados) {
  Json e = std::move(generador::leer_banco(Json::array({std::move(entrada)}), resultados)[0]);
  Json registro = Json::object();
  const Json& id = e.at("id");
  if (id.is_string()) {
    auto it = resultados.find(id.get_ref<const std::string&>());
    if (it != resultados.end() && it->is_object()) registro = *it;
  }
  return http::json(resumen_estrategia(e, registro));
}

}  // namespace

std::optional<std::vector<std::string_view>> elementos_lista(std::string_view t) {
  size_t i = tras_blancos(t, 0);
  if (i >= t.size() || t[i] != '[') return std::nullopt;
  std::vector<std::string_view> r;
  i = tras_blancos(t, i + 1);
  if (i < t.size() && t[i] == ']') return tras_blancos(t, i + 1) == t.size() ? std::optional(r) : std::nullopt;
  while (i < t.size()) {
    const size_t fin = fin_valor(t, i);
    if (fin == i || fin > t.size()) return std::nullopt;
    r.push_back(t.substr(i, fin - i));
    i = tras_blancos(t, fin);
    if (i >= t.size()) return std::nullopt;
    if (t[i] == ']') return tras_blancos(t, i + 1) == t.size() ? std::optional(r) : std::nullopt;
    if (t[i] != ',') return std::nullopt;
    i = tras_blancos(t, i + 1);
  }
  return std::nullopt;
}

std::string sin_curvas(std::string_view t, int nivel_mapas) {
  static constexpr std::string_view CLAVE = "\"curva\"";
  std::string r;
  int nivel = 0;
  size_t i = 0, copiado = 0;
  while (i < t.size()) {
    const char c = t[i];
    if (c == '"') {
      const size_t fin = fin_texto(t, i);
      if (nivel == nivel_mapas && t.substr(i, fin - i) == CLAVE) {
        const size_t dos_puntos = tras_blancos(t, fin);
        const size_t valor = dos_puntos < t.size() && t[dos_puntos] == ':' ? tras_blancos(t, dos_puntos + 1) : t.size();
        if (valor < t.size() && t[valor] == '[') {
          r.append(t, copiado, valor - copiado);
          r += "null";
          i = copiado = fin_bloque(t, valor);
          continue;
        }
      }
      i = fin;
      continue;
    }
    if (c == '[' || c == '{') ++nivel;
    else if (c == ']' || c == '}') --nivel;
    ++i;
  }
  r.append(t, copiado);
  return r;
}

ResumenBanco resumir_banco(const fs::path& banco, const fs::path& resultados, const ResumenBanco* anterior) {
  ResumenBanco r;
  leer_resultados(r, resultados, anterior);
  const bool mismos = anterior && anterior->resultados == r.resultados;
  const auto texto = leer_o_nada(banco);
  const auto elementos = texto ? elementos_lista(*texto) : std::nullopt;
  if (!elementos) return r;  // missing or damaged: no entries
  const size_t n = elementos->size();
  // Every new entry is parsed first: one that does not parse makes the whole
  // bank a damaged one, shown empty.
  std::vector<const std::string*> viejos(n, nullptr);
  std::vector<std::optional<Json>> leidas(n);
  for (size_t k = 0; k < n; ++k) {
    const std::string_view el = (*elementos)[k];
    if (mismos) {
      auto it = anterior->por_entrada.find(std::string(el));
      if (it != anterior->por_entrada.end()) {
        viejos[k] = &it->second;
        continue;
      }
    }
    try {
      leidas[k] = comun::loads(sin_curvas(el, 1));
    } catch (const comun::ErrorPy&) {
      return r;
    }
    // An entry that is no strategy at all is left out (and reported), so the
    // interface still gets its status and the bank's other strategies.
    if (!leidas[k]->is_object()) {
      avisar_una_vez("el banco tiene una entrada que no es una estrategia y no se muestra: " +
                     comun::cortar(std::string(el), 80));
      leidas[k].reset();
    }
  }
  std::string lista = "[";
  for (size_t k = 0; k < n; ++k) {
    if (!viejos[k] && !leidas[k]) continue;
    std::string resumen = viejos[k] ? *viejos[k] : resumir(std::move(*leidas[k]), *r.resultados);
    if (lista.size() > 1) lista += ", ";
    lista += resumen;
    r.por_entrada.emplace((*elementos)[k], std::move(resumen));
  }
  r.texto = lista + "]";
  return r;
}

}  // namespace servidor
