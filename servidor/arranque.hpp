// Start-up and shutdown of the server process, with every dependency passed
// in, so tests run the real server with fake neighbours, periods and folders.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "servidor/servicios.hpp"

namespace servidor {

struct OpcionesServidor {
  Servicios servicios = servicios_reales();
  std::filesystem::path web;  // the interface's resource folder; empty: rutas::RECURSOS()
  std::chrono::duration<double> periodo_examinador{60.0};
  std::chrono::duration<double> espera_apagado{0.5};  // lets the reply of "salir" go out first
  std::chrono::milliseconds espera_http{5000};         // a slow client's limit per read, write and head
  std::chrono::milliseconds plazo_http{30000};         // a whole request's, and a whole reply's
  std::chrono::milliseconds plazo_subida{300000};      // a whole upload's
  // Called with the start-up address (its one-time secret included) once the
  // start-up line is printed.
  std::function<void(const std::string& direccion)> abierta;
  // Called with the port after `abierta`.
  std::function<void(int puerto)> listo;
};

// Sets the port, binds 127.0.0.1:puerto (a taken port throws here, before the
// bank is touched), runs the bank migration, starts the curve filler and the
// examiner watchdog, prints the start-up line and serves until shut down.
void iniciar(int puerto, const OpcionesServidor& op);

}  // namespace servidor
