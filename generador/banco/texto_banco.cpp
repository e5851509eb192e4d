// The bank file's text from the texts of its entries.

#include "generador/banco/texto_banco.hpp"

namespace generador {

namespace {

const std::string* id_texto(const Json& e) {
  if (!e.is_object()) return nullptr;
  const auto id = e.find("id");
  return id != e.end() && id->is_string() ? &id->get_ref<const std::string&>() : nullptr;
}

}  // namespace

std::string TextoBanco::de(const Json& banco) {
  if (!banco.is_array()) return comun::dumps_utf8(banco);
  std::unordered_map<std::string, int> veces;
  for (const Json& e : banco)
    if (const std::string* id = id_texto(e)) ++veces[*id];
  std::unordered_map<std::string, std::string> nuevos;
  std::string out = "[";
  bool primero = true;
  for (const Json& e : banco) {
    if (!primero) out += ", ";
    primero = false;
    const std::string* id = id_texto(e);
    if (!id || veces[*id] > 1) {
      out += comun::dumps_utf8(e);
      continue;
    }
    auto kept = textos_.find(*id);
    std::string texto = kept != textos_.end() ? std::move(kept->second) : comun::dumps_utf8(e);
    out += texto;
    nuevos.emplace(*id, std::move(texto));
  }
  out += ']';
  textos_ = std::move(nuevos);
  return out;
}

}  // namespace generador
