#include "servidor/arranque.hpp"

#include <csignal>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "rutas/rutas.hpp"
#include "servidor/acciones/descargas.hpp"
#include "servidor/api/tabla.hpp"
#include "servidor/estado/globales.hpp"
#include "servidor/estado/mercados.hpp"
#include "servidor/estado/tareas.hpp"
#include "servidor/http/conexion.hpp"
#include "servidor/http/guardia.hpp"
#include "servidor/http/llave.hpp"
#include "servidor/http/peticion.hpp"
#include "servidor/http/servidor_http.hpp"
#include "servidor/servidor.hpp"

namespace servidor {

namespace {

void migrar(const ServiciosBanco& banco) {
  try {
    int n = banco.migrar_banco_ciegas();
    if (n != 0) std::cout << "banco: " << n << " estrategias que ganaban a ciegas vuelven del archivo" << std::endl;
  } catch (const std::exception& e) {
    std::cout << "migración del banco: " << comun::cortar(comun::texto_error(e), 200) << std::endl;
  }
}

// The curve filler runs once, on a thread that nobody waits for.
void rellenar_en_segundo_plano(const ServiciosBanco& banco) {
  std::thread([f = banco.rellenar_curvas] {
    try {
      f();
    } catch (const std::exception& e) {
      std::cerr << "rellenar curvas: " << comun::texto_error(e) << std::endl;
    }
  }).detach();
}

// A failure that a route does not turn into a reply ends the request without
// one: the error goes to the standard error stream and the connection closes.
void sin_respuesta(const httplib::Request& req, std::exception_ptr ep) {
  std::string texto = "error desconocido";
  try {
    if (ep) std::rethrow_exception(ep);
  } catch (const std::exception& e) {
    texto = comun::texto_error(e);
  } catch (...) {
  }
  std::cerr << "trivela: " << req.method << " " << req.target << ": " << texto << std::endl;
  if (auto* c = http::Conexion::actual()) c->sin_respuesta();
}

void montar_rutas(http::ServidorHttp& http, std::shared_ptr<const api::Contexto> ctx,
                  std::shared_ptr<http::Llave> llave) {
  auto guardia = [llave](const httplib::Request& req, httplib::Response& res) {
    return http::rechazar(req, res, estado().PUERTO, *llave) ? httplib::Server::HandlerResponse::Handled
                                                              : httplib::Server::HandlerResponse::Unhandled;
  };
  http.set_pre_routing_handler(guardia);
  // A client that waits for "100 Continue" before its body gets the refusal instead.
  http.set_expect_100_continue_handler([guardia](const httplib::Request& req, httplib::Response& res) {
    return guardia(req, res) == httplib::Server::HandlerResponse::Handled ? res.status : 100;
  });
  auto despachar = [ctx](const httplib::Request& req, httplib::Response& res) {
    auto d = http::partir(req.target);
    api::atender(api::Llamada{req, d.ruta, d.consulta, *ctx}, res);
  };
  http.Get(".*", despachar);
  // The content-reader form: the library reads no body; the route reads what it accepts.
  http.Post(".*", [despachar](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader&) {
    despachar(req, res);
  });
  http.set_exception_handler(
      [](const httplib::Request& req, httplib::Response&, std::exception_ptr ep) { sin_respuesta(req, ep); });
}

// The shutdown threads of "salir": each waits, stops every task and closes the server.
class Apagado {
 public:
  Apagado(http::ServidorHttp& http, ServiciosTareas tareas, std::chrono::duration<double> espera)
      : http_(http), tareas_(std::move(tareas)), espera_(espera) {}
  ~Apagado() { esperar(); }
  void empezar() {
    std::lock_guard<std::mutex> g(m_);
    hilos_.emplace_back([this] {
      std::this_thread::sleep_for(espera_);
      try {
        tareas_.parar_todas();
      } catch (const std::exception& e) {
        // The server keeps serving; another "salir" tries again.
        std::cerr << "apagar: " << comun::texto_error(e) << std::endl;
        return;
      }
      // A shutdown asked during start-up waits until the server listens:
      // closing it before would be lost, and it would then serve for good.
      for (int i = 0; i < 500 && !http_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      http_.cerrar();
    });
  }
  // Joins the shutdown threads started so far.
  void esperar() {
    std::lock_guard<std::mutex> g(m_);
    for (auto& h : hilos_)
      if (h.joinable()) h.join();
  }

 private:
  http::ServidorHttp& http_;
  ServiciosTareas tareas_;
  std::chrono::duration<double> espera_;
  std::mutex m_;
  std::vector<std::thread> hilos_;
};

// The shutdown of the running server, for apagar(); set while iniciar serves.
std::mutex cerrojo_apagar;
std::function<void()> apagar_servidor;
bool apagado_pedido = false;

}  // namespace

void apagar() {
  std::lock_guard<std::mutex> g(cerrojo_apagar);
  apagado_pedido = true;
  if (apagar_servidor) apagar_servidor();
}

void iniciar(int puerto, const OpcionesServidor& op) {
  if (!cargado()) cargar();
  std::signal(SIGPIPE, SIG_IGN);
  Estado& e = estado();
  e.PUERTO = puerto;
  http::AjustesHttp ajustes;
  ajustes.limites.espera = op.espera_http;
  ajustes.limites.plazo = op.plazo_http;
  ajustes.limites.plazo_largo = op.plazo_subida;
  auto http = std::make_unique<http::ServidorHttp>(ajustes);
  e.PUERTO = http->abrir(puerto);
  migrar(op.servicios.banco);
  rellenar_en_segundo_plano(op.servicios.banco);
  Examinador vigilante(op.servicios.tareas, op.periodo_examinador);
  // An ended task is collected within a second, whether or not a request
  // looks at it: a workflow killed with kill -9 is no zombie that its
  // generator would take for its live owner.
  Ronda recolector(
      [t = op.servicios.tareas] {
        if (!t.recoger) return;
        try {
          t.recoger();
        } catch (const std::exception& e) {
          std::cerr << "recoger tareas: " << comun::texto_error(e) << std::endl;
        }
      },
      std::chrono::seconds(1));
  auto recargador = std::make_shared<Recargador>([d = op.servicios.descargar] { cargar_mercados(d); });
  recargador->pedir();
  auto apagado = std::make_shared<Apagado>(*http, op.servicios.tareas, op.espera_apagado);
  // Owned by the routes, so it lives as long as the server object does.
  auto ctx = std::make_shared<api::Contexto>(api::Contexto{
      op.servicios, op.web.empty() ? rutas::RECURSOS() : op.web, [apagado] { apagado->empezar(); },
      [recargador] { recargador->pedir(); }});
  acciones::retomar_descarga(ContextoAccion{ctx->servicios, ctx->apagar, ctx->recargar});
  // The address printed and opened carries a secret of this start only, and
  // the cookie it buys holds a value of this start only.
  auto llave = std::make_shared<http::Llave>(e.TOKEN, hex_aleatorio(16), hex_aleatorio(16), e.PUERTO);
  const std::string direccion = llave->direccion();
  montar_rutas(*http, ctx, llave);
  {
    std::lock_guard<std::mutex> g(cerrojo_apagar);
    apagar_servidor = [apagado] { apagado->empezar(); };
    if (apagado_pedido) apagar_servidor();
  }
  std::cout << rutas::NOMBRE << " " << rutas::VERSION << " en " << direccion << " · datos en "
            << rutas::USUARIO().string() << std::endl;
  if (op.abierta) op.abierta(direccion);
  if (op.listo) op.listo(e.PUERTO);
  http->servir();
  {
    std::lock_guard<std::mutex> g(cerrojo_apagar);
    apagar_servidor = nullptr;
    apagado_pedido = false;
  }
  apagado->esperar();
  // A connection still open after this wait (a slow request, or a socket a
  // browser opened ahead and never used) keeps the server object, and so its
  // routes, alive for good: the launcher ends the process right after.
  if (!http->esperar_conexiones(std::chrono::seconds(1))) (void)http.release();
}

void iniciar(int puerto, const std::function<void(const std::string& direccion)>& abierta) {
  OpcionesServidor op;
  op.abierta = abierta;
  iniciar(puerto, op);
}

}  // namespace servidor
