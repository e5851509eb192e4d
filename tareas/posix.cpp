// Processes and the file lock on POSIX systems.
#ifndef _WIN32

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#include <sys/sysctl.h>
#endif

#include "tareas/sistema.hpp"

extern char** environ;

namespace tareas {

namespace {

[[noreturn]] void error_sistema(int codigo, const std::string& que) {
  throw std::system_error(codigo, std::generic_category(), que);
}

int codigo_salida(int estado) {
  if (WIFEXITED(estado)) return WEXITSTATUS(estado);
  if (WIFSIGNALED(estado)) return -WTERMSIG(estado);
  return -1;
}

// Exit codes of children that pid_vivo collected, kept for their Proceso
// handles: a handle that then waits finds its child already gone.
std::mutex cerrojo_recogidos;
std::map<int64_t, int> recogidos;

struct Acciones {
  posix_spawn_file_actions_t a;
  Acciones() { posix_spawn_file_actions_init(&a); }
  ~Acciones() { posix_spawn_file_actions_destroy(&a); }
};

struct Atributos {
  posix_spawnattr_t a;
  Atributos() { posix_spawnattr_init(&a); }
  ~Atributos() { posix_spawnattr_destroy(&a); }
};

void comprobar(int r, const char* que) {
  if (r != 0) error_sistema(r, que);
}

}  // namespace

namespace sistema {

fs::path ejecutable() {
#ifdef __APPLE__
  char buf[PATH_MAX];
  uint32_t n = sizeof buf;
  if (_NSGetExecutablePath(buf, &n) != 0) error_sistema(ENAMETOOLONG, "cannot find the executable");
  return fs::canonical(buf);
#else
  return fs::read_symlink("/proc/self/exe");
#endif
}

Proceso arrancar(const std::vector<std::string>& orden, const fs::path& log, std::optional<int> salida,
                 const fs::path& carpeta, const fs::path& datos, const std::string& dueno) {
  int fd_log = -1;
  if (!salida) {
    fd_log = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd_log < 0) error_sistema(errno, "cannot open the task log '" + log.string() + "'");
  }
  // The caller's side does not keep the log open after the start.
  struct Cerrar {
    int fd;
    ~Cerrar() {
      if (fd >= 0) ::close(fd);
    }
  } cerrar{fd_log};
  int fd_salida = salida ? *salida : fd_log;

  Acciones acc;
  // Output first: should the output be descriptor 0, it is copied before 0 is
  // replaced by the null device.
  comprobar(posix_spawn_file_actions_adddup2(&acc.a, fd_salida, 1), "posix_spawn_file_actions_adddup2");
  comprobar(posix_spawn_file_actions_adddup2(&acc.a, fd_salida, 2), "posix_spawn_file_actions_adddup2");
  comprobar(posix_spawn_file_actions_addopen(&acc.a, 0, "/dev/null", O_RDONLY, 0), "posix_spawn_file_actions_addopen");
  comprobar(posix_spawn_file_actions_addchdir_np(&acc.a, carpeta.c_str()), "posix_spawn_file_actions_addchdir_np");
  // No listening socket or held lock of the caller may live on in the task.
#ifdef __APPLE__
  short cerrar_resto = POSIX_SPAWN_CLOEXEC_DEFAULT;  // only 0, 1 and 2 set above are inherited
#else
  short cerrar_resto = 0;
  comprobar(posix_spawn_file_actions_addclosefrom_np(&acc.a, 3), "posix_spawn_file_actions_addclosefrom_np");
#endif

  Atributos atr;
  // A new session: the task leads its own process group, whose id is its pid.
  // Signals blocked by the calling thread, and a SIGPIPE or SIGTERM that the
  // caller ignores, are not passed on: the task must stay stoppable.
  sigset_t vacio, por_defecto;
  sigemptyset(&vacio);
  sigemptyset(&por_defecto);
  for (int s : {SIGPIPE, SIGTERM, SIGXFSZ}) sigaddset(&por_defecto, s);
  comprobar(posix_spawnattr_setsigmask(&atr.a, &vacio), "posix_spawnattr_setsigmask");
  comprobar(posix_spawnattr_setsigdefault(&atr.a, &por_defecto), "posix_spawnattr_setsigdefault");
  comprobar(posix_spawnattr_setflags(&atr.a, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                 POSIX_SPAWN_SETSIGDEF | cerrar_resto),
            "posix_spawnattr_setflags");

