// The archived ids and keys followed by stamp and by the bytes appended.

#include "generador/banco/archivadas_al_dia.hpp"

#include <fstream>

#include "generador/banco/banco.hpp"
#include "generador/banco/leer.hpp"

namespace generador {

namespace {

// The bytes of `ruta` from `desde` to its end; none when it cannot be opened.
std::optional<std::string> leer_desde(const fs::path& ruta, std::uint64_t desde) {
  std::ifstream in(ruta, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(static_cast<std::streamoff>(desde));
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

void ArchivadasAlDia::leer() {
  nuevas_.clear();
  const auto [archivo, ruta_ids] = _arch();

  const std::optional<FirmaArchivo> fi = firma_archivo(ruta_ids);
  if (!fi || fi != firma_ids_) {
    ids_.clear();
    for (const Json& id : generador::leer(ruta_ids, Json::array()))
      if (id.is_string()) ids_.insert(id.get<std::string>());
    firma_ids_ = fi;
  }

  const std::optional<FirmaArchivo> fa = firma_archivo(archivo);
  if (!fa) {
    firma_archivo_.reset();
    leido_ = 0;
    return;
  }
  if (fa == firma_archivo_) return;
  const bool sigue = firma_archivo_ && fa->dispositivo == firma_archivo_->dispositivo &&
                     fa->inodo == firma_archivo_->inodo && static_cast<std::uint64_t>(fa->tamano) >= leido_;
  if (!sigue) leido_ = 0;
  const std::optional<std::string> texto = leer_desde(archivo, leido_);
  if (!texto) {
    firma_archivo_.reset();
    leido_ = 0;
    return;
  }
  cada_objeto_de(*texto, [&](Json&& v) {
    const auto clave = v.find("clave");
    if (clave != v.end() && clave->is_string() && !clave->get_ref<const std::string&>().empty())
      nuevas_.insert(clave->get<std::string>());
  });
  // A last line without its line end is parsed again once it has one.
  const std::size_t fin = texto->rfind('\n');
  if (fin != std::string::npos) leido_ += fin + 1;
  firma_archivo_ = fa;
}

}  // namespace generador
