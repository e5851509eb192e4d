// Compressed bodies that the stand-in sources serve, made in memory.
#include <lzma.h>
#include <zip.h>

#include <memory>
#include <stdexcept>

#include "pruebas/pruebas.hpp"

namespace pruebas {

std::string comprimir_lzma(std::string_view datos) {
  lzma_options_lzma o;
  if (lzma_lzma_preset(&o, 6)) throw std::runtime_error("lzma_lzma_preset failed");
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&s, &o) != LZMA_OK) throw std::runtime_error("lzma_alone_encoder failed");
  std::unique_ptr<lzma_stream, decltype(&lzma_end)> fin(&s, lzma_end);
  // One call with room for the worst case: the stream is finished in it.
  std::string salida(lzma_stream_buffer_bound(datos.size()) + 64, '\0');
  s.next_in = reinterpret_cast<const uint8_t*>(datos.data());
  s.avail_in = datos.size();
  s.next_out = reinterpret_cast<uint8_t*>(salida.data());
  s.avail_out = salida.size();
  if (lzma_code(&s, LZMA_FINISH) != LZMA_STREAM_END) throw std::runtime_error("lzma encoding failed");
  salida.resize(salida.size() - s.avail_out);
  return salida;
}

std::string comprimir_xz(std::string_view datos) {
  std::string salida(lzma_stream_buffer_bound(datos.size()), '\0');
  size_t n = 0;
  if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(datos.data()),
                              datos.size(), reinterpret_cast<uint8_t*>(salida.data()), &n, salida.size()) != LZMA_OK)
    throw std::runtime_error("lzma_easy_buffer_encode failed");
  salida.resize(n);
  return salida;
}

std::string zip_con(const std::vector<std::pair<std::string, std::string>>& miembros) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* fuente = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!fuente) throw std::runtime_error("zip_source_buffer_create failed");
  zip_source_keep(fuente);  // read back after zip_close
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> guarda(fuente, zip_source_free);
  zip_t* z = zip_open_from_source(fuente, ZIP_TRUNCATE, &error);
  if (!z) throw std::runtime_error("zip_open_from_source failed");
  for (const auto& [nombre, contenido] : miembros) {
    zip_source_t* m = zip_source_buffer(z, contenido.data(), contenido.size(), 0);
    if (!m || zip_file_add(z, nombre.c_str(), m, ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(m);
      zip_discard(z);
      throw std::runtime_error("zip_file_add failed");
    }
  }
  if (zip_close(z) != 0) {
    zip_discard(z);
    throw std::runtime_error("zip_close failed");
  }
  zip_stat_t st;
  if (zip_source_stat(fuente, &st) != 0 || zip_source_open(fuente) != 0) throw std::runtime_error("zip read failed");
  std::string salida(st.size, '\0');
  const zip_int64_t n = zip_source_read(fuente, salida.data(), st.size);
  zip_source_close(fuente);
  if (n != static_cast<zip_int64_t>(st.size)) throw std::runtime_error("zip read failed");
  return salida;
}

std::vector<MiembroZip> miembros_zip(const std::string& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* fuente = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* z = fuente ? zip_open_from_source(fuente, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  if (!z) {
    zip_source_free(fuente);
    std::string causa = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw std::runtime_error("not a ZIP archive: " + causa);
  }
  std::unique_ptr<zip_t, decltype(&zip_discard)> guarda(z, zip_discard);
  std::vector<MiembroZip> miembros;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    const auto indice = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    if (zip_stat_index(z, indice, 0, &st) != 0) throw std::runtime_error("zip_stat_index failed");
    MiembroZip m{st.name, st.comp_method, std::string(st.size, '\0'), st.mtime};
    zip_file_t* f = zip_fopen_index(z, indice, 0);
    const zip_int64_t n = f ? zip_fread(f, m.contenido.data(), st.size) : -1;
    if (f) zip_fclose(f);
    if (n != static_cast<zip_int64_t>(st.size)) throw std::runtime_error("zip read failed: " + m.nombre);
    miembros.push_back(std::move(m));
  }
  return miembros;
}

}  // namespace pruebas
