// Where the bank folder's files are.

#include "generador/banco/rutas_banco.hpp"

#include "rutas/rutas.hpp"

namespace generador {

RutasBanco RutasBanco::en(const fs::path& carpeta) {
  return {carpeta,
          carpeta / "config.json",
          carpeta / "estado.json",
          carpeta / "banco.json",
          carpeta / "PARAR",
          carpeta / "resultados.json"};
}

RutasBanco rutas_banco() { return RutasBanco::en(rutas::BANCO()); }

fs::path BASE() { return rutas::BANCO(); }
fs::path CONFIG() { return rutas_banco().CONFIG; }
fs::path ESTADO() { return rutas_banco().ESTADO; }
fs::path BANCO() { return rutas_banco().BANCO; }
fs::path PARAR() { return rutas_banco().PARAR; }
fs::path RESULTADOS() { return rutas_banco().RESULTADOS; }

}  // namespace generador
