/*
 * Fills the ServiciosMercado table with the real modules: market search, MetaTrader and the path
 * of the Interactive Brokers answer file. Thin lambdas adapt what differs, turning module records
 * into JSON and path strings into paths. The functions run when a caller uses the table, not while
 * it is built, and the two wait times keep their defaults from the struct.
 */
#include "servidor/servicios_mercado.hpp"

#include "descargar/descargar.hpp"
#include "ib/ib.hpp"
#include "traer_metatrader/traer_metatrader.hpp"

namespace servidor {

namespace {

std::pair<bool, std::string> importar_mt5(const std::vector<std::string>& rutas, const Json& manual) {
  std::vector<fs::path> archivos(rutas.begin(), rutas.end());
  traer_metatrader::Importacion r = traer_metatrader::importar(archivos, manual);
  return {r.ok, r.mensaje};
}

// A hand-edited record the clock text cannot read shows as not yet settled
// rather than failing the whole status of the terminals.
std::string describir(const Json& registro) {
  try {
    return traer_metatrader::describir(registro);
  } catch (const comun::ErrorPy&) {
    // A null record stands for a server without a settled clock; other exception types still reach
    // the caller.
    return traer_metatrader::describir(nullptr);
  }
}

}  // namespace

ServiciosMercado servicios_mercado_real() {
  ServiciosMercado s;
  s.buscar = [](const std::string& q, const MercadosPresentes& hay, bool en_linea) {
    Busqueda b;
    // The search reports a silent online source through the pointer, so one call fills both fields
    // of `b`.
    for (const auto& r : descargar::buscar(q, hay, &b.sin_respuesta, en_linea)) b.resultados.push_back(r.json());
    return b;
  };
  s.instalaciones = [] { return traer_metatrader::instalaciones(); };
  s.instalar_script = [](const std::vector<fs::path>& destinos) {
    // The script folder is asked for at each call, not fixed when the table is built.
    return traer_metatrader::instalar_script(traer_metatrader::CARPETA_SCRIPT(), destinos);
  };
  s.exportados = [](const std::vector<fs::path>& instalaciones) {
    Json lista = Json::array();
    for (const auto& e : traer_metatrader::exportados(instalaciones)) lista.push_back(e.json());
    return lista;
  };
  s.importar_mt5 = importar_mt5;
  s.describir = describir;
  s.servidores = [] { return traer_metatrader::_leer(traer_metatrader::SERVIDORES(), Json::object()); };
  s.respuesta_ib = [] { return ib::RESULTADO(); };
  return s;
}

}  // namespace servidor
