// Reading a genome map into its typed value and writing it back.
#include "generador/genoma/genoma_tipo.hpp"

#include <array>
#include <string_view>

#include "generador/genoma/valores.hpp"

namespace generador {

namespace {

// Both the write order of a genome that was not read from a map and the test for what goes to
// `resto`. A key added here also needs a field and a branch in json(): being known it stays out of
// `resto`, so without the branch it would vanish on writing.
constexpr std::array<std::string_view, 10> CLAVES{"fam",    "p",  "filtros", "stop",   "barras",
                                                  "salida", "tp", "be",      "sesion", "entrada"};

bool conocida(std::string_view k) {
  for (std::string_view c : CLAVES)
    if (c == k) return true;
  return false;
}

// Builds texts such as "the genome's 'tp' must be a number, not ..."; it always throws, so callers
// use the value right after the check.
[[noreturn]] void mal_tipo(std::string_view que, std::string_view k, const char* esperado, const Json& v) {
  throw comun::TypeError(std::string(que) + "'s '" + std::string(k) + "' must be " + esperado + ", not " +
                         valores::tipo(v));
}

constexpr std::string_view GENOMA = "the genome";

Numero numero(std::string_view k, const Json& v) { return leer_numero(v, GENOMA, k); }
std::string texto(std::string_view k, const Json& v) { return leer_texto(v, GENOMA, k); }

}  // namespace

Numero leer_numero(const Json& v, std::string_view que, std::string_view k) {
  if (!comun::es_numero(v)) mal_tipo(que, k, "a number", v);
  // 2 and 2.0 both store 2 as the double; only the flag tells them apart when written back.
  return Numero{v.get<double>(), v.is_number_float()};
}

std::string leer_texto(const Json& v, std::string_view que, std::string_view k) {
  if (!v.is_string()) mal_tipo(que, k, "text", v);
  return v.get<std::string>();
}

bool leer_si_no(const Json& v, std::string_view que, std::string_view k) {
  if (!v.is_boolean()) mal_tipo(que, k, "true or false", v);
  return v.get<bool>();
}

Genoma Genoma::leer(const Json& x) {
  Genoma g;
  // The order of these reads decides which error comes out when several keys are bad.
  g.fam = texto("fam", comun::campo(x, "fam"));
  const Json& p = comun::campo(x, "p");
  if (!p.is_array()) mal_tipo(GENOMA, "p", "a list", p);
  for (const Json& v : p) g.p.push_back(numero("p", v));
  g.filtros = comun::campo(x, "filtros");
  if (!g.filtros.is_array()) mal_tipo(GENOMA, "filtros", "a list", g.filtros);
  g.stop = numero("stop", comun::campo(x, "stop"));
  g.barras = numero("barras", comun::campo(x, "barras"));
  g.salida = texto("salida", comun::campo(x, "salida"));
  g.tp = numero("tp", comun::campo(x, "tp"));
  // An absent key stays unset, so json() does not add it; a present null is a TypeError.
  if (auto it = x.find("be"); it != x.end()) g.be = numero("be", *it);
  if (auto it = x.find("sesion"); it != x.end()) g.sesion = leer_si_no(*it, GENOMA, "sesion");
  // Taken as it stands, with no check of its type or its inner keys.
  if (auto it = x.find("entrada"); it != x.end()) g.entrada = *it;
  // Extra keys enter `orden_` too, so they return to their original place among the known ones.
  for (auto it = x.begin(); it != x.end(); ++it) {
    g.orden_.push_back(it.key());
    if (!conocida(it.key())) g.resto[it.key()] = it.value();
  }
  return g;
}

Json Genoma::json() const {
  Json x = Json::object();
  auto poner = [&](std::string_view k) {
    const std::string clave(k);
    if (k == "fam") {
      x[clave] = fam;
    } else if (k == "p") {
      Json l = Json::array();
      for (const Numero& v : p) l.push_back(v.json());
      x[clave] = std::move(l);
    } else if (k == "filtros") {
      x[clave] = filtros;
    } else if (k == "stop") {
      x[clave] = stop.json();
    } else if (k == "barras") {
      x[clave] = barras.json();
    } else if (k == "salida") {
      x[clave] = salida;
    } else if (k == "tp") {
      x[clave] = tp.json();
    } else if (k == "be") {
      // Unset optionals write nothing even when `orden_` names them, as after a mutation clears
      // `entrada`.
      if (be) x[clave] = be->json();
    } else if (k == "sesion") {
      if (sesion) x[clave] = *sesion;
    } else if (k == "entrada") {
      if (entrada) x[clave] = *entrada;
    } else if (auto it = resto.find(clave); it != resto.end()) {
      x[clave] = *it;
    }
  };
  if (orden_.empty()) {
    for (std::string_view k : CLAVES) poner(k);
    for (auto it = resto.begin(); it != resto.end(); ++it) x[it.key()] = it.value();
  } else {
    // The seven required keys are written only by this loop, so an order given to `ordenar` must
    // name them all.
    for (const std::string& k : orden_) poner(k);
    // Optional keys set after the read, and extra keys, go last.
    for (std::string_view k : {"be", "sesion", "entrada"})
      if (!x.contains(k)) poner(k);
    for (auto it = resto.begin(); it != resto.end(); ++it)
      if (!x.contains(it.key())) x[it.key()] = it.value();
  }
  return x;
}

void Genoma::al_final(std::string_view k) {
  // An empty `orden_` stands for the default order, so it is spelled out first; otherwise it would
  // hold just `k` and json() would drop the required keys.
  if (orden_.empty()) {
    orden_.assign(CLAVES.begin(), CLAVES.end());
    for (auto it = resto.begin(); it != resto.end(); ++it) orden_.push_back(it.key());
  }
  // Removing before appending keeps `k` listed once: fam, entrada, stop becomes fam, stop,
  // entrada.
  std::erase_if(orden_, [&](const std::string& c) { return c == k; });
  orden_.emplace_back(k);
}

}  // namespace generador
