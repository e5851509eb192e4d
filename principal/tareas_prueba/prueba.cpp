// The fake task "prueba" of the test-only launcher: it lets the tests of the
// task module use real task processes. Its arguments are steps run in order:
//   decir TEXT | error TEXT      a line to standard output | standard error
//   dormir SECONDS
//   esperar PATH                 wait until the file PATH exists (the test releases the task)
//   nieto SECONDS                start a child of the task that sleeps; prints "nieto PID"
//   candado PATH SECONDS MARK    under the lock on PATH append "entra MARK" to PATH,
//                                sleep, append "sale MARK"
//   prioridad N                  call prioridad_baja N times; prints the niceness before and after each
//   estado                       prints pid, session, group, working folder, TRIVELA_DATOS,
//                                open descriptors above 2, and bytes readable from stdin
//   anexar PATH TEXT             append the line TEXT to the file PATH
//   salir CODE                   end with that exit code
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "principal/tareas_prueba.hpp"
#include "tareas/tareas.hpp"

extern char** environ;

namespace principal {

namespace {

void dormir(const std::string& s) { std::this_thread::sleep_for(std::chrono::duration<double>(std::stod(s))); }

void anexar(const std::string& ruta, const std::string& linea) {
  std::ofstream f(ruta, std::ios::app);
  f << linea << "\n";
}

std::string descriptores() {
  std::string lista;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return "?";
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    int fd = std::atoi(e->d_name);
    if (fd > 2 && fd != dirfd(d)) lista += (lista.empty() ? "" : ",") + std::to_string(fd);
  }
  closedir(d);
  return lista;
}

}  // namespace

bool esperar_archivo(const std::string& ruta) {
  auto fin = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (!std::filesystem::exists(ruta)) {
    if (std::chrono::steady_clock::now() > fin) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

int tarea_prueba(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& paso = args[i];
    auto siguiente = [&]() -> const std::string& { return args.at(++i); };
    if (paso == "decir") {
      std::printf("%s\n", siguiente().c_str());
      std::fflush(stdout);
    } else if (paso == "error") {
      std::fprintf(stderr, "%s\n", siguiente().c_str());
    } else if (paso == "dormir") {
      dormir(siguiente());
    } else if (paso == "esperar") {
      if (!esperar_archivo(siguiente())) return 4;
    } else if (paso == "nieto") {
      std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
      std::vector<std::string> orden = {exe, "--tarea", "prueba", "dormir", siguiente()};
      std::vector<char*> argv;
      for (auto& o : orden) argv.push_back(o.data());
      argv.push_back(nullptr);
      pid_t pid = 0;
      if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return 3;
      std::printf("nieto %d\n", static_cast<int>(pid));
      std::fflush(stdout);
    } else if (paso == "candado") {
      std::string ruta = siguiente(), segundos = siguiente(), marca = siguiente();
      tareas::candado c(ruta);
      anexar(ruta, "entra " + marca);
      dormir(segundos);
      anexar(ruta, "sale " + marca);
    } else if (paso == "prioridad") {
      int n = std::stoi(siguiente());
      std::printf("nice %d", getpriority(PRIO_PROCESS, 0));
      for (int k = 0; k < n; ++k) {
        tareas::prioridad_baja();
        std::printf(" %d", getpriority(PRIO_PROCESS, 0));
      }
      std::printf("\n");
      std::fflush(stdout);
    } else if (paso == "estado") {
      char leido[16];
      ssize_t n = read(0, leido, sizeof leido);
      const char* datos = std::getenv("TRIVELA_DATOS");
      std::printf("pid=%d\nsid=%d\npgid=%d\ncwd=%s\ndatos=%s\nfds=%s\nstdin=%zd\n", static_cast<int>(getpid()),
                  static_cast<int>(getsid(0)), static_cast<int>(getpgrp()),
                  std::filesystem::current_path().c_str(), datos ? datos : "", descriptores().c_str(), n);
      std::fflush(stdout);
    } else if (paso == "anexar") {
      std::string ruta = siguiente();
      anexar(ruta, siguiente());
    } else if (paso == "salir") {
      return std::stoi(siguiente());
    } else {
      std::fprintf(stderr, "prueba: unknown step '%s'\n", paso.c_str());
      return 2;
    }
  }
  return 0;
}

}  // namespace principal
