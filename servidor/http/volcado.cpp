/*
 * Streams a request body into a temporary file and later gives it back as text, so a big upload
 * need not sit in memory. The constructor does all the reading and writing; texto() opens the file
 * again by its path on first use and keeps either a mapping or a converted copy for later calls.
 * The destructor undoes the mapping and deletes the file, so views from texto() end with the
 * object.
 */
#include "servidor/http/volcado.hpp"

#include <atomic>
#include <cerrno>
#include <memory>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "comun/comun.hpp"
#include "comun/latin1.hpp"
#include "servidor/http/peticion.hpp"

namespace servidor::http {

namespace {

// Atomic because uploads on different threads take their numbers from it.
std::atomic<unsigned> contador{0};

long pid() {
#ifdef _WIN32
  return _getpid();
#else
  return ::getpid();
#endif
}

struct Cerrar {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

CuerpoEnArchivo::CuerpoEnArchivo(Conexion& c, uint64_t n, const fs::path& carpeta) {
  // The pid keeps processes sharing a folder apart, the counter uploads within one: process 4242
  // makes "subida.4242.0.tmp", then "subida.4242.1.tmp".
  ruta_ = carpeta / ("subida." + std::to_string(pid()) + "." + std::to_string(contador++) + ".tmp");
  // "x": a new file only, never one that is already there.
  std::unique_ptr<std::FILE, Cerrar> f(std::fopen(ruta_.string().c_str(), "wbx"));
  if (!f) throw fs::filesystem_error("no se pudo crear el archivo temporal de la subida", ruta_,
                                     std::error_code(errno, std::generic_category()));
  bool escrito = true;
  leidos_ = c.leer_cuerpo(n, [&](std::string_view trozo) {
    escrito = std::fwrite(trozo.data(), 1, trozo.size(), f.get()) == trozo.size();
    return escrito;
  });
  // Buffered bytes may reach the disk only here, so a full disk can show up after every fwrite
  // succeeded.
  if (std::fflush(f.get()) != 0) escrito = false;
  if (!escrito) {
    // Saved first, since closing and removing may overwrite errno. The file is removed here
    // because a constructor that throws never gets its destructor run.
    int e = errno;
    f.reset();
    std::error_code ec;
    fs::remove(ruta_, ec);
    throw fs::filesystem_error("no se pudo guardar la subida", ruta_, std::error_code(e, std::generic_category()));
  }
}

CuerpoEnArchivo::~CuerpoEnArchivo() {
#ifndef _WIN32
  if (mapa_) ::munmap(mapa_, static_cast<size_t>(leidos_));
#endif
  std::error_code ec;
  fs::remove(ruta_, ec);
}

// Bytes that are not UTF-8 as text: UTF-16 with its byte-order mark (as some
// platforms' own exports write it) decoded, anything else read as the
// Windows-1252 of spreadsheets.
static std::string como_utf8(std::string_view bytes) {
  if (auto utf8 = comun::texto_a_utf8(bytes)) return std::move(*utf8);
  return std::string(bytes);
}

std::string_view CuerpoEnArchivo::texto() {
  if (mapa_) return {static_cast<const char*>(mapa_), static_cast<size_t>(leidos_)};
  // An empty body stops here: mmap refuses a length of zero.
  if (!copia_.empty() || leidos_ == 0) return copia_;
#ifndef _WIN32
  int fd = ::open(ruta_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    void* m = ::mmap(nullptr, static_cast<size_t>(leidos_), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (m != MAP_FAILED) {
      std::string_view bytes(static_cast<const char*>(m), static_cast<size_t>(leidos_));
      if (utf8_valido(bytes)) {
        mapa_ = m;
        return bytes;
      }
      // Converted before the unmapping, as `bytes` points into the mapping.
      copia_ = como_utf8(bytes);
      ::munmap(m, static_cast<size_t>(leidos_));
      return copia_;
    }
  }
#endif
  auto bytes = comun::leer_texto(ruta_);
  if (!bytes) throw fs::filesystem_error("la subida desapareció", ruta_, std::make_error_code(std::errc::no_such_file_or_directory));
  copia_ = como_utf8(*bytes);
  return copia_;
}

}  // namespace servidor::http
