// The archived ids and the duplicate keys of the suspended archive, followed
// from one generation to the next without parsing every line again: a long
// search pushes strategies out at every generation and the archive grows by
// thousands of lines.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "generador/banco/archivo.hpp"
#include "generador/banco/resultados.hpp"

namespace generador {

class ArchivadasAlDia {
 public:
  // Brings both files up to date. The ids file is parsed again only when its
  // stamp changed. The archive only grows by whole lines appended: while it
  // is the same file and not shorter, only the bytes after the last line end
  // read are parsed; any other change parses it whole.
  void leer();
  // The archived ids, as archivadas().ids.
  const std::set<std::string>& ids() const { return ids_; }
  // The keys of the archive lines parsed by the last leer() (all of them
  // after a whole parse); together over the calls they are archivadas().claves.
  // The caller may take them.
  std::set<std::string>& claves_nuevas() { return nuevas_; }

 private:
  std::optional<FirmaArchivo> firma_ids_;
  std::set<std::string> ids_;
  std::optional<FirmaArchivo> firma_archivo_;
  // Bytes of the archive up to the end of its last whole line parsed.
  std::uint64_t leido_ = 0;
  std::set<std::string> nuevas_;
};

}  // namespace generador
