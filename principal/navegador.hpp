// Opening the start-up address in the user's browser.
#pragma once

#include <string>

namespace principal {

// Opens `direccion` with the program that TRIVELA_NAVEGADOR names, or, when it
// is unset or empty, with the system's own opener (xdg-open on Linux, open on
// macOS, the shell on Windows); "0" opens nothing. The program gets the
// address as its only argument, none of this process's open files, and is
// not waited for. A failure is reported on the standard error stream only:
// the address is in the start-up line too.
void abrir_navegador(const std::string& direccion);

}  // namespace principal
