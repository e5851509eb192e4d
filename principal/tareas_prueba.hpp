// The fake tasks of the test-only launcher `trivela_pruebas` (never shipped).
// Each lives in principal/tareas_prueba/<name>.cpp and has one row in
// tabla_tareas_prueba() (tareas_prueba.cpp).
#pragma once

#include <string>
#include <vector>

#include "principal/tareas_tabla.hpp"

namespace principal {

// "prueba" (tareas_prueba/prueba.cpp): scripted steps that let the task tests
// use real task processes.
int tarea_prueba(const std::vector<std::string>& args);

// "generador" (tareas_prueba/guion.cpp): the script the test wrote for the
// task's first argument, or the real generator task when there is none.
int falsa_generador(const std::vector<std::string>& args);

// Every fake task, one row each.
const std::vector<Tarea>& tabla_tareas_prueba();

}  // namespace principal
