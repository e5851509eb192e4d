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

// "generador" (tareas_prueba/generador.cpp): a scripted generator, or with the
// argument "examinador" a scripted examiner, for the workflow tests when the
// data folder holds their script; the real generator task otherwise.
int tarea_generador_falso(const std::vector<std::string>& args);

// "robustez" (tareas_prueba/robustez.cpp): a scripted robustness test for the
// workflow tests when the data folder holds its script; the real task otherwise.
int tarea_robustez_falsa(const std::vector<std::string>& args);

// "descargar" and "ib" (tareas_prueba/mercado.cpp): scripted downloads and
// Interactive Brokers answers for the server's tests when the data folder
// holds their script; the real task otherwise.
int tarea_descargar_falsa(const std::vector<std::string>& args);
int tarea_ib_falsa(const std::vector<std::string>& args);

// Waits until the file `ruta` exists, so that a test holds a fake task at a
// step until it releases it; gives up after ten minutes, so that a test that
// never releases it leaves no task behind. Returns whether the file came.
bool esperar_archivo(const std::string& ruta);

// The real task of `modulo` (the shipped launcher's row), for a fake task that
// has no script to play; exit status 2 when the shipped launcher has none.
int tarea_real(const char* modulo, const std::vector<std::string>& args);

// "generador" (tareas_prueba/guion.cpp): the script the test wrote in
// falsas/generador_<first argument>.txt, or the real generator task when there
// is none; the fake "generador" above falls back to it.
int falsa_generador(const std::vector<std::string>& args);

// Every fake task, one row each. A fake row comes before the real row of the
// same name and takes its place.
const std::vector<Tarea>& tabla_tareas_prueba();

}  // namespace principal