  std::vector<char*> argv;
  for (const auto& o : orden) argv.push_back(const_cast<char*>(o.c_str()));
  argv.push_back(nullptr);

  // The caller's environment with TRIVELA_DATOS replaced, and TRIVELA_DUENO
  // only when this task has an owner (never the caller's own).
  std::string propia = "TRIVELA_DATOS=" + datos.string(), de_dueno = "TRIVELA_DUENO=" + dueno;
  std::vector<char*> envp;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "TRIVELA_DATOS=", 14) != 0 && std::strncmp(*e, "TRIVELA_DUENO=", 14) != 0) envp.push_back(*e);
  envp.push_back(propia.data());
  if (!dueno.empty()) envp.push_back(de_dueno.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  int r = posix_spawn(&pid, orden.at(0).c_str(), &acc.a, &atr.a, argv.data(), envp.data());
  if (r != 0) error_sistema(r, "cannot start the task '" + orden.at(0) + "'");
  {
    std::lock_guard<std::mutex> g(cerrojo_recogidos);
    recogidos.erase(pid);  // left by an earlier process with the same id
  }
  return _proceso(pid, nullptr);
}

namespace {

// A process that has ended but whose parent has not collected it yet (a
// zombie): it still answers kill(pid, 0) and keeps its /proc entry and start
// time, yet it runs nothing. Linux only; elsewhere false.
bool terminado_sin_recoger(int64_t pid) {
#ifdef __linux__
  std::optional<std::string> texto;
  try {
    texto = comun::leer_texto("/proc/" + std::to_string(pid) + "/stat");
  } catch (const std::exception&) {
    return false;
  }
  if (!texto) return false;
  size_t p = texto->rfind(')');
  if (p == std::string::npos || p + 2 >= texto->size()) return false;
  const char estado = (*texto)[p + 2];
  return estado == 'Z' || estado == 'X';
#else
  (void)pid;
  return false;
#endif
}

}  // namespace

bool vivo(int64_t pid) {
  if (pid > INT_MAX) return false;  // no process can have such an id
  {
    std::lock_guard<std::mutex> g(cerrojo_recogidos);
    int estado = 0;
    pid_t r;
    do r = ::waitpid(static_cast<pid_t>(pid), &estado, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == pid) {
      recogidos[pid] = codigo_salida(estado);
      return false;
    }
  }
  if (::kill(static_cast<pid_t>(pid), 0) == 0) return !terminado_sin_recoger(pid);
  if (errno == ESRCH) return false;
  if (errno == EPERM) return true;  // it exists and belongs to another user
  error_sistema(errno, "cannot probe process " + std::to_string(pid));
}

