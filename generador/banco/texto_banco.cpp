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

std::string FotoBanco::unir() const {
  if (entero) return *entero;
  std::size_t n = 2 + (textos.empty() ? 0 : 2 * (textos.size() - 1));
  for (const auto& t : textos) n += t->size();
  std::string out;
  out.reserve(n);
  out += '[';
  for (std::size_t i = 0; i < textos.size(); ++i) {
    if (i > 0) out += ", ";
    out += *textos[i];
  }
  out += ']';
  return out;
}

FotoBanco TextoBanco::foto(const Json& banco) {
  FotoBanco f;
  if (!banco.is_array()) {
    f.entero = std::make_shared<const std::string>(comun::dumps_utf8(banco));
    return f;
  }
  std::unordered_map<std::string_view, int> veces;
  for (const Json& e : banco)
    if (const std::string* id = id_texto(e)) ++veces[*id];
  std::unordered_map<std::string, std::shared_ptr<const std::string>> nuevos;
  f.textos.reserve(banco.size());
  for (const Json& e : banco) {
    const std::string* id = id_texto(e);
    if (!id || veces[*id] > 1) {
      f.textos.push_back(std::make_shared<const std::string>(comun::dumps_utf8(e)));
      continue;
    }
    auto kept = textos_.find(*id);
    std::shared_ptr<const std::string> texto =
        kept != textos_.end() ? std::move(kept->second) : std::make_shared<const std::string>(comun::dumps_utf8(e));
    f.textos.push_back(texto);
    nuevos.emplace(*id, std::move(texto));
  }
  textos_ = std::move(nuevos);
  return f;
}

void TextoBanco::poner(const std::string& id, std::string texto) {
  textos_[id] = std::make_shared<const std::string>(std::move(texto));
}

}  // namespace generador
