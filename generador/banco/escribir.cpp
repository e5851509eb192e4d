// Writing the bank folder's JSON files: one line, replaced atomically, through
// the writer entry of the process.

#include "generador/banco/escribir.hpp"

#include <atomic>

namespace generador {

namespace {

std::atomic<Escritor> escritor{&escribir_bytes};

}  // namespace

void escribir_bytes(const std::filesystem::path& ruta, std::string_view texto) {
  comun::escribir_atomico(ruta, texto);
}

Escritor instalar_escritor(Escritor nuevo) { return escritor.exchange(nuevo); }

void escribir(const std::filesystem::path& ruta, const Json& datos) { escribir_texto(ruta, comun::dumps_utf8(datos)); }

void escribir_texto(const std::filesystem::path& ruta, std::string_view texto) { escritor.load()(ruta, texto); }

}  // namespace generador
