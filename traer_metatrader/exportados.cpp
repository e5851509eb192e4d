// The listing of the export files the script left in every terminal.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "traer_metatrader/traer_metatrader.hpp"

namespace traer_metatrader {

namespace {

// Counts occurrences of `c` in the block with memchr, which scans many bytes a step.
int64_t contar(const char* p, size_t n, char c) {
  int64_t k = 0;
  const char* fin = p + n;
  while (p < fin && (p = static_cast<const char*>(std::memchr(p, c, fin - p)))) {
    ++k;
    ++p;
  }
  return k;
}

// "\r\n" pairs inside the block; a pair across blocks is counted by the caller.
int64_t contar_crlf(const char* p, size_t n) {
  int64_t k = 0;
  const char* fin = p + n;
  while (p < fin && (p = static_cast<const char*>(std::memchr(p, '\r', fin - p)))) {
    if (p + 1 < fin && p[1] == '\n') ++k;
    ++p;
  }
  return k;
}

// Lines of UTF-16 text fed block by block (the byte-order mark counts as a
// code unit that ends no line).
struct Utf16 {
  bool activo = false, grande = false;
  int64_t finales = 0;
  uint16_t anterior = 0;
  bool algo = false;
  int pendiente = -1;  // the first byte of a unit cut by the end of a block

  void unidad(uint8_t a, uint8_t b) {
    const uint16_t u = grande ? static_cast<uint16_t>(a << 8 | b) : static_cast<uint16_t>(b << 8 | a);
    if (u == '\r' || (u == '\n' && anterior != '\r')) ++finales;
    anterior = u;
    algo = true;
  }
  void bloque(const char* p, size_t n) {
    size_t i = 0;
    if (pendiente >= 0 && n > 0) {
      unidad(static_cast<uint8_t>(pendiente), static_cast<uint8_t>(p[0]));
      pendiente = -1;
      i = 1;
    }
    for (; i + 1 < n; i += 2) unidad(static_cast<uint8_t>(p[i]), static_cast<uint8_t>(p[i + 1]));
    if (i < n) pendiente = static_cast<uint8_t>(p[i]);
  }
  int64_t lineas() const {
    const bool sin_fin = algo && anterior != '\n' && anterior != '\r' && !(anterior == 0xFEFF && finales == 0);
    return finales + (sin_fin ? 1 : 0);
  }
};

double fecha_de(const fs::path& ruta) {
  struct stat st;
  if (::stat(ruta.c_str(), &st) != 0)
    throw fs::filesystem_error("no se puede leer la fecha del archivo", ruta, std::error_code(errno, std::generic_category()));
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

// The files "*.csv" of a folder (not those starting with "."), sorted by path.
std::vector<fs::path> csv_de(const fs::path& carpeta) {
  std::vector<fs::path> r;
  std::error_code ec;
  for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if (n.size() >= 4 && n[0] != '.' && n.ends_with(".csv")) r.push_back(it->path());
  }
  std::sort(r.begin(), r.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  return r;
}

}  // namespace

int64_t contar_lineas(const fs::path& ruta) {
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw fs::filesystem_error("no se puede abrir", ruta, std::error_code(errno, std::generic_category()));
  static constexpr size_t BLOQUE = 1 << 20;
  std::unique_ptr<char[]> buf(new char[BLOQUE]);
  int64_t n_lf = 0, n_cr = 0, n_crlf = 0;
  char ultimo = 0;
  bool algo = false;
  // Text saved as UTF-16 (its byte-order mark first) is counted in code
  // units: a line end there is "\r\0" or "\n\0", never a lone byte.
  Utf16 u16;
  bool primero = true;
  while (true) {
    const ssize_t n = ::read(fd, buf.get(), BLOQUE);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      throw fs::filesystem_error("no se puede leer", ruta, std::error_code(e, std::generic_category()));
    }
    if (n == 0) break;
    const char* p = buf.get();
    if (primero) {
      primero = false;
      const auto b = [&](ssize_t i) { return i < n ? static_cast<uint8_t>(p[i]) : 0; };
      u16.activo = (b(0) == 0xFF && b(1) == 0xFE) || (b(0) == 0xFE && b(1) == 0xFF);
      u16.grande = b(0) == 0xFE;
    }
    if (u16.activo) {
      u16.bloque(p, static_cast<size_t>(n));
      continue;
    }
    if (ultimo == '\r' && p[0] == '\n') ++n_crlf;
    n_lf += contar(p, n, '\n');
    n_cr += contar(p, n, '\r');
    n_crlf += contar_crlf(p, n);
    ultimo = p[n - 1];
    algo = true;
  }
  ::close(fd);
  if (u16.activo) return u16.lineas();
  const int64_t finales = n_lf + n_cr - n_crlf;
  return finales + (algo && ultimo != '\n' && ultimo != '\r' ? 1 : 0);
}

Json Exportado::json() const {
  Json j = Json::object();
  j["ruta"] = ruta.string();
  j["simbolo"] = simbolo ? Json(*simbolo) : Json(nullptr);
  j["tf"] = tf;
  j["servidor"] = servidor;
  j["clase"] = clase;
  j["descripcion"] = descripcion;
  j["velas"] = velas;
  j["fecha"] = fecha;
  return j;
}

std::vector<Exportado> exportados(const std::vector<fs::path>& instalaciones) {
  std::vector<Exportado> r;
  for (const auto& inst : instalaciones) {
    for (const auto& ruta : csv_de(inst / "Files" / "Trivela")) {
      if (ruta.filename().string().starts_with("_ref_")) continue;
      auto cab = cabecera(ruta);
      if (!cab || cab->empty()) continue;
      auto tf = cab->find("tf");
      auto velas = tf == cab->end() ? std::nullopt : velas_de_tf(tf->second);
      if (!velas) continue;
      Exportado e;
      e.ruta = ruta;
      if (auto s = cab->find("simbolo"); s != cab->end()) e.simbolo = s->second;
      e.tf = std::string(*velas);
      if (auto s = cab->find("servidor"); s != cab->end()) e.servidor = s->second;
      e.clase = clase_de(*cab);
      if (auto s = cab->find("descripcion"); s != cab->end()) e.descripcion = s->second;
      try {
        e.velas = std::max<int64_t>(0, contar_lineas(ruta) - 2);
      } catch (const fs::filesystem_error&) {
        e.velas = 0;
      }
      e.fecha = fecha_de(ruta);
      r.push_back(std::move(e));
    }
  }
  return r;
}

std::vector<Exportado> exportados() { return exportados(instalaciones()); }

}  // namespace traer_metatrader
