#include "servidor/estado/cache_ops.hpp"

namespace servidor {

CacheOps::Entrada CacheOps::buscar(const std::string& id) {
  std::lock_guard<std::mutex> g(m_);
  for (const auto& [clave, ops] : entradas_)
    if (clave == id) return ops;
  return nullptr;
}

void CacheOps::guardar(const std::string& id, Entrada ops) {
  std::lock_guard<std::mutex> g(m_);
  if (entradas_.size() >= MAX) entradas_.erase(entradas_.begin());
  for (auto& [clave, actual] : entradas_)
    if (clave == id) {
      actual = std::move(ops);  // two requests computed it at once: the last one stays
      return;
    }
  entradas_.emplace_back(id, std::move(ops));
}

std::vector<std::string> CacheOps::ids() {
  std::lock_guard<std::mutex> g(m_);
  std::vector<std::string> r;
  for (const auto& e : entradas_) r.push_back(e.first);
  return r;
}

}  // namespace servidor
