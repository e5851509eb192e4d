// Failures of the atomic writer's system calls, and the temporary files of
// writers that were killed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "comun/comun.hpp"

namespace fs = std::filesystem;

namespace {
// When set, fsync of a folder fails with EIO (as on a failing disk).
bool falla_fsync_de_carpeta = false;
}  // namespace

// This program's fsync stands in for the C library's, so the writer's calls
// pass through here.
extern "C" int fsync(int fd) {
  struct stat st {};
  // Failing folders alone lets the writer sync its file's data as usual, so the error can come
  // from no earlier step than the folder's own sync.
  if (falla_fsync_de_carpeta && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EIO;
    return -1;
  }
  // The raw system call is needed here: calling fsync by name would re-enter this function without
  // end. It sets errno itself on failure.
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

// A scratch folder that lives as long as the variable. Its name depends on the process id alone,
// so two of these must not be alive at once in one process: the first to end would delete the
// other's files.
struct Carpeta {
  fs::path ruta = fs::temp_directory_path() / ("comun-archivos-" + std::to_string(::getpid()));
  Carpeta() { fs::create_directories(ruta); }
  ~Carpeta() { fs::remove_all(ruta); }
};

}  // namespace

TEST(EscribirAtomico, UnFalloAlSincronizarLaCarpetaSeInforma) {
  Carpeta c;
  falla_fsync_de_carpeta = true;
  EXPECT_THROW(comun::escribir_atomico(c.ruta / "a.json", "[]"), std::system_error);
  // Reset before the next write, since the flag is global and would also fail the tests that
  // follow.
  falla_fsync_de_carpeta = false;
  EXPECT_NO_THROW(comun::escribir_atomico(c.ruta / "a.json", "[1]"));
  EXPECT_EQ(*comun::leer_texto(c.ruta / "a.json"), "[1]");
}

TEST(EscribirAtomico, LosArchivosNuevosSonSoloDelDueno) {
  Carpeta c;
  comun::escribir_atomico(c.ruta / "a.json", "[]");
  comun::anexar_linea(c.ruta / "b.jsonl", "{}");
  for (const char* n : {"a.json", "b.jsonl"}) {
    struct stat st {};
    ASSERT_EQ(::stat((c.ruta / n).c_str(), &st), 0);
    // 077 masks the permission bits of group and others, so mode 0600 gives 0 and 0644 would give
    // 044.
    EXPECT_EQ(st.st_mode & 077, 0u) << n;
  }
}

TEST(EscribirAtomico, SoloSeBorranLosTemporalesDeProcesosMuertos) {
  Carpeta c;
  const pid_t hijo = ::fork();
  // _exit skips exit handlers and the flush of buffers copied from the parent, which would print
  // test output twice. The parent's waitpid then reaps the child, so its number no longer belongs
  // to a process.
  if (hijo == 0) ::_exit(0);
  ASSERT_GT(hijo, 0);
  ::waitpid(hijo, nullptr, 0);
  const std::string muerto = std::to_string(hijo), vivo = std::to_string(::getppid()),
                    propio = std::to_string(::getpid());
  // Each name misses one condition for removal: the process is alive, the number is not a number,
  // the name before it is empty, the counter is missing, or text follows ".tmp".
  const std::set<std::string> quedan = {
      "banco.json",           "banco.json." + vivo + ".0.tmp", "banco.json." + propio + ".3.tmp",
      "banco.json.x.tmp",     "." + muerto + ".1.tmp",         "banco.json." + muerto + ".tmp",
      "banco.json." + muerto + ".1.tmp.viejo"};
  for (const std::string& n : quedan) comun::escribir_atomico(c.ruta / n, "x");
  for (const std::string& n : {"banco.json." + muerto + ".0.tmp", "estado.json." + muerto + ".12.tmp"})
    comun::escribir_atomico(c.ruta / n, "x");
  // Just the two names of the form name.pid.counter.tmp with the dead process's number count.
  EXPECT_EQ(comun::borrar_temporales_huerfanos(c.ruta), 2);
  std::set<std::string> hay;
  for (const auto& e : fs::directory_iterator(c.ruta)) hay.insert(e.path().filename().string());
  EXPECT_EQ(hay, quedan);
  // A folder that does not exist counts as nothing to delete, not as an error.
  EXPECT_EQ(comun::borrar_temporales_huerfanos(c.ruta / "no-existe"), 0);
}
