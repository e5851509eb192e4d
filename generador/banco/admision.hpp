// Admission of a strategy to the bank under its limits, and the tests on a
// bank entry the bank's operations share.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "comun/comun.hpp"

namespace generador {

using comun::Json;

// Adds `entrada` to `banco` (the caller's list, changed in place) within
// MAX_FAMILIA unprotected strategies of its signal family and BANCO_MAX in all:
// the weakest unprotected strategy leaves to make room, and a newcomer not
// better than the weakest of its full family is refused. A strategy that leaves
// with an exam (its own block or one in resultados.json) is appended to the
// suspended archive. True when `entrada` is in `banco` afterwards. An entry
// without `gen`, `gen.fam` or `nota` is a KeyError.
bool al_banco(Json& banco, Json entrada);
// What the admission reads of a bank entry: its signal family, score and
// protection, each read once, or the error its reading gave (raised where
// the admission needs the value, as reading the entry there would).
struct ResumenEntrada {
  Json fam;
  std::exception_ptr error_fam;
  double nota = 0;
  std::exception_ptr error_nota;
  bool protegida = false;
};
ResumenEntrada resumen_de(const Json& e);
// The summaries of a bank's entries in its order: the generation loop keeps
// one beside its bank, so that each admission does not look up every entry's
// keys again. The admission keeps it in step; whoever else changes the bank
// rebuilds it.
class IndiceBanco {
 public:
  IndiceBanco() = default;
  explicit IndiceBanco(const Json& banco) { rehacer(banco); }
  void rehacer(const Json& banco);
  std::size_t size() const { return resumenes_.size(); }
  const ResumenEntrada& operator[](std::size_t i) const { return resumenes_[i]; }
  void poner(ResumenEntrada r) { resumenes_.push_back(std::move(r)); }
  void quitar(std::size_t i) { resumenes_.erase(resumenes_.begin() + static_cast<std::ptrdiff_t>(i)); }

 private:
  std::vector<ResumenEntrada> resumenes_;
};
// The same with `indice` the summaries of `banco` (rebuilt first when its
// length differs), kept in step; the archive lines of the strategies that
// leave are added to `salientes` in order (when not null), for the caller to
// append with anexar_salientes before it writes a bank file without them: the
// archive line comes first, so a crash in between leaves a strategy in both
// places, never in neither.
bool al_banco(Json& banco, Json entrada, std::vector<Json>* salientes, IndiceBanco& indice);

// Appends archive lines to the suspended archive, each synced; one that cannot
// be written is reported on standard output and skipped.
void anexar_salientes(const std::vector<Json>& lineas);

// A key whose value is present and not null, false, zero or empty.
bool puesto(const Json& e, const char* clave);
// The `examen` block holds a set `aprobado`.
bool aprobado(const Json& e);
// Approved in the exam or through the reserve test: never leaves for lack of room.
bool protegida(const Json& e);
// The entry's `id` as text (KeyError when missing, TypeError when not text).
std::string id_de(const Json& e);

}  // namespace generador
