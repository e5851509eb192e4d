// What the task module asks of the operating system. One implementation per
// system family: posix.cpp (Linux, macOS) and windows.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tareas/tareas.hpp"

namespace tareas {

// A handle for a process this one has just started.
Proceso _proceso(int64_t pid, void* manija);

namespace sistema {

// Path of the running executable.
fs::path ejecutable();
// Starts `orden` (executable first) without a shell: stdin from the null device,
// stdout and stderr to `salida` when given, else to `log` opened for appending;
// working folder `carpeta`; TRIVELA_DATOS set to `datos`, TRIVELA_DUENO to
// `dueno` when it is not empty; nothing else of the caller's open files
// inherited; new session (new process group on Windows).
Proceso arrancar(const std::vector<std::string>& orden, const fs::path& log, std::optional<int> salida,
                 const fs::path& carpeta, const fs::path& datos, const std::string& dueno = {});
// Whether the process `pid` (> 0) exists and has not ended; collects it first
// when it is an ended child of the caller. An ended process that another
// parent has not collected yet counts as gone.
bool vivo(int64_t pid);
// Start time of process `pid` in UNIX seconds; nullopt when it cannot be read.
// Rebuilt from the wall clock now, so it moves when the wall clock steps.
std::optional<double> inicio_proceso(int64_t pid);
// The start of process `pid` as the system itself keeps it, fixed for the
// process's whole life whatever the wall clock does: clock ticks since boot on
// Linux, the start in microseconds on macOS, the creation time in 100 ns steps
// on Windows. Two processes that had one pid never share it. nullopt when it
// cannot be read.
std::optional<int64_t> marca_arranque(int64_t pid);
int64_t pid_propio();
// Forced stop of the task `pid` and what it started; errors are ignored.
void detener(int64_t pid);
// Processors in the calling thread's affinity mask; 0 when unknown.
unsigned procesadores_de_afinidad();
// Lower priority for the calling process; errors are ignored.
void bajar_prioridad();

}  // namespace sistema
}  // namespace tareas
