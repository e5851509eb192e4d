#include "servidor/api/paquete.hpp"

#include <zip.h>

#include <memory>
#include <stdexcept>

namespace servidor::api {

namespace {

[[noreturn]] void fallo(const std::string& paso, const std::string& causa) {
  throw std::runtime_error("no se pudo crear el ZIP (" + paso + "): " + causa);
}

// A failure reported in our own error record, which is released here.
[[noreturn]] void fallo(const std::string& paso, zip_error_t* error) {
  std::string causa = zip_error_strerror(error);
  zip_error_fini(error);
  fallo(paso, causa);
}

// Adds one deflated entry; the content must outlive the archive's close.
void anadir(zip_t* z, const std::string& nombre, const std::string& contenido, std::time_t fecha) {
  zip_source_t* fuente = zip_source_buffer(z, contenido.data(), contenido.size(), 0);
  if (!fuente) fallo(nombre, zip_strerror(z));
  const zip_int64_t i = zip_file_add(z, nombre.c_str(), fuente, ZIP_FL_ENC_UTF_8);
  if (i < 0) {
    zip_source_free(fuente);
    fallo(nombre, zip_strerror(z));
  }
  const auto indice = static_cast<zip_uint64_t>(i);
  if (zip_set_file_compression(z, indice, ZIP_CM_DEFLATE, 0) != 0 || zip_file_set_mtime(z, indice, fecha, 0) != 0)
    fallo(nombre, zip_strerror(z));
}

// The bytes the archive left in its memory source.
std::string bytes_de(zip_source_t* fuente) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(fuente, &st) != 0 || zip_source_open(fuente) != 0)
    fallo("lectura", zip_error_strerror(zip_source_error(fuente)));
  std::string salida(static_cast<size_t>(st.size), '\0');
  const zip_int64_t n = zip_source_read(fuente, salida.data(), st.size);
  zip_source_close(fuente);
  if (n != static_cast<zip_int64_t>(st.size)) fallo("lectura", zip_error_strerror(zip_source_error(fuente)));
  return salida;
}

}  // namespace

std::string nombre_seguro(std::string_view nombre) {
  std::string r(nombre);
  for (char& c : r) {
    const bool vale =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!vale) c = '_';
  }
  return r;
}

std::string paquete_zip(const std::vector<std::pair<std::string, std::string>>& archivos, std::time_t fecha) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* fuente = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!fuente) fallo("memoria", &error);
  // Kept past zip_close, which would otherwise free it with the archive.
  zip_source_keep(fuente);
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> guarda(fuente, zip_source_free);
  zip_t* z = zip_open_from_source(fuente, ZIP_TRUNCATE, &error);
  if (!z) fallo("apertura", &error);
  try {
    for (const auto& [nombre, contenido] : archivos) anadir(z, nombre, contenido, fecha);
  } catch (...) {
    zip_discard(z);
    throw;
  }
  if (zip_close(z) != 0) {
    std::string causa = zip_strerror(z);
    zip_discard(z);
    fallo("cierre", causa);
  }
  return bytes_de(fuente);
}

}  // namespace servidor::api
