#include "servidor/estado/avisos.hpp"

#include <iostream>
#include <mutex>
#include <set>

#include "generador/banco/legible.hpp"

namespace servidor {

void avisar_una_vez(const std::string& texto) {
  static std::mutex m;
  static std::set<std::string> dados;
  std::lock_guard<std::mutex> g(m);
  if (!dados.insert(texto).second) return;
  std::cerr << "trivela: " << texto << std::endl;
}

void avisar_entrada_apartada(const comun::Json& entrada) {
  avisar_una_vez("el banco tiene una entrada que no es una estrategia y no se muestra: " +
                 comun::cortar(comun::py_str(entrada), 80));
}

comun::Json banco_legible() { return generador::leer_banco_legible(avisar_entrada_apartada); }

}  // namespace servidor
