#include "servidor/estado/sellos.hpp"

#include <sys/stat.h>

namespace servidor {

Sello sello_de(const fs::path& ruta) {
  struct stat st {};
  if (::stat(ruta.c_str(), &st) != 0) return {};
  Sello s;
  s.existe = true;
  s.dispositivo = st.st_dev;
  s.inodo = st.st_ino;
  s.tamano = st.st_size;
  s.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return s;
}

}  // namespace servidor
