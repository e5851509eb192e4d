// The results file kept in memory between its changes.

#include "generador/banco/resultados.hpp"
#include "generador/banco/leer.hpp"

#include <sys/stat.h>

#include <mutex>
#include <optional>
#include <tuple>

namespace generador {

namespace {

using Firma = FirmaArchivo;

std::optional<Firma> firma_de(const fs::path& ruta) { return firma_archivo(ruta); }

struct Guardado {
  fs::path ruta;
  Firma firma{};
  std::shared_ptr<const Json> valor;
};

std::mutex cerrojo_guardado;
std::optional<Guardado> guardado;

}  // namespace

std::optional<FirmaArchivo> firma_archivo(const fs::path& ruta) {
  struct stat st {};
  if (::stat(ruta.c_str(), &st) != 0) return std::nullopt;
  auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
  return FirmaArchivo{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::int64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

std::shared_ptr<const Json> resultados_leidos(Lectura modo, const fs::path& ruta_pedida) {
  const fs::path ruta = ruta_pedida.empty() ? RESULTADOS() : ruta_pedida;
  const std::optional<Firma> firma = firma_de(ruta);
  if (firma) {
    std::lock_guard<std::mutex> l(cerrojo_guardado);
    if (guardado && guardado->ruta == ruta && guardado->firma == *firma) return guardado->valor;
  }
  // Read outside the lock: a large file takes a while and readers of other
  // folders need not wait. The signature taken before the read can only be
  // older than the text read, so a change in between is read again next time.
  Json valor;
  if (modo == Lectura::estricta) {
    valor = leer_de_tipo(ruta, Json::object());
  } else {
    // A file that cannot be read counts as empty here and is not kept, so a
    // strict reader still finds the fault.
    try {
      valor = comun::leer_json_estricto(ruta, Json::object());
    } catch (const std::exception&) {
      valor = nullptr;
    }
    if (!valor.is_object()) return std::make_shared<const Json>(Json::object());
  }
  auto compartido = std::make_shared<const Json>(std::move(valor));
  if (firma && firma_de(ruta) == firma) {
    std::lock_guard<std::mutex> l(cerrojo_guardado);
    guardado = Guardado{ruta, *firma, compartido};
  }
  return compartido;
}

}  // namespace generador
