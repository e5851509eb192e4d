// The launcher's body, shared by the shipped `trivela` and the test-only
// `trivela_pruebas`: each passes its own table of task entries.
#pragma once

#include <vector>

#include "principal/tareas_tabla.hpp"

namespace principal {

// Without arguments: the user-interface server. With "--tarea MODULE ARGS...":
// the row of `tabla` named MODULE runs with ARGS and its result is the exit code.
int lanzar(int argc, char** argv, const std::vector<Tarea>& tabla);

}  // namespace principal
