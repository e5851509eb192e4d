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

// "generador" (tareas_prueba/generador.cpp): a scripted generator for the
// workflow tests when the data folder holds its script; the real generator
// task otherwise.
int tarea_generador_falso(const std::vector<std::string>& args);

// Every fake task, one row each. A fake row comes before the real row of the
// same name and takes its place.
const std::vector<Tarea>& tabla_tareas_prueba();

}  // namespace principal
