// Background task processes: starting the program again as a task
// ("--tarea MODULE ARGS..."), one small JSON record per task key in TAREAS,
// liveness, stopping, lowering the own priority, and the lock between processes.
//
// The records on disk are the whole state: any process (the server, a workflow
// task) sees the same tasks. A record counts as alive only when its pid is alive
// and that process started at the record's `inicio`, so a pid that the system
// gave to another process after the task ended is neither reported nor signalled.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "comun/comun.hpp"

namespace tareas {

namespace fs = std::filesystem;
using comun::Json;

// The arguments of a task, each converted to text as Python's str() shows it
// (the number 2 becomes "2", 2.5 becomes "2.5").
struct Args {
  std::vector<std::string> textos;
  Args() = default;
  Args(std::initializer_list<Json> valores);
  Args(const std::vector<Json>& valores);
  Args(std::vector<std::string> valores) : textos(std::move(valores)) {}
};

// Handle of a started process. Dropping it leaves the process running.
class Proceso {
 public:
  Proceso() = default;
  ~Proceso();
  Proceso(Proceso&& otro) noexcept;
  Proceso& operator=(Proceso&& otro) noexcept;
  Proceso(const Proceso&) = delete;
  Proceso& operator=(const Proceso&) = delete;

  int64_t pid() const { return pid_; }
  // Waits until the process has ended. Exit status, or minus the number of
  // the signal that ended it.
  int esperar();
  // The same with a time limit in seconds; nullopt when it still runs then.
  std::optional<int> esperar(double segundos);
  // Ends the process at once (SIGKILL), unless it has already been collected.
  void matar();

 private:
  friend Proceso _proceso(int64_t pid, void* manija);
  std::optional<int> recoger(bool bloquear);
  int64_t pid_ = 0;
  void* manija_ = nullptr;  // Windows process handle
  std::optional<int> codigo_;
};

// Starts `nombre`'s task entry with `args` in a new session, working folder
// USUARIO, and writes the task record. Output and errors go to `salida` when
// given (a descriptor open for writing, which stays the caller's; no log file is
// then opened or created), else they are appended to `log` (empty:
// REGISTROS / (clave + ".log")). With `esperar` the call returns after the task
// has ended. Errors to open the log or start the process reach the caller and
// no record is written then.
Proceso lanzar(const std::string& clave, const std::string& nombre, const Args& args = {},
               const fs::path& log = {}, bool esperar = false, std::optional<int> salida = std::nullopt);

// lanzar() for a task that lives only as long as the calling process (a
// workflow's generator, which otherwise would search on without the limit the
// workflow keeps): the task learns who started it, and a task entry that
// calls al_irse_el_dueno() is asked to stop once that process has ended,
// however it ended (also by kill -9).
Proceso lanzar_ligada(const std::string& clave, const std::string& nombre, const Args& args = {});

// In a task started by lanzar_ligada: runs `pedir_parada` once, on a thread of
// its own, as soon as the process that started the task is gone (looked at
// every `periodo` seconds). In any other task it does nothing.
void al_irse_el_dueno(std::function<void()> pedir_parada, double periodo = 1.0);

// The record of a live task, or nullopt; a record whose process has ended (or
// whose pid now names another process) is removed. A file that cannot be read
// or is no JSON object is left alone.
std::optional<Json> info(const std::string& clave);
bool viva(const std::string& clave);

// Whether a process with this id is alive. The value is converted as Python's
// int() does (a real is truncated, a text of digits is read); anything that does
// not convert, and booleans, are not alive. An ended child of the caller is
// collected on the way (its status stays available to its Proceso handle).
bool pid_vivo(const Json& pid);

// Records the calling process under `clave`, as a task started by other means.
// `inicio` is the calling process's own start time, so the record passes the
// same liveness check as a record written by lanzar.
void registrar_propia(const std::string& clave, const std::string& nombre, const Args& args = {});

// Sends SIGTERM to the process group of a live task. False when no live task
// has the key. Process group 0, 1 and the caller's own group are never signalled.
bool parar(const std::string& clave);
// parar() for every "*.json" record in TAREAS.
void parar_todas();
// info() for every "*.json" record in TAREAS: the record of a task whose
// process has ended goes, and a task the caller started is collected, so an
// ended one is not left as a zombie (which the tasks it started would take
// for their live owner). Records that cannot be read are passed over.
void recoger_terminadas();
// Raises the calling thread's niceness by 10 (errors ignored).
void prioridad_baja();
// The processors the calling thread may run on: those of its CPU affinity
// mask where the system has one (a task started with taskset, or in a
// container limited to some cores), else all of the computer's; at least 1.
unsigned procesadores_usables();
// Removes, in the data folder and every folder below it, the temporary files
// that writers killed between writing and renaming left behind (their process
// is gone); the number removed. The launcher calls it when the server or a
// task starts. Folders that cannot be listed are passed over.
int borrar_temporales_muertos();

// The program that tasks run; empty: the running executable. Tests, which run
// inside their own test program, point it at the built launcher.
extern fs::path EJECUTABLE;

// The task command line: the program (EJECUTABLE or the running executable), "--tarea", nombre, args.
std::vector<std::string> _orden(const std::string& nombre, const Args& args);
// The record's path: TAREAS / (clave + ".json"). ValueError unless the key
// matches [A-Za-z0-9_-]+.
fs::path _ficha(const std::string& clave);

// Exclusive lock between processes (and between users in one process) on
// `ruta`: held on the empty file ruta + ".lock" from construction to
// destruction. Blocks without limit; a holder that dies frees it. Not re-entrant.
class candado {
 public:
  explicit candado(const fs::path& ruta);
  ~candado();
  candado(const candado&) = delete;
  candado& operator=(const candado&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace tareas
