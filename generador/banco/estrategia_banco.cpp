// Reading the fields that name a bank entry's strategy.
#include "generador/banco/estrategia_banco.hpp"

namespace generador {

namespace {

constexpr std::string_view ENTRADA = "the bank entry";

std::string texto(const Json& e, const char* k) { return leer_texto(comun::campo(e, k), ENTRADA, k); }

}  // namespace

EstrategiaBanco EstrategiaBanco::leer(const Json& e) {
  EstrategiaBanco b;
  b.id_ = texto(e, "id");
  b.mercado_ = texto(e, "mercado");
  b.clase_ = texto(e, "clase");
  b.tf_ = texto(e, "tf");
  b.lado_ = leer_numero(comun::campo(e, "lado"), ENTRADA, "lado");
  b.gen_ = Genoma::leer(comun::campo(e, "gen"));
  b.tamano_ = Tamano::leer(e);
  if (auto it = e.find("cartera"); it != e.end()) b.cartera_ = *it;
  b.mapa_ = e;
  return b;
}

}  // namespace generador
