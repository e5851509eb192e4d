// The real server in the test process: a temporary data folder, a fixture web
// folder, fakes in the neighbouring services, a free port.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pruebas/esperar.hpp"
#include "pruebas/http.hpp"
#include "pruebas/pruebas.hpp"
#include "servidor/arranque.hpp"
#include "servidor/estado/globales.hpp"
#include "servidor/servidor.hpp"

namespace prueba_servidor {

namespace fs = std::filesystem;
using comun::Json;

// What the fake neighbours saw, and what they answer.
struct Falsos {
  std::mutex m;
  std::vector<std::string> lanzadas;   // "clave nombre arg..."
  std::set<std::string> vivas = {"examinador"};
  int paradas = 0;                     // calls of parar_todas
  int migraciones = 0;
  int rellenos = 0;
  std::function<int()> migracion = [] { return 0; };
  std::vector<std::string> importadas;  // "clase|sim|velas|zona|bytes"

  servidor::Servicios servicios();
};

inline constexpr const char* PAGINA = "<p>__TOKEN__</p>\r\n<i>__TOKEN__</i>";
inline const std::string ICONO("\x89PNG\r\n\x1a\n\0\0icono", 16);

class ServidorDePrueba {
 public:
  using Ajuste = std::function<void(servidor::OpcionesServidor&)>;
  explicit ServidorDePrueba(Ajuste ajuste = {});
  ~ServidorDePrueba();

  int puerto() const { return puerto_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(puerto_); }
  const std::string& token() const { return servidor::estado().TOKEN; }
  const fs::path& datos() const { return datos_.ruta(); }
  const fs::path& web() const { return web_.ruta(); }
  Falsos& falsos() { return *falsos_; }
  // "name=value" of the cookie this start gives a browser, bought with the
  // start-up address the first time it is asked for (the address is then spent).
  const std::string& galleta();

  // A request of the user's own program: the Host and the token in X-Token.
  pruebas::RespuestaHttp get(const std::string& objetivo, pruebas::Cabeceras extra = {});
  pruebas::RespuestaHttp post(const std::string& objetivo, const std::string& cuerpo, pruebas::Cabeceras extra = {});
  // Sends "salir" and waits (generously) until iniciar has returned; the seconds it took.
  double salir();
  // Waits until iniciar has returned (false after `limite` seconds).
  bool terminado(std::chrono::duration<double> limite);

 private:
  pruebas::DatosTemporales datos_;
  pruebas::CarpetaTemporal web_;
  std::shared_ptr<Falsos> falsos_ = std::make_shared<Falsos>();
  std::future<void> hilo_;
  int puerto_ = 0;
  std::shared_ptr<std::string> direccion_ = std::make_shared<std::string>();
  std::string galleta_;
};

// The task services `t`, counting in `rondas` each look of the watchdog at
// the examiner: a test waits for rounds of the watchdog instead of a time.
servidor::ServiciosTareas contando_rondas(servidor::ServiciosTareas t, std::shared_ptr<std::atomic<int>> rondas);

// Posts one action (expecting status 200) and gives its parsed reply.
Json accion(ServidorDePrueba& srv, const Json& peticion);
// The action reply {"ok": ok, "texto": texto}.
Json par(bool ok, const std::string& texto);
// Writes hourly candles of the share `sim` into the data folder and waits
// until the server's market list (the one a search is checked against) holds it.
void mercado_publicado(ServidorDePrueba& srv, const std::string& sim = "NVDA");

}  // namespace prueba_servidor
