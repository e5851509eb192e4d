#include "servidor/api/mercado.hpp"

#include <system_error>

#include "servidor/acciones/ib.hpp"
#include "servidor/estado/avisos.hpp"
#include "servidor/estado/mercados.hpp"
#include "servidor/http/peticion.hpp"
#include "traer_metatrader/traer_metatrader.hpp"

namespace servidor::api {

namespace {

void responder(httplib::Response& res, const Json& valor) { http::enviar(res, 200, http::json(valor)); }

std::string puerto_de(const std::string& dado) {
  std::string p;
  for (char c : dado)
    if (c >= '0' && c <= '9' && p.size() < 5) p += c;
  return p.empty() ? "0" : p;
}

}  // namespace

void ib_consulta(const Llamada& ll, httplib::Response& res) {
  std::string puerto = puerto_de(http::valor_consulta(ll.consulta, "puerto"));
  std::vector<std::string> args = {"probar", puerto};
  if (!ll.ruta.ends_with("probar")) args = {"buscar", puerto, comun::cortar(http::valor_consulta(ll.consulta, "q"), 30)};
  const ServiciosMercado& m = ll.ctx.servicios.mercado;
  responder(res, acciones::ib_sincrono(m, args, m.espera_ib));
}

void buscar_mercado(const Llamada& ll, httplib::Response& res) {
  MercadosPresentes hay;
  if (auto lista = lista_mercados())
    for (const Json& fila : *lista) hay.emplace(fila.at("clase").get<std::string>(), fila.at("sim").get<std::string>());
  std::string q = comun::cortar(http::valor_consulta(ll.consulta, "q"), 40);
  const bool en_linea = http::valor_consulta(ll.consulta, "local") != "1";
  const Busqueda b = ll.ctx.servicios.mercado.buscar(q, hay, en_linea);
  // The body stays the list of results; whether an online source gave no
  // answer travels beside it.
  res.set_header(CABECERA_SIN_RESPUESTA, b.sin_respuesta ? "1" : "0");
  responder(res, b.resultados);
}

void mt5_estado(const Llamada& ll, httplib::Response& res) {
  const ServiciosMercado& m = ll.ctx.servicios.mercado;
  std::vector<fs::path> instalaciones = m.instalaciones();
  Json rutas = Json::array(), script = Json::array();
  const std::string compilado = std::string(traer_metatrader::SCRIPT) + ".ex5";
  for (const auto& i : instalaciones) {
    rutas.push_back(i.string());
    std::error_code ec;
    script.push_back(fs::is_regular_file(i / "Scripts" / compilado, ec));
  }
  // A file or entry of the wrong kind is left out (and reported): the route
  // still answers.
  Json servidores = Json::object(), conocidos = m.servidores();
  if (!conocidos.is_object()) {
    avisar_una_vez("servidores_mt5.json no es un mapa: no se muestra ningún servidor");
    conocidos = Json::object();
  }
  for (const auto& [nombre, registro] : conocidos.items()) {
    if (!registro.is_object()) {
      avisar_una_vez("servidores_mt5.json tiene un servidor que no es un mapa y no se muestra: " +
                     comun::cortar(nombre, 80));
      continue;
    }
    Json copia = registro;
    copia["texto"] = m.describir(registro);
    servidores[nombre] = std::move(copia);
  }
  responder(res, Json{{"instalaciones", rutas},
                      {"script", script},
                      {"exportados", m.exportados(instalaciones)},
                      {"servidores", servidores}});
}

}  // namespace servidor::api
