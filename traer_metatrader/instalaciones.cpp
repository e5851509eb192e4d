// The MQL5 folders of the MetaTrader 5 terminals on this computer, and the
// installation of the export script into them.
#include <algorithm>
#include <cstdlib>
#include <set>
#include <system_error>

#include "traer_metatrader/traer_metatrader.hpp"

namespace traer_metatrader {

namespace {

// The folder the MetaTrader 5 application for macOS gives its Wine prefix
// under "Application Support".
constexpr std::string_view PREFIJOS_MACOS[] = {"net.metaquotes.wine.metatrader5"};

// Whether `nombre` matches `patron`, where "*" stands for any run of
// characters. A name starting with "." matches only a pattern that does.
bool coincide(std::string_view patron, std::string_view nombre) {
  if (!nombre.empty() && nombre[0] == '.' && (patron.empty() || patron[0] != '.')) return false;
  size_t p = 0, n = 0, estrella = std::string_view::npos, desde = 0;
  while (n < nombre.size()) {
    if (p < patron.size() && patron[p] == '*') {
      estrella = p++;
      desde = n;
    } else if (p < patron.size() && patron[p] == nombre[n]) {
      ++p;
      ++n;
    } else if (estrella != std::string_view::npos) {
      p = estrella + 1;
      n = ++desde;
    } else {
      return false;
    }
  }
  while (p < patron.size() && patron[p] == '*') ++p;
  return p == patron.size();
}

// The paths under `base` that match the components of `patron` one by one
// ("*" within a component), in ascending name order at every level.
void expandir(const fs::path& base, const std::vector<std::string_view>& patron, size_t i,
              std::vector<fs::path>& salida) {
  std::error_code ec;
  if (i == patron.size()) {
    if (fs::exists(base, ec)) salida.push_back(base);
    return;
  }
  const std::string_view comp = patron[i];
  if (comp.find('*') == std::string_view::npos) {
    expandir(base / std::string(comp), patron, i + 1, salida);
    return;
  }
  if (!fs::is_directory(base, ec)) return;
  std::vector<fs::path> hijos;
  for (fs::directory_iterator it(base, ec), fin; !ec && it != fin; it.increment(ec))
    if (coincide(comp, it->path().filename().string())) hijos.push_back(it->path());
  std::sort(hijos.begin(), hijos.end());
  for (const auto& h : hijos) expandir(h, patron, i + 1, salida);
}

struct Patron {
  fs::path base;
  std::vector<std::string_view> comps;
};

std::vector<Patron> patrones(rutas::Sistema sistema, const rutas::LeerEntorno& entorno, const fs::path& casa) {
  std::vector<Patron> r;
  const auto var = [&](const char* n) -> std::optional<std::string> { return entorno ? entorno(n) : std::nullopt; };
  switch (sistema) {
    case rutas::Sistema::MacOS: {
      const fs::path soporte = casa / "Library" / "Application Support";
      for (std::string_view w : PREFIJOS_MACOS)
        r.push_back({soporte / std::string(w), {"drive_c", "Program Files", "*", "MQL5"}});
      r.push_back({soporte, {"*", "drive_c", "Program Files", "*MetaTrader*", "MQL5"}});
      break;
    }
    case rutas::Sistema::Windows: {
      auto appdata = var("APPDATA");
      fs::path a = appdata && !appdata->empty() ? fs::path(*appdata) : casa / "AppData" / "Roaming";
      r.push_back({a, {"MetaQuotes", "Terminal", "*", "MQL5"}});
      r.push_back({fs::path(var("ProgramFiles").value_or("C:\\Program Files")), {"*", "MQL5"}});
      r.push_back({fs::path(var("ProgramFiles(x86)").value_or("C:\\Program Files (x86)")), {"*", "MQL5"}});
      break;
    }
    default:
      r.push_back({casa, {".wine*", "drive_c", "Program Files", "*", "MQL5"}});
      r.push_back({casa, {".mt5", "drive_c", "Program Files", "*", "MQL5"}});
  }
  return r;
}

rutas::Sistema este_sistema() {
#if defined(_WIN32)
  return rutas::Sistema::Windows;
#elif defined(__APPLE__)
  return rutas::Sistema::MacOS;
#else
  return rutas::Sistema::Linux;
#endif
}

fs::path casa() {
  const char* h = std::getenv("HOME");
  return h && *h ? fs::path(h) : fs::path(".");
}

// Copies one script file over the target, keeping its time and permissions.
void copiar_como_original(const fs::path& origen, const fs::path& destino) {
  fs::copy_file(origen, destino, fs::copy_options::overwrite_existing);
  fs::last_write_time(destino, fs::last_write_time(origen));
  fs::permissions(destino, fs::status(origen).permissions(), fs::perm_options::replace);
}

}  // namespace

std::vector<fs::path> instalaciones(rutas::Sistema sistema, const rutas::LeerEntorno& entorno, const fs::path& casa) {
  std::vector<fs::path> candidatas;
  for (const auto& p : patrones(sistema, entorno, casa)) expandir(p.base, p.comps, 0, candidatas);
  std::set<fs::path> reales;
  for (const auto& c : candidatas) {
    std::error_code ec;
    if (!fs::is_directory(c / "Scripts", ec)) continue;
    fs::path real = fs::canonical(c, ec);
    if (!ec) reales.insert(real);
  }
  // std::set orders paths component by component; the list is ordered as text.
  std::vector<fs::path> r(reales.begin(), reales.end());
  std::sort(r.begin(), r.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  return r;
}

std::vector<fs::path> instalaciones() {
  return instalaciones(
      este_sistema(),
      [](const std::string& n) -> std::optional<std::string> {
        const char* v = std::getenv(n.c_str());
        return v ? std::optional<std::string>(v) : std::nullopt;
      },
      casa());
}

std::vector<fs::path> instalar_script(const fs::path& carpeta_script, const std::vector<fs::path>& destinos) {
  std::vector<fs::path> r;
  for (const auto& inst : destinos) {
    try {
      bool copiado = false;
      for (const char* ext : {".mq5", ".ex5"}) {
        const std::string nombre = std::string(SCRIPT) + ext;
        std::error_code ec;
        if (!fs::is_regular_file(carpeta_script / nombre, ec)) continue;
        copiar_como_original(carpeta_script / nombre, inst / "Scripts" / nombre);
        copiado = true;
      }
      fs::create_directories(inst / "Files" / "Trivela");
      // A terminal without the script is not reported as having received it.
      if (copiado) r.push_back(inst);
    } catch (const fs::filesystem_error&) {
      // This terminal cannot take the script; the others still do.
    }
  }
  return r;
}

std::vector<fs::path> instalar_script() { return instalar_script(CARPETA_SCRIPT(), instalaciones()); }

}  // namespace traer_metatrader
