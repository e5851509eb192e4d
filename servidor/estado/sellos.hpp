// Values made from files that are made again only when a file changed: the
// status reply is polled every few seconds and most of what it reads stays
// the same between two polls.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace servidor {

namespace fs = std::filesystem;

// What tells one version of a file from another: the file (device and inode;
// an atomic rewrite makes a new one), its size and its modification time in
// nanoseconds. A missing file, or one that cannot be examined, has existe false.
struct Sello {
  bool existe = false;
  dev_t dispositivo = 0;
  ino_t inodo = 0;
  off_t tamano = 0;
  int64_t mtime_ns = 0;
  bool operator==(const Sello&) const = default;
};

Sello sello_de(const fs::path& ruta);

// Values of type T by name, each with the stamps of the files it was made
// from. The stamps are taken before the files are read, so a file replaced
// during the read is seen as changed at the next call.
template <class T>
class PorSello {
 public:
  // Makes the value; `anterior` is the value made before (nullptr when
  // none), so that what did not change can be taken from it.
  using Hacer = std::function<T(const T* anterior)>;

  // The value of `clave`: the stored one when every file of `rutas` has the
  // stamp it had when that value was made; otherwise hacer() (outside the
  // lock, so a slow read does not hold up other callers), stored. A failure of
  // hacer() passes to the caller and stores nothing.
  std::shared_ptr<const T> dar(const std::string& clave, const std::vector<fs::path>& rutas, const Hacer& hacer) {
    std::vector<Sello> sellos;
    sellos.reserve(rutas.size());
    for (const auto& r : rutas) sellos.push_back(sello_de(r));
    std::shared_ptr<const T> anterior;
    {
      std::lock_guard<std::mutex> g(m_);
      auto it = valores_.find(clave);
      if (it != valores_.end()) {
        if (it->second.first == sellos) return it->second.second;
        anterior = it->second.second;
      }
    }
    auto nuevo = std::make_shared<const T>(hacer(anterior.get()));
    std::lock_guard<std::mutex> g(m_);
    valores_[clave] = {std::move(sellos), nuevo};
    return nuevo;
  }

 private:
  std::mutex m_;
  std::map<std::string, std::pair<std::vector<Sello>, std::shared_ptr<const T>>> valores_;
};

}  // namespace servidor
