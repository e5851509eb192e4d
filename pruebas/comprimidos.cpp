// Compressed bodies that the stand-in sources serve, made in memory.
#include <lzma.h>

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

}  // namespace pruebas
