// The bank file's text, with each entry's text kept from one write to the
// next: the generation loop rewrites a bank of hundreds of entries with their
// curves after every generation that admits, and most entries stand as they
// were.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "comun/comun.hpp"

namespace generador {

using comun::Json;

// The texts of a bank's entries in its order, shared and never changed: what
// a writer on another thread joins into the file while the bank moves on.
struct FotoBanco {
  std::vector<std::shared_ptr<const std::string>> textos;
  // The whole text of a bank that is not a list (none for a list).
  std::shared_ptr<const std::string> entero;
  // comun::dumps_utf8 of the bank the photo was taken of.
  std::string unir() const;
};

class TextoBanco {
 public:
  // comun::dumps_utf8(banco) for a list of entries. An entry whose text id
  // came in the last call, or was given to `poner` since, takes that text;
  // one without a text id, or whose id stands twice in `banco`, is written
  // again. Only the entries of this call are kept for the next.
  std::string de(const Json& banco) { return foto(banco).unir(); }
  // The same, not yet joined.
  FotoBanco foto(const Json& banco);
  // The text of the entry with id `id`, written by the caller (as
  // comun::dumps_utf8 would), for the next call: it replaces any text kept
  // under that id.
  void poner(const std::string& id, std::string texto);
  // Forgets every kept text: the caller changed entries in place.
  void olvidar() { textos_.clear(); }

 private:
  std::unordered_map<std::string, std::shared_ptr<const std::string>> textos_;
};

}  // namespace generador
