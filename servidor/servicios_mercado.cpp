#include "servidor/servicios_mercado.hpp"

#include "descargar/descargar.hpp"
#include "ib/ib.hpp"
#include "traer_metatrader/traer_metatrader.hpp"

namespace servidor {

namespace {

// The MetaTrader 5 import and the clock texts are not part of this version yet.
std::pair<bool, std::string> importar_mt5_ausente(const std::vector<std::string>&, const Json&) {
  return {false, "La importación de archivos de MetaTrader 5 aún no está en esta versión."};
}

std::string describir_ausente(const Json&) { return "hora del servidor sin describir en esta versión"; }

}  // namespace

ServiciosMercado servicios_mercado_real() {
  ServiciosMercado s;
  s.buscar = [](const std::string& q, const MercadosPresentes& hay) {
    Json lista = Json::array();
    for (const auto& r : descargar::buscar(q, hay)) lista.push_back(r.json());
    return lista;
  };
  s.instalaciones = [] { return traer_metatrader::instalaciones(); };
  s.instalar_script = [](const std::vector<fs::path>& destinos) {
    return traer_metatrader::instalar_script(traer_metatrader::CARPETA_SCRIPT(), destinos);
  };
  s.exportados = [](const std::vector<fs::path>& instalaciones) {
    Json lista = Json::array();
    for (const auto& e : traer_metatrader::exportados(instalaciones)) lista.push_back(e.json());
    return lista;
  };
  s.importar_mt5 = importar_mt5_ausente;
  s.describir = describir_ausente;
  s.servidores = [] { return traer_metatrader::_leer(traer_metatrader::SERVIDORES(), Json::object()); };
  s.respuesta_ib = [] { return ib::RESULTADO(); };
  return s;
}

}  // namespace servidor