#ifndef __APPLE__
namespace {

// Field 22 of /proc/PID/stat: start time in clock ticks since boot. The name
// (field 2) is in parentheses and may hold spaces, so count after the last ')'.
std::optional<int64_t> tics_de_arranque(int64_t pid) {
  std::optional<std::string> texto;
  try {
    texto = comun::leer_texto("/proc/" + std::to_string(pid) + "/stat");
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!texto) return std::nullopt;
  size_t p = texto->rfind(')');
  if (p == std::string::npos) return std::nullopt;
  std::istringstream campos(texto->substr(p + 1));
  std::string campo;
  for (int i = 3; i <= 22; ++i)
    if (!(campos >> campo)) return std::nullopt;
  try {
    unsigned long long tics = std::stoull(campo);
    if (tics > static_cast<unsigned long long>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(tics);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace
#endif

std::optional<int64_t> marca_arranque(int64_t pid) {
  if (pid <= 0 || pid > INT_MAX) return std::nullopt;
#ifdef __APPLE__
  int mib[4] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, static_cast<int>(pid)};
  struct kinfo_proc kp {};
  size_t n = sizeof kp;
  if (sysctl(mib, 4, &kp, &n, nullptr, 0) != 0 || n == 0) return std::nullopt;
  return static_cast<int64_t>(kp.kp_proc.p_starttime.tv_sec) * 1000000 + kp.kp_proc.p_starttime.tv_usec;
#else
  return tics_de_arranque(pid);
#endif
}

std::optional<double> inicio_proceso(int64_t pid) {
#ifdef __APPLE__
  auto marca = marca_arranque(pid);
  if (!marca) return std::nullopt;
  return static_cast<double>(*marca) / 1e6;
#else
  auto tics = tics_de_arranque(pid);
  long hz = ::sysconf(_SC_CLK_TCK);
  timespec real{}, arranque{};
  if (!tics || hz <= 0 || clock_gettime(CLOCK_REALTIME, &real) != 0 || clock_gettime(CLOCK_BOOTTIME, &arranque) != 0)
    return std::nullopt;
  double ahora_real = real.tv_sec + real.tv_nsec / 1e9;
  double desde_arranque = arranque.tv_sec + arranque.tv_nsec / 1e9;
  return ahora_real - (desde_arranque - static_cast<double>(*tics) / static_cast<double>(hz));
#endif
}

int64_t pid_propio() { return ::getpid(); }

void detener(int64_t pid) {
  pid_t grupo = ::getpgid(static_cast<pid_t>(pid));
  // Group 0 or 1 would reach far beyond the task, our own group ourselves.
  if (grupo <= 1 || grupo == ::getpgrp()) return;
  ::killpg(grupo, SIGTERM);
}

unsigned procesadores_de_afinidad() {
#ifdef __linux__
  cpu_set_t conjunto;
  CPU_ZERO(&conjunto);
  if (::sched_getaffinity(0, sizeof conjunto, &conjunto) != 0) return 0;
  return static_cast<unsigned>(CPU_COUNT(&conjunto));
#else
  return 0;  // macOS has no affinity masks
#endif
}

void bajar_prioridad() {
  // nice() raises the niceness by the increment; the system caps it at its maximum.
  [[maybe_unused]] int nueva = ::nice(10);
}

}  // namespace sistema

Proceso::~Proceso() = default;

std::optional<int> Proceso::recoger(bool bloquear) {
  if (codigo_) return codigo_;
  if (pid_ <= 0) throw std::logic_error("no process to wait for");
  int estado = 0;
  pid_t r;
  do r = ::waitpid(static_cast<pid_t>(pid_), &estado, bloquear ? 0 : WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r == pid_) {
    codigo_ = codigo_salida(estado);
    return codigo_;
  }
  if (r == 0) return std::nullopt;
  int error = errno;
  if (error == ECHILD) {
    std::lock_guard<std::mutex> g(cerrojo_recogidos);
    auto it = recogidos.find(pid_);
    if (it != recogidos.end()) {
      codigo_ = it->second;
      recogidos.erase(it);
      return codigo_;
    }
  }
  error_sistema(error, "cannot wait for process " + std::to_string(pid_));
}

void Proceso::matar() {
  if (recoger(false)) return;
  if (::kill(static_cast<pid_t>(pid_), SIGKILL) != 0 && errno != ESRCH)
    error_sistema(errno, "cannot kill process " + std::to_string(pid_));
}

candado::candado(const fs::path& ruta) {
  fs::path archivo = ruta;
  archivo += ".lock";
  // Read and append: an existing lock file is never truncated; nothing is written.
  fd_ = ::open(archivo.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) error_sistema(errno, "cannot open the lock file '" + archivo.string() + "'");
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int error = errno;
    ::close(fd_);
    error_sistema(error, "cannot lock '" + archivo.string() + "'");
  }
}

candado::~candado() {
  // Closing the file gives the lock back too, so an error of either step
  // leaves nothing held.
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
}

}  // namespace tareas

#endif  // !_WIN32
