// The launcher's table of task entries: the module name after "--tarea" and
// the function that runs that module's task with the remaining words.
#pragma once

#include <string>
#include <vector>

namespace principal {

using EntradaTarea = int (*)(const std::vector<std::string>& args);

struct Tarea {
  const char* modulo;
  EntradaTarea entrada;
};

// Every module that runs tasks has one row here.
const std::vector<Tarea>& tabla_tareas();

}  // namespace principal
