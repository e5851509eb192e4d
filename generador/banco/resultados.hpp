// The results file as last read by this process, shared by every reader that
// only looks at it; and what tells one version of a file from another.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "comun/comun.hpp"
#include "generador/banco/banco.hpp"

namespace generador {

// The identity, size and times of a file: every whole write replaces the file
// (a new inode), and an edit in place changes its times.
struct FirmaArchivo {
  std::uint64_t dispositivo = 0, inodo = 0;
  std::int64_t tamano = 0, modificado_ns = 0, cambiado_ns = 0;
  bool operator==(const FirmaArchivo&) const = default;
};
// None when the file is missing or cannot be examined.
std::optional<FirmaArchivo> firma_archivo(const std::filesystem::path& ruta);

// The value of the results file `ruta` (RESULTADOS() when empty), read again
// only when the file was replaced or changed since the last read: its device,
// inode, size, modification or status-change time differ. The file grows with
// every strategy examined, and the generation loop and the exams look at it
// many times between two changes. A missing file is an empty map. With
// Lectura::estricta a file that cannot be read or does not hold a map throws
// as leer_de_tipo does; Lectura::tolerante gives an empty map then. Only
// readings that succeed are kept.
std::shared_ptr<const Json> resultados_leidos(Lectura modo, const std::filesystem::path& ruta = {});

}  // namespace generador
