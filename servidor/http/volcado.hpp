// A large request body kept on disk instead of in memory: read from the
// connection piece by piece into a temporary file, then seen as text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "servidor/http/conexion.hpp"

namespace servidor::http {

namespace fs = std::filesystem;

class CuerpoEnArchivo {
 public:
  // Reads up to `n` bytes of the body of `c` into a new temporary file
  // "subida.<pid>.<k>.tmp" of `carpeta`. Throws when the file cannot be written.
  CuerpoEnArchivo(Conexion& c, uint64_t n, const fs::path& carpeta);
  // Removes the file.
  ~CuerpoEnArchivo();
  CuerpoEnArchivo(const CuerpoEnArchivo&) = delete;
  CuerpoEnArchivo& operator=(const CuerpoEnArchivo&) = delete;

  // Bytes that arrived (fewer than asked when the client stopped).
  uint64_t leidos() const { return leidos_; }
  // The body as UTF-8 text: on POSIX systems the file's bytes mapped in place
  // when they are valid UTF-8 (no copy in memory); otherwise a copy with each
  // invalid sequence replaced by U+FFFD. Valid while this object lives.
  std::string_view texto();

 private:
  fs::path ruta_;
  uint64_t leidos_ = 0;
  void* mapa_ = nullptr;
  std::string copia_;
};

}  // namespace servidor::http
