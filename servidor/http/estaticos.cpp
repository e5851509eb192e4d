#include "servidor/http/estaticos.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "comun/comun.hpp"
#include "servidor/http/peticion.hpp"

namespace servidor::http {

namespace {

constexpr std::array<std::pair<const char*, const char*>, 10> TIPOS = {{
    {".html", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json; charset=utf-8"},
    {".txt", "text/plain; charset=utf-8"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".map", "application/json; charset=utf-8"},
}};

bool segmento_valido(std::string_view s) {
  if (s.empty() || s.front() == '.') return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.';
    if (!ok) return false;
  }
  return true;
}

// The file's real path when it is a regular file inside the real `carpeta`.
std::optional<fs::path> dentro(const fs::path& carpeta, const fs::path& relativa) {
  std::error_code ec;
  fs::path base = fs::canonical(carpeta, ec);
  if (ec) return std::nullopt;
  fs::path real = fs::canonical(base / relativa, ec);
  if (ec || !fs::is_regular_file(real, ec)) return std::nullopt;
  auto [fin_base, fin_real] = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
  if (fin_base != base.end()) return std::nullopt;
  return real;
}

}  // namespace

bool servir_archivo(const fs::path& carpeta, std::string_view resto, httplib::Response& res) {
  fs::path relativa;
  size_t i = 0;
  while (i <= resto.size()) {
    size_t fin = resto.find('/', i);
    if (fin == std::string_view::npos) fin = resto.size();
    std::string_view segmento = resto.substr(i, fin - i);
    if (!segmento_valido(segmento)) return false;
    relativa /= std::string(segmento);
    i = fin + 1;
  }
  if (relativa == "index.html") return false;
  const char* tipo = nullptr;
  for (const auto& [ext, t] : TIPOS)
    if (relativa.extension() == ext) tipo = t;
  if (!tipo) return false;
  auto real = dentro(carpeta, relativa);
  if (!real) return false;
  auto bytes = comun::leer_texto(*real);
  if (!bytes) return false;
  enviar(res, 200, std::move(*bytes), tipo);
  return true;
}

}  // namespace servidor::http
