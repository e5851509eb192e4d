// Writing the bank folder's JSON files: one line, replaced atomically, through
// the writer entry of the process.

#include "generador/banco/escribir.hpp"

#include <atomic>

namespace generador {

namespace {

std::atomic<Escritor> escritor{&escribir_json};

}  // namespace

void escribir_json(const std::filesystem::path& ruta, const Json& datos) {
  comun::escribir_atomico(ruta, comun::dumps_utf8(datos));
}

Escritor instalar_escritor(Escritor nuevo) { return escritor.exchange(nuevo); }

void escribir(const std::filesystem::path& ruta, const Json& datos) { escritor.load()(ruta, datos); }

}  // namespace generador
