// The real server of a benchmark, in this process on a free port, over the
// data folder already chosen: no task is started and the bank is left as it
// is. It quits with "salir" when the object goes.
#pragma once

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "pruebas/http.hpp"
#include "servidor/arranque.hpp"
#include "servidor/estado/globales.hpp"
#include "servidor/servidor.hpp"

namespace bench {

struct ServidorBench {
  std::future<void> hilo;
  int puerto = 0;

  ServidorBench() {
    servidor::cargar();
    servidor::OpcionesServidor op;
    op.servicios.tareas.lanzar = [](const std::string&, const std::string&, const std::vector<std::string>&) {};
    op.servicios.banco.migrar_banco_ciegas = [] { return 0; };
    op.servicios.banco.rellenar_curvas = [] {};
    op.periodo_examinador = std::chrono::hours(1);
    std::promise<int> listo;
    auto p = listo.get_future();
    op.listo = [&listo](int n) { listo.set_value(n); };
    hilo = std::async(std::launch::async, [op] { servidor::iniciar(0, op); });
    puerto = p.get();
  }
  ~ServidorBench() {
    pruebas::pedir(puerto, "POST", "/api/accion", cabeceras(), R"({"accion": "salir"})");
    hilo.wait();
  }
  // The Host and the token every route needs.
  pruebas::Cabeceras cabeceras() const {
    return {{"Host", "127.0.0.1:" + std::to_string(puerto)}, {"X-Token", servidor::estado().TOKEN}};
  }
};

}  // namespace bench
