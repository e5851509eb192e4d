// A genome as a typed value: read once from its map, written back with the
// same bytes. Numbers keep their integer or real kind (the duplicate key
// writes 2 and 2.0 differently) and the keys keep the order they were read
// in: a drawn genome and a crossed one order their exit keys differently.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/comun.hpp"
#include "generador/genoma/catalogo.hpp"
#include "generador/genoma/validar.hpp"

namespace generador {

using comun::Json;

// A value of map `que` ("the genome", "the strategy"...) under key `k`, read
// into its typed form: a number keeping its kind, a text, true or false.
// TypeError naming both for a value of another kind.
Numero leer_numero(const Json& v, std::string_view que, std::string_view k);
std::string leer_texto(const Json& v, std::string_view que, std::string_view k);
bool leer_si_no(const Json& v, std::string_view que, std::string_view k);

struct GenomaComprobado;

struct Genoma {
  std::string fam;               // the entry signal
  std::vector<Numero> p;         // its parameters
  Json filtros = Json::array();  // the filter maps, read by the evaluation
  Numero stop{1}, barras{24};    // stop in ATR, most bars in the trade
  std::string salida = "fija";   // "fija", "arrastre" or "contraria"
  Numero tp{0};                  // target in multiples of the stop distance
  // Genomes of older banks lack "be" and "sesion"; a genome without a
  // pending-order entry has no "entrada" (a map {"tipo", "k", "vence"}).
  std::optional<Numero> be;
  std::optional<bool> sesion;
  std::optional<Json> entrada;
  // Keys a fixed part of the configuration laid over the genome, beyond these.
  Json resto = Json::object();

  // "be" and "sesion" as the evaluation reads them: 0 and false when absent.
  Numero be_o_cero() const { return be.value_or(Numero{0}); }
  bool sesion_o_no() const { return sesion.value_or(false); }

  // The genome of map `x`. KeyError for a missing "fam", "p", "filtros",
  // "stop", "barras", "salida" or "tp"; TypeError for `x` not a map or a key
  // of the wrong kind.
  static Genoma leer(const Json& x);
  // The checked read of a genome written by hand in the editor (validar_gen):
  // the normalised genome, or the sentence that tells the user what to fix.
  static GenomaComprobado revisar(const Json& x, const Json& cfg);
  // The map: the keys in the order they were read (a genome made here:
  // fam, p, filtros, stop, barras, salida, tp, be, sesion, entrada), then
  // any other key.
  Json json() const;

  // For a genome built or changed here rather than read: `ordenar` sets the
  // order json() writes the keys in (a crossed genome writes its exit before
  // its stop); `al_final` writes key `k` after every other, as a key taken out
  // and put back. Keys not named go after, as for a read genome.
  void ordenar(std::vector<std::string> orden) { orden_ = std::move(orden); }
  void al_final(std::string_view k);

 private:
  std::vector<std::string> orden_;
};

struct GenomaComprobado {
  std::optional<Genoma> gen;  // set when the genome is accepted
  std::string texto;          // the reason, when it is refused
};

}  // namespace generador
