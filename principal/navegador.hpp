// Opening the start-up address in the user's browser.
#pragma once

#include <string>

namespace principal {

// The page that forwards the browser to the start-up address: PAGINA_ABRIR in
// the data folder, readable by its owner only. The address carries a secret,
// and a program's arguments are open to every account of the machine: the
// browser is given this file's path instead.
inline constexpr const char* PAGINA_ABRIR = "abrir.html";

// Writes the forwarding page for `direccion` and opens it with the program
// that TRIVELA_NAVEGADOR names, or, when it is unset or empty, with the
// system's own opener (xdg-open on Linux, open on macOS, the shell on
// Windows); "0" writes and opens nothing. The program gets the page's path as
// its only argument, none of this process's open files, and is not waited
// for. A failure is reported on the standard error stream only: the address
// is in the start-up line too.
void abrir_navegador(const std::string& direccion);

}  // namespace principal
