// The bank strategy record and its id, and the generator's state file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comun/comun.hpp"

namespace generador {

using comun::Json;

// Bank strategy record.

// "G" and the number with at least five digits: 7 -> "G00007".
std::string ident(std::int64_t numero);
// The number part of an id: the characters after the first one as a decimal
// integer (ValueError when they are not one).
std::int64_t numero_de(const std::string& id);
// The bank key: symbol, timeframe, side and genome key, each as text, joined by "|".
std::string clave_banco(const Json& cfg, const std::string& clave_gen);
// The group name of a signal family; "Patrones de velas" for one outside the catalogue.
std::string grupo_de(const Json& fam);

// What the loop knows of an admitted genome.
struct Hallazgo {
  std::int64_t numero;  // id number
  Json gen;             // the genome
  Json eleccion;        // measures of the election stretch
  Json ciegas;          // measures of the blind stretch
  double nota;          // score (rounded to 3 decimals in the record)
  std::int64_t generacion;  // generation that found it, from 1
  Json curva;           // equity curve of the election and blind trades
  std::int64_t corte;   // start of the blind stretch, UTC ns
};

// The record of the 22 keys, in file order, for a genome found under
// configuration `cfg`; the values of `h` move into it. Errors of the rules
// text reach the caller.
Json registro_banco(const Json& cfg, Hallazgo h);

// A record made ahead of its admission (by an evaluation worker): that of
// registro_banco with its id, time and generation still to set, and its text
// (comun::dumps_utf8) in the four pieces around those three values.
struct RegistroPrevio {
  Json registro;
  std::array<std::string, 4> partes;
};
// The record of `h` but for h.numero and h.generacion, which are not read.
RegistroPrevio registro_previo(const Json& cfg, Hallazgo h);
// Sets the id of number `numero`, the time now and `generacion` in the record
// and returns the record's text: comun::dumps_utf8 of registro_banco's record.
std::string completar_registro(RegistroPrevio& r, std::int64_t numero, std::int64_t generacion);

// ---------------------------------------------------------------------------
// Generator state file (estado.json).

// Most values kept in the histories `mejor` and `media`.
inline constexpr std::size_t HISTORIA = 500;
// Appends `v` to the list under `clave` of `est`, keeping the last HISTORIA values.
void anotar_historia(Json& est, const char* clave, const Json& v);
// The keys a run sets when it starts, over the previous content of the file.
void estado_inicio(Json& est, const Json& cfg);
// The no-data text of a configuration: sim " no tiene datos en " tf.
std::string sin_datos(const Json& cfg);

}  // namespace generador
