// The bank file's text, with each entry's text kept from one write to the
// next: the generation loop rewrites a bank of hundreds of entries with their
// curves after every generation that admits, and most entries stand as they
// were.
#pragma once

#include <string>
#include <unordered_map>

#include "comun/comun.hpp"

namespace generador {

using comun::Json;

class TextoBanco {
 public:
  // comun::dumps_utf8(banco) for a list of entries. An entry whose text id
  // came in the last call takes the text it had then; one without a text id,
  // or whose id stands twice in `banco`, is written again. Only the entries of
  // this call are kept for the next.
  std::string de(const Json& banco);
  // Forgets every kept text: the caller changed entries in place.
  void olvidar() { textos_.clear(); }

 private:
  std::unordered_map<std::string, std::string> textos_;
};

}  // namespace generador
