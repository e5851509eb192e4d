#include "servidor/api/paginas.hpp"

#include "servidor/http/peticion.hpp"

namespace servidor::api {

namespace {

std::string archivo(const fs::path& ruta) {
  auto bytes = comun::leer_texto(ruta);
  if (!bytes) throw fs::filesystem_error("falta el archivo", ruta, std::make_error_code(std::errc::no_such_file_or_directory));
  return std::move(*bytes);
}

// Line ends as a text-mode read gives them: CR LF and lone CR become LF.
std::string lineas_unix(const std::string& t) {
  std::string s;
  s.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '\r') s += t[i];
    else if (i + 1 >= t.size() || t[i + 1] != '\n') s += '\n';
  }
  return s;
}

}  // namespace

void pagina(const Llamada& ll, httplib::Response& res) {
  std::string html = lineas_unix(http::utf8_reemplazado(archivo(ll.ctx.web / "index.html")));
  // The token stays in the cookie, out of the page's reach: a page that still
  // holds the placeholder gets it emptied.
  const std::string marca = "__TOKEN__";
  for (size_t p = html.find(marca); p != std::string::npos; p = html.find(marca, p)) html.erase(p, marca.size());
  http::enviar(res, 200, std::move(html), "text/html; charset=utf-8");
}

void icono(const Llamada& ll, httplib::Response& res) {
  http::enviar(res, 200, archivo(ll.ctx.web / "icono.png"), "image/png");
}

}  // namespace servidor::api
