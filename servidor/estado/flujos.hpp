// Workflows as the server sees them: the file-safe name of a workflow (and of
// a portfolio), and the listing of the saved workflows with their state.
#pragma once

#include <optional>
#include <string>

#include "comun/comun.hpp"
#include "servidor/servicios.hpp"

namespace servidor {

using comun::Json;

// The file-safe form of a name as the user typed it: its text (the empty text
// when `s` is false), without surrounding white space, ASCII letters in lower
// case, every run of characters other than a-z, 0-9, "_" and "-" made one "_",
// cut to 40 characters and without "_" at either end. Possibly empty.
// Idempotent: a name that follows the rule comes back unchanged.
std::string nombre_flujo(const Json& s);

// Every saved workflow of the workflow folder (created when missing), in
// ascending name order: {"nombre", "flujo": the definition, "estado": the
// flow task's state}. A missing or damaged file reads as {}. A state that says
// running while its process is dead is shown with "en_marcha" false and "paso"
// "interrumpido" (the file is left as it is).
Json flujos_lista();

// Whether a row of flujos_lista runs.
bool fila_en_marcha(const Json& fila);

// The name the live flow task was started with (its record's first argument,
// "" when it has none); nullopt when no flow task is alive. Between its start
// and the first state it writes, only its record tells that a flow runs.
std::optional<std::string> flujo_en_tarea(const ServiciosTareas& t);

}  // namespace servidor
