// The launcher: without arguments it runs the user-interface server; with
// "--tarea MODULE ARGS..." it runs that module's background task and exits.
#include "principal/lanzador.hpp"
#include "principal/tareas_tabla.hpp"

int main(int argc, char** argv) { return principal::lanzar(argc, argv, principal::tabla_tareas()); }
