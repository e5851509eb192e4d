// The bank summaries of the status reply, made again entry by entry: when the
// generator rewrites the bank, most entries are the same bytes as before and
// keep the summary they had.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "comun/comun.hpp"

namespace servidor {

using comun::Json;

// The elements of a JSON list, as texts, in order; nullopt when `texto` is not
// one list (its elements are not checked beyond where they end).
std::optional<std::vector<std::string_view>> elementos_lista(std::string_view texto);

// `texto` with the value of every key "curva" of the maps at depth `nivel`
// (1: the text is one map; 2: a list of maps) written as null, when that value
// is a list.
std::string sin_curvas(std::string_view texto, int nivel);

struct ResumenBanco {
  std::optional<std::string> bytes_resultados;  // resultados.json as read (nullopt: missing)
  // Its map ({} when missing, damaged or no map), shared with the next
  // summaries while the file stays the same.
  std::shared_ptr<const Json> resultados = std::make_shared<const Json>(Json::object());
  // The text of each entry as stored -> the JSON text of its summary.
  std::unordered_map<std::string, std::string> por_entrada;
  std::string texto = "[]";  // every summary, in bank order, as one JSON list
};

// The summaries of the bank file `banco` with the blocks of `resultados`
// (resumen_estrategia of each entry, in bank order). Entries whose text is the
// same as in `anterior`, with the same results file, keep their summary. A
// bank that is missing, damaged or no list has no entries; an entry without
// "id", "examen" or "reserva" throws.
ResumenBanco resumir_banco(const std::filesystem::path& banco, const std::filesystem::path& resultados,
                           const ResumenBanco* anterior);

}  // namespace servidor
