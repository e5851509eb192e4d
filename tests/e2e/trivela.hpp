// The real trivela of the end-to-end tests: installed beside a fixture
// interface, started as the user starts it (no arguments, a data folder, a
// port), its output read, its actions posted.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "comun/comun.hpp"
#include "pruebas/http.hpp"
#include "pruebas/pruebas.hpp"

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

// The executable copied into `carpeta`/bin with a fixture interface in `carpeta`/bin/web.
inline fs::path instalar(const fs::path& carpeta) {
  fs::create_directories(carpeta / "bin");
  fs::path exe = carpeta / "bin" / "trivela";
  fs::copy_file(pruebas::exe_trivela(), exe);
  pruebas::escribir(carpeta / "bin" / "web" / "index.html", "<b>__TOKEN__</b>");
  return exe;
}

class Trivela {
 public:
  Trivela(const fs::path& exe, const fs::path& datos, const std::string& puerto, const std::string& navegador = "0") {
    int tubo[2], errores[2];
    if (pipe2(tubo, O_CLOEXEC) != 0 || pipe2(errores, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, tubo[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errores[1], 2);
    // No browser opens unless a test names the program that plays it.
    std::vector<std::string> entorno = {"TRIVELA_DATOS=" + datos.string(), "TRIVELA_PUERTO=" + puerto,
                                        "TRIVELA_NAVEGADOR=" + navegador};
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "TRIVELA_DATOS=", 14) != 0 && std::strncmp(*e, "TRIVELA_PUERTO=", 15) != 0 &&
          std::strncmp(*e, "TRIVELA_NAVEGADOR=", 18) != 0)
        entorno.push_back(*e);
    std::vector<char*> envp, argv = {const_cast<char*>(exe.c_str()), nullptr};
    for (auto& e : entorno) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0)
      throw std::runtime_error("posix_spawn");
    posix_spawn_file_actions_destroy(&fa);
    ::close(tubo[1]);
    ::close(errores[1]);
    salida_ = tubo[0];
    errores_ = errores[0];
  }
  ~Trivela() {
    if (pid_ > 0 && !esperar(0)) {
      ::kill(pid_, SIGKILL);
      esperar(5);
    }
    ::close(salida_);
    ::close(errores_);
  }

  // Everything written to standard output until `fin` is seen or `limite` passes.
  std::string leer_hasta(const std::string& fin, double limite) { return leer(salida_, fin, limite); }
  std::string errores(double limite) { return leer(errores_, "\n", limite); }

  // Waits for the exit; false when it still runs after `limite` seconds.
  bool esperar(double limite) {
    auto hasta = std::chrono::steady_clock::now() + std::chrono::duration<double>(limite);
    for (;;) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        codigo_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
        pid_ = 0;
        return true;
      }
      if (std::chrono::steady_clock::now() >= hasta) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  int codigo() const { return codigo_; }
  pid_t pid() const { return pid_; }

 private:
  static std::string leer(int fd, const std::string& fin, double limite) {
    std::string t;
    auto hasta = std::chrono::steady_clock::now() + std::chrono::duration<double>(limite);
    while (t.find(fin) == std::string::npos) {
      auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(hasta - std::chrono::steady_clock::now());
      pollfd p{fd, POLLIN, 0};
      if (queda.count() <= 0 || ::poll(&p, 1, static_cast<int>(queda.count())) <= 0) break;
      char b[4096];
      ssize_t n = ::read(fd, b, sizeof b);
      if (n <= 0) break;
      t.append(b, static_cast<size_t>(n));
    }
    return t;
  }

  pid_t pid_ = 0;
  int salida_ = -1, errores_ = -1;
  int codigo_ = -1;
};

// The start-up line's address, "http://127.0.0.1:P/?t=SECRET"; "" when the line is not one.
inline std::string direccion_de(const std::string& linea) {
  std::smatch m;
  if (!std::regex_search(linea, m,
                         std::regex("^Trivela 1\\.0\\.3 en (http://127\\.0\\.0\\.1:\\d+/\\?t=[0-9a-f]{32}) · datos en (.*)\n")))
    return "";
  return m[1];
}

// The port of the start-up line; 0 when the line is not one.
inline int puerto_de(const std::string& linea) {
  std::string d = direccion_de(linea);
  return d.empty() ? 0 : std::stoi(d.substr(17));
}

// One request as a program of the user sends it: the Host of the port and the
// token of the data folder in X-Token (every route needs it).
inline pruebas::RespuestaHttp pedir_e2e(int puerto, const std::string& token, const std::string& metodo,
                                        const std::string& objetivo, const std::string& cuerpo = "") {
  return pruebas::pedir(puerto, metodo, objetivo, {{"Host", "127.0.0.1:" + std::to_string(puerto)}, {"X-Token", token}},
                        cuerpo);
}

// Posts one action to the server and gives its parsed reply.
inline comun::Json accion_e2e(int puerto, const std::string& token, const comun::Json& peticion) {
  return comun::loads(pedir_e2e(puerto, token, "POST", "/api/accion", comun::dumps_utf8(peticion)).cuerpo);
}

// Reads a value with `leer` until `cumple` holds for it or `limite` seconds
// have passed, with a short pause between reads; the last value read.
inline comun::Json esperar_que(double limite, const std::function<comun::Json()>& leer,
                               const std::function<bool(const comun::Json&)>& cumple) {
  auto hasta = std::chrono::steady_clock::now() + std::chrono::duration<double>(limite);
  comun::Json v = leer();
  while (!cumple(v) && std::chrono::steady_clock::now() < hasta) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    v = leer();
  }
  return v;
}

}  // namespace e2e
