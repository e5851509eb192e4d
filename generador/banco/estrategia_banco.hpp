// A read-only view of one bank entry: the fields that say which strategy it
// is, read once and typed, over the entry's map, which is kept whole.
#pragma once

#include <string>

#include "comun/comun.hpp"
#include "generador/evaluacion/tamano.hpp"
#include "generador/genoma/catalogo.hpp"
#include "generador/genoma/genoma_tipo.hpp"

namespace generador {

class EstrategiaBanco {
 public:
  // KeyError for an entry without "id", "mercado", "clase", "tf", "lado" or
  // "gen" (or a genome without one of its keys); TypeError for the entry not
  // a map or one of those of the wrong kind. "tamano", "riesgo_pct" and
  // "cartera" take their defaults when absent.
  static EstrategiaBanco leer(const Json& e);

  const std::string& id() const { return id_; }
  const std::string& mercado() const { return mercado_; }
  const std::string& clase() const { return clase_; }
  const std::string& tf() const { return tf_; }
  const Numero& lado() const { return lado_; }
  const Genoma& gen() const { return gen_; }
  const Tamano& tamano() const { return tamano_; }
  // The portfolio's symbols, or null for a single market.
  const Json& cartera() const { return cartera_; }
  // The entry as it was read, every key in its place.
  const Json& json() const { return mapa_; }

 private:
  std::string id_, mercado_, clase_, tf_;
  Numero lado_;
  Genoma gen_;
  Tamano tamano_;
  Json cartera_;
  Json mapa_;
};

}  // namespace generador
