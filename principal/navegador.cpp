#include "principal/navegador.hpp"

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "comun/comun.hpp"
#include "rutas/rutas.hpp"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>
#include <vector>

extern char** environ;
#endif

namespace principal {

namespace {

std::string programa() {
  const char* v = std::getenv("TRIVELA_NAVEGADOR");
  if (v && *v) return v;
#if defined(_WIN32)
  return "";
#elif defined(__APPLE__)
  return "open";
#else
  return "xdg-open";
#endif
}

void avisar(const std::string& causa) {
  std::cerr << "trivela: no se pudo abrir el navegador (" << causa << "); abra la dirección de arriba." << std::endl;
}

// The forwarding page's text. The address holds only characters that need no
// escaping in HTML ("http://127.0.0.1:P/?t=" and hexadecimal digits).
std::string pagina(const std::string& direccion) {
  return "<!DOCTYPE html>\n<html lang=\"es\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta http-equiv=\"refresh\" content=\"0;url=" + direccion + "\">\n<title>Trivela</title>\n</head>\n"
         "<body>\n<p>Abriendo Trivela… Si no se abre, pulse <a href=\"" + direccion + "\">este enlace</a>.</p>\n"
         "</body>\n</html>\n";
}

}  // namespace

void abrir_navegador(const std::string& direccion) {
  const std::string p = programa();
  if (p == "0") return;
  const auto ruta = rutas::USUARIO() / PAGINA_ABRIR;
  try {
    comun::escribir_atomico(ruta, pagina(direccion), 0600);
  } catch (const std::exception& e) {
    return avisar(comun::texto_error(e));
  }
  const std::string archivo = ruta.string();
#ifdef _WIN32
  if (p.empty()) {
    auto r = reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", archivo.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (r <= 32) avisar("ShellExecute " + std::to_string(r));
    return;
  }
  std::string orden = "\"" + p + "\" \"" + archivo + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, orden.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &si, &pi)) {
    avisar(p);
    return;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
#else
  posix_spawn_file_actions_t acc;
  posix_spawn_file_actions_init(&acc);
  posix_spawn_file_actions_addopen(&acc, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&acc, 1, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t atr;
  posix_spawnattr_init(&atr);
  // The listening socket must not live on in a browser that outlasts the server.
#ifdef __APPLE__
  posix_spawnattr_setflags(&atr, POSIX_SPAWN_CLOEXEC_DEFAULT | POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_adddup2(&acc, 2, 2);
#else
  posix_spawn_file_actions_addclosefrom_np(&acc, 3);
  posix_spawnattr_setflags(&atr, POSIX_SPAWN_SETSID);
#endif
  std::vector<char*> argv = {const_cast<char*>(p.c_str()), const_cast<char*>(archivo.c_str()), nullptr};
  pid_t pid = 0;
  int r = posix_spawnp(&pid, p.c_str(), &acc, &atr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acc);
  posix_spawnattr_destroy(&atr);
  if (r != 0) return avisar(p + ": " + std::strerror(r));
  // Collected when it ends, so no finished opener is left behind.
  std::thread([pid] {
    int estado = 0;
    while (::waitpid(pid, &estado, 0) < 0 && errno == EINTR) {
    }
  }).detach();
#endif
}

}  // namespace principal
