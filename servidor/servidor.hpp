// The user-interface server: the only names the launcher uses.
#pragma once

#include <functional>
#include <string>

#include "rutas/rutas.hpp"

namespace servidor {

// Builds the server's state from the current data folder: the port, the
// interface token (read from ".token", or created there on the first start),
// the paths of the server's own files and its shared maps. Throws when the
// token file cannot be read or created; then the server cannot start.
void cargar();

// Runs the server on 127.0.0.1:puerto (0: any free port, shown in the start-up
// line) until the user quits with the action "salir". Calls cargar() first when
// it has not run. Throws, before touching the bank, when the port is taken.
// The start-up line shows the address "http://127.0.0.1:P/?t=SECRET", whose
// one-time secret a browser trades for the cookie every later request needs;
// `abierta`, when given, receives that address once the server listens.
void iniciar(int puerto = rutas::PUERTO, const std::function<void(const std::string& direccion)>& abierta = {});

// What the action "salir" does, asked from outside a request (the launcher's
// SIGINT, SIGTERM and SIGHUP): every task is stopped and the server closes, so
// iniciar returns. Asked before the server serves, it closes right after its
// start-up. Safe from any thread.
void apagar();

}  // namespace servidor
