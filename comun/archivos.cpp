// Whole-file reading, atomic writing and JSON-lines appends.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "comun/comun.hpp"
#include "comun/danado.hpp"

namespace comun {

namespace {

// Builds the exception from the current errno, so call it straight after the failing call; where
// no system call failed, the caller sets errno first.
[[noreturn]] void error_sistema(const std::string& que, const fs::path& ruta) {
  throw std::system_error(errno, std::generic_category(), que + " '" + ruta.string() + "'");
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// write may take only part of the data: if 4 of 10 bytes go out, the view shrinks to the other 6
// and the loop goes on. A signal's EINTR just retries.
void escribir_todo(int fd, std::string_view datos, const fs::path& ruta) {
  while (!datos.empty()) {
    ssize_t n = ::write(fd, datos.data(), datos.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error_sistema("cannot write", ruta);
    }
    datos.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

std::optional<std::string> leer_texto(const fs::path& ruta) {
  Descriptor d;
  d.fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (d.fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    error_sistema("cannot open", ruta);
  }
  struct stat st {};
  if (::fstat(d.fd, &st) != 0) error_sistema("cannot stat", ruta);
  // Opening a folder read-only succeeds, so it is refused here, with errno set by hand because
  // fstat did not fail.
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    error_sistema("cannot read", ruta);
  }
  std::string out;
  // The size is only a reservation; the loop reads until read returns 0, so a file that grows
  // meanwhile is still read to its end.
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  while (true) {
    ssize_t n = ::read(d.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_sistema("cannot read", ruta);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

Json leer_json_o(const fs::path& ruta, const Json& defecto) {
  try {
    auto texto = leer_texto(ruta);
    if (!texto) return defecto;
    return loads(*texto);
  } catch (const std::exception&) {
    // Missing, unreadable and damaged files look the same to the caller here; use
    // leer_json_estricto before rewriting a file.
    return defecto;
  }
}

Json leer_json_estricto(const fs::path& ruta, const Json& defecto) {
  auto texto = leer_texto(ruta);
  if (!texto) return defecto;
  // Only parsing is inside the try: a system error from leer_texto keeps its own type, while a
  // parse error gains the path.
  try {
    return loads(*texto);
  } catch (const ErrorPy& e) {
    throw ValueError("'" + ruta.string() + "' cannot be read: " + e.what());
  }
}

void escribir_atomico(const fs::path& ruta, std::string_view contenido, unsigned modo) {
  static std::atomic<uint64_t> contador{0};
  fs::path carpeta = ruta.parent_path();
  if (carpeta.empty()) carpeta = ".";
  fs::path temporal;
  Descriptor d;
  for (int intento = 0; d.fd < 0; ++intento) {
    temporal = ruta;
    // Process id plus a counter shared by all threads gives names such as "p.json.4321.7.tmp".
    // pid_de_temporal parses this form, so change both together.
    temporal += "." + std::to_string(::getpid()) + "." + std::to_string(contador++) + ".tmp";
    d.fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, modo);
    // O_EXCL never reuses an existing file; a name left by a dead process with the same pid only
    // moves on to the next counter value.
    if (d.fd < 0 && (errno != EEXIST || intento > 100)) error_sistema("cannot create", temporal);
  }
  try {
    escribir_todo(d.fd, contenido, temporal);
    // Synced before the rename, so that after a power cut the target's name cannot point to
    // contents that never reached the disk.
    if (::fsync(d.fd) != 0) error_sistema("cannot sync", temporal);
    int fd = d.fd;
    // Ownership is given up before close, so the destructor cannot close the same number twice,
    // perhaps after another thread has received it.
    d.fd = -1;
    if (::close(fd) != 0) error_sistema("cannot close", temporal);
    if (::rename(temporal.c_str(), ruta.c_str()) != 0) error_sistema("cannot replace", ruta);
  } catch (...) {
    ::unlink(temporal.c_str());
    throw;
  }
  // The rename is durable only once the folder is on disk: its failure is the
  // write's failure, as the file's own sync is.
  Descriptor dir;
  dir.fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir.fd < 0) error_sistema("cannot open folder", carpeta);
  if (::fsync(dir.fd) != 0) error_sistema("cannot sync folder", carpeta);
}

namespace {

// The pid in the name of a temporary file of escribir_atomico
// ("<target>.<pid>.<n>.tmp"); 0 when the name is not one.
pid_t pid_de_temporal(const std::string& nombre) {
  if (!nombre.ends_with(".tmp")) return 0;
  std::string_view resto(nombre.data(), nombre.size() - 4);
  auto trozo = [&resto]() -> std::string_view {  // the last ".digits" piece, removed
    size_t punto = resto.rfind('.');
    if (punto == std::string_view::npos) return {};
    std::string_view t = resto.substr(punto + 1);
    resto = resto.substr(0, punto);
    return t;
  };
  auto cifras = [](std::string_view t) {
    // Nine digits at most keep the value within pid_t and stol from overflowing.
    return !t.empty() && t.size() <= 9 && t.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // Read from the right: "p.json.4321.7.tmp" yields "7", then "4321", and leaves "p.json", which
  // must not be empty.
  if (!cifras(trozo())) return 0;
  std::string_view pid = trozo();
  if (!cifras(pid) || resto.empty()) return 0;
  return static_cast<pid_t>(std::stol(std::string(pid)));
}

}  // namespace

// Returns the new path only when the file was moved. `sano` rejects by returning false or throwing
// ErrorPy; any other exception passes through and the file stays in place. An earlier set-aside
// copy is replaced.
std::optional<fs::path> apartar_danado(const fs::path& ruta, const std::function<bool(const Json&)>& sano) {
  const std::optional<std::string> texto = leer_texto(ruta);
  if (!texto) return std::nullopt;
  try {
    if (sano(loads(*texto))) return std::nullopt;
  } catch (const ErrorPy&) {
    // No JSON: damaged.
  }
  fs::path aparte = ruta;
  aparte += u8".dañado";
  fs::rename(ruta, aparte);
  return aparte;
}

int borrar_temporales_huerfanos(const fs::path& carpeta) {
  int n = 0;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(carpeta, ec)) {
    const pid_t pid = pid_de_temporal(e.path().filename().string());
    // Zero marks names of another form, and kill(0, ...) would address the whole process group.
    // Our own pid is skipped because another thread may be in the middle of a write.
    if (pid <= 0 || pid == ::getpid()) continue;
    // A pid that answers, even one recycled by another program, keeps its files.
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    if (e.is_regular_file(ec) && fs::remove(e.path(), ec)) ++n;
  }
  return n;
}

void anexar_linea(const fs::path& ruta, std::string_view linea, bool sincronizar) {
  Descriptor d;
  // Reading is needed for the pread of the last byte; O_APPEND places each write at the current
  // end, even with other writers.
  d.fd = ::open(ruta.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (d.fd < 0) error_sistema("cannot open", ruta);
  std::string datos;
  off_t fin = ::lseek(d.fd, 0, SEEK_END);
  // An unfinished last line, as an interrupted append leaves, is closed first so the new record is
  // not glued to it. An empty file needs no check.
  if (fin > 0) {
    char ultimo = '\n';
    if (::pread(d.fd, &ultimo, 1, fin - 1) == 1 && ultimo != '\n') datos += '\n';
  }
  datos.append(linea);
  datos += '\n';
  escribir_todo(d.fd, datos, ruta);
  if (sincronizar && ::fsync(d.fd) != 0) error_sistema("cannot sync", ruta);
}

}  // namespace comun
