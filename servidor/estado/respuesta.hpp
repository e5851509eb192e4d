// The status reply that the browser polls: the generator's state, the bank
// with the marks of every strategy, the liveness of the generator's tasks and
// everything else the interface shows outside its own listings.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "comun/comun.hpp"
#include "servidor/estado/resumen_banco.hpp"
#include "servidor/estado/sellos.hpp"
#include "servidor/servicios.hpp"

namespace servidor {

using comun::Json;

// The summary of one bank entry (its results record `registro`, {} when none):
// the twelve plain fields, the exam, reserve and stress marks and the
// confidence mark. KeyError when the entry lacks "examen" or "reserva".
Json resumen_estrategia(const Json& entrada, const Json& registro);
// One external strategy of fondeo_externas.json, its id last.
Json resumen_externa(const std::string& id, const Json& registro);
// One funding template: id, nombre, empresa, programa, cuenta.
Json resumen_regla(const Json& regla);

// The signal and filter catalogues with their volume flags and what the
// hand-made editor needs, as one constant piece of the reply:
// "piezas", "filtros", "banco_max", "rankings", "escalas", "editor".
const Json& catalogos();

// Bytes the archive tail is read from the end of the file.
inline constexpr size_t COLA_ARCHIVO = 120000;

// The strategies recently taken out of the bank without finished tests: of
// the last `n` lines in the last COLA_ARCHIVO bytes of `archivo`, oldest
// first, every one that parses: {"id", "hora" of its exam, "falla": the texts
// of the exam criteria it failed}. [] when the file is missing.
Json archivadas_recientes(const fs::path& archivo, size_t n = 30);

// What the reply keeps between polls. One per server process; each test may
// have its own.
class CacheEstado {
 public:
  PorSello<std::string> textos;  // JSON text of each piece made from files
  PorSello<ResumenBanco> banco;   // the bank summaries with the results file

  // JSON text of the market list `lista` (null before the first load).
  std::string mercados(const std::shared_ptr<const Json>& lista);
  // The stamp of the bank summaries `banco`: made again only when they are
  // new; a new stamp keeps their list among the last VERSIONES_BANCO.
  std::string sello_banco(const std::shared_ptr<const ResumenBanco>& banco);
  // The bank list of stamp `sello` when it is one of the last kept; else null.
  std::shared_ptr<const std::string> version_banco(const std::string& sello);

  static constexpr size_t VERSIONES_BANCO = 8;

 private:
  std::mutex m_;
  std::shared_ptr<const ResumenBanco> banco_sellado_;
  std::string sello_banco_;
  std::deque<std::pair<std::string, std::shared_ptr<const std::string>>> versiones_;  // oldest first
  std::shared_ptr<const Json> lista_;
  std::string texto_lista_ = "null";
};

// The stamp of a bank list as the reply sends it: 16 hex digits of a hash of
// its JSON text, so equal summaries have equal stamps, across restarts too.
std::string sello_texto(std::string_view texto);

// What a browser holding the bank list `antes` needs to make the list
// `ahora`: a JSON list with, for each summary of `ahora` in order, the index
// of the same summary in `antes` when it is there, else the summary itself.
// nullopt when either text is no list.
std::optional<std::string> cambios_banco(std::string_view antes, std::string_view ahora);

// The reply as JSON text: exactly its 24 keys in order. The liveness of the
// tasks is checked at every call; each file is parsed again only when it
// changed, and the bank summaries are made again only when the bank or the
// results changed. A bank that cannot be summed up (an entry without "id",
// "examen" or "reserva") throws.
//
// With `sello_cliente` (the stamp of the bank the browser holds, any other
// text when it holds none) a key "banco_sello" after them gives the stamp of
// the bank now, and "banco" is null when it equals `sello_cliente`: a full
// bank is some 600 KB, and a poll every 2 s must not carry it when it did not
// change. When the browser's bank is one of the last kept, "banco" is null
// too and one more key "banco_cambios" carries `cambios_banco` from it.
std::string respuesta_estado(const Servicios& s, CacheEstado& cache,
                             const std::optional<std::string>& sello_cliente = std::nullopt);

}  // namespace servidor
