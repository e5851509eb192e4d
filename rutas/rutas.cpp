// The data folder, its sub-folders, the resource folder and the settings file.
#include "rutas/rutas.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <atomic>
#include <mutex>

namespace rutas {

namespace {

struct Carpetas {
  fs::path usuario, mercados, minutos, banco, robustez, flujos, carteras, tareas, registros, ajustes, recursos;
};

std::mutex cerrojo;
Carpetas carpetas;
std::atomic<bool> listas{false};

const Carpetas& actuales() {
  if (!listas.load()) {
    static std::once_flag primera;
    std::call_once(primera, [] {
      if (!listas.load()) iniciar();
    });
  }
  return carpetas;
}

fs::path casa_del_usuario() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return ".";
}

fs::path carpeta_del_ejecutable() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path(".") : exe.parent_path();
}

}  // namespace

// A resource folder: beside the executable, in its installed share folder, or
// in the source tree the program was built from; the first that exists.
fs::path carpeta_recursos(std::string_view nombre) {
  fs::path exe = carpeta_del_ejecutable();
  std::vector<fs::path> candidatos = {exe / nombre, exe.parent_path() / "share" / "trivela" / nombre};
#ifdef TRIVELA_FUENTES
  candidatos.push_back(fs::path(TRIVELA_FUENTES) / nombre);
#endif
  for (const auto& c : candidatos) {
    std::error_code ec;
    if (fs::is_directory(c, ec)) return c;
  }
  return candidatos.front();
}

namespace {

fs::path buscar_recursos() { return carpeta_recursos("web"); }

// Creates a folder with its missing parents; an existing folder is no error,
// anything else standing there is. A new folder gets `modo_nueva` when given,
// else the mode the process's umask leaves.
void crear_carpeta(const fs::path& ruta, std::optional<fs::perms> modo_nueva = std::nullopt) {
  std::error_code ec;
  if (fs::is_directory(ruta, ec)) return;
  if (!ruta.parent_path().empty() && ruta.parent_path() != ruta) {
    std::error_code e2;
    if (!fs::is_directory(ruta.parent_path(), e2)) fs::create_directories(ruta.parent_path());
  }
  if (fs::create_directory(ruta)) {
    if (modo_nueva) fs::permissions(ruta, *modo_nueva, fs::perm_options::replace);
  } else if (!fs::is_directory(ruta)) {
    throw fs::filesystem_error("cannot create folder", ruta, std::make_error_code(std::errc::file_exists));
  }
}

// A data folder made before (by hand, or by `mkdir -p` with the usual umask)
// may be open to every local user: when it is ours, only we may enter it.
// One we do not own is left as its owner set it.
void cerrar_a_otros(const fs::path& ruta) {
  struct stat st {};
  if (::stat(ruta.c_str(), &st) != 0 || st.st_uid != ::getuid() || (st.st_mode & 077) == 0) return;
  // A file system without modes (a shared FAT disk) refuses: the program still runs.
  if (::chmod(ruta.c_str(), st.st_mode & 07700) != 0)
    std::cerr << "(no se pudo cerrar a otros usuarios la carpeta de datos " << ruta.string() << ": "
              << std::strerror(errno) << ")" << std::endl;
}

}  // namespace

fs::path _base_usuario(Sistema sistema, const LeerEntorno& entorno, const fs::path& casa) {
  if (auto v = entorno("TRIVELA_DATOS"); v && !v->empty()) return fs::path(*v);
  switch (sistema) {
    case Sistema::MacOS: return casa / "Library" / "Application Support" / NOMBRE;
    case Sistema::Windows: {
      auto app = entorno("APPDATA");
      if (app && !app->empty()) return fs::path(*app) / NOMBRE;
      return casa / NOMBRE;
    }
    default: return casa / ".trivela";
  }
}

fs::path _base_usuario() {
#if defined(__APPLE__)
  Sistema s = Sistema::MacOS;
#elif defined(_WIN32)
  Sistema s = Sistema::Windows;
#else
  Sistema s = Sistema::Linux;
#endif
  auto entorno = [](const std::string& n) -> std::optional<std::string> {
    const char* v = std::getenv(n.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
  return _base_usuario(s, entorno, casa_del_usuario());
}

void iniciar() {
  Carpetas c;
  c.usuario = _base_usuario();
  c.mercados = c.usuario / "mercados";
  c.minutos = c.usuario / "minutos";
  c.banco = c.usuario / "banco";
  c.robustez = c.usuario / "robustez";
  c.flujos = c.usuario / "flujos";
  c.carteras = c.usuario / "carteras";
  c.tareas = c.usuario / "tareas";
  c.registros = c.usuario / "registros";
  c.ajustes = c.usuario / "ajustes.json";
  // The data folder will hold the interface token: only its owner may enter it.
  crear_carpeta(c.usuario, fs::perms::owner_all);
  cerrar_a_otros(c.usuario);
  for (const auto* p : {&c.mercados, &c.minutos, &c.banco, &c.robustez, &c.flujos, &c.carteras, &c.tareas, &c.registros})
    crear_carpeta(*p);
  c.recursos = buscar_recursos();
  std::lock_guard<std::mutex> g(cerrojo);
  carpetas = std::move(c);
  listas = true;
}

const fs::path& USUARIO() { return actuales().usuario; }
const fs::path& MERCADOS() { return actuales().mercados; }
const fs::path& MINUTOS() { return actuales().minutos; }
const fs::path& BANCO() { return actuales().banco; }
const fs::path& ROBUSTEZ() { return actuales().robustez; }
const fs::path& FLUJOS() { return actuales().flujos; }
const fs::path& CARTERAS() { return actuales().carteras; }
const fs::path& TAREAS() { return actuales().tareas; }
const fs::path& REGISTROS() { return actuales().registros; }
const fs::path& AJUSTES() { return actuales().ajustes; }
const fs::path& RECURSOS() { return actuales().recursos; }

Json AJUSTES_INICIALES() {
  Json d = Json::object();
  d["capital"] = 10000.0;
  d["cpu_generador"] = 1.0;
  d["cpu_examinador"] = 0.6;
  d["mejoras_examen"] = false;
  return d;
}

Json ajustes() {
  Json d = AJUSTES_INICIALES();
  Json archivo = comun::leer_json_o(AJUSTES(), Json());
  if (!archivo.is_object()) return AJUSTES_INICIALES();
  for (auto it = archivo.begin(); it != archivo.end(); ++it) d[it.key()] = it.value();
  return d;
}

Json guardar_ajustes(const Json& d) {
  if (!d.is_object()) throw comun::TypeError("the settings must be a map, not " + std::string(d.type_name()));
  Json actual = ajustes();
  const Json iniciales = AJUSTES_INICIALES();
  for (auto it = d.begin(); it != d.end(); ++it)
    if (iniciales.contains(it.key())) actual[it.key()] = it.value();
  comun::OpcionesJson op;
  op.indent = 1;
  op.ensure_ascii = false;
  comun::escribir_atomico(AJUSTES(), comun::dumps(actual, op));
  return actual;
}

}  // namespace rutas
