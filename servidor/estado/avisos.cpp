#include "servidor/estado/avisos.hpp"

#include <iostream>
#include <mutex>
#include <set>

namespace servidor {

void avisar_una_vez(const std::string& texto) {
  static std::mutex m;
  static std::set<std::string> dados;
  std::lock_guard<std::mutex> g(m);
  if (!dados.insert(texto).second) return;
  std::cerr << "trivela: " << texto << std::endl;
}

}  // namespace servidor
