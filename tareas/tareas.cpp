// Task records, keys, liveness and stopping: the parts that are the same on
// every system. The system calls themselves are in posix.cpp and windows.cpp.
#include "tareas/tareas.hpp"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "rutas/rutas.hpp"
#include "tareas/sistema.hpp"

namespace tareas {

namespace {

// How far a live process's start time may lie from the record's `inicio`, for
// a record without "arranque" (written before records kept it): the record is
// written just after the start, and the start time read back from the system
// is coarse (clock ticks).
constexpr double TOLERANCIA_INICIO = 5.0;

bool clave_valida(const std::string& clave) {
  if (clave.empty()) return false;
  for (unsigned char c : clave) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The key as it may be shown in a message: bytes outside printable ASCII as '?'.
std::string mostrable(const std::string& texto) {
  std::string s = texto.substr(0, 80);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) c = '?';
  return s;
}

// The record: `inicio` is the wall clock at the start, for people and other
// readers; "arranque" is the process's start as the system keeps it
// (sistema::marca_arranque), which tells the task apart from a later process
// with the same pid even when the wall clock has stepped since.
void escribir_ficha(const fs::path& ficha, int64_t pid, const std::string& nombre, const Args& args, double inicio) {
  Json d = Json::object();
  d["pid"] = pid;
  d["nombre"] = nombre;
  d["args"] = Json::array();
  for (const auto& a : args.textos) d["args"].push_back(a);
  d["inicio"] = inicio;
  if (auto marca = sistema::marca_arranque(pid)) d["arranque"] = *marca;
  // Through a temporary file and rename: a reader never meets half a record
  // (which it would take for "no task" and start a second one).
  comun::escribir_atomico(ficha, comun::dumps(d));
}

Json miembro(const Json& d, const char* clave) {
  auto it = d.find(clave);
  return it == d.end() ? Json() : *it;
}

// The record's process is alive and is the process the record was written for:
// a pid that the system handed to another process after the task ended started
// at another time. The start kept by the system is compared, never the wall
// clock, which time sync or a resume from sleep may have stepped since.
bool ficha_viva(const Json& d) {
  Json pid = miembro(d, "pid");
  if (!pid_vivo(pid)) return false;
  Json arranque = miembro(d, "arranque");
  if (arranque.is_number_integer()) return sistema::marca_arranque(comun::py_int(pid)) == arranque.get<int64_t>();
  Json inicio = miembro(d, "inicio");
  if (!comun::es_numero(inicio)) return false;
  auto real = sistema::inicio_proceso(comun::py_int(pid));
  return real && std::fabs(*real - comun::a_double(inicio)) <= TOLERANCIA_INICIO;
}

}  // namespace

fs::path EJECUTABLE;

Args::Args(std::initializer_list<Json> valores) {
  for (const auto& v : valores) textos.push_back(comun::py_str(v));
}

Args::Args(const std::vector<Json>& valores) {
  for (const auto& v : valores) textos.push_back(comun::py_str(v));
}

fs::path _ficha(const std::string& clave) {
  if (!clave_valida(clave))
    throw comun::ValueError("invalid task key '" + mostrable(clave) +
                            "': use only letters A-Z and a-z, digits, '_' and '-'");
  return rutas::TAREAS() / (clave + ".json");
}

std::vector<std::string> _orden(const std::string& nombre, const Args& args) {
  std::vector<std::string> orden = {
      (EJECUTABLE.empty() ? sistema::ejecutable() : EJECUTABLE).string(), "--tarea", nombre};
  orden.insert(orden.end(), args.textos.begin(), args.textos.end());
  return orden;
}

namespace {

Proceso arrancar_tarea(const std::string& clave, const std::string& nombre, const Args& args, const fs::path& log,
                       std::optional<int> salida, const std::string& dueno) {
  fs::path ficha = _ficha(clave);
  fs::path registro = log.empty() ? rutas::REGISTROS() / (clave + ".log") : log;
  // The task works in USUARIO; a relative data folder would point elsewhere there.
  fs::path datos = fs::absolute(rutas::USUARIO());
  Proceso p = sistema::arrancar(_orden(nombre, args), registro, salida, datos, datos, dueno);
  escribir_ficha(ficha, p.pid(), nombre, args, comun::ahora());
  return p;
}

}  // namespace

Proceso lanzar(const std::string& clave, const std::string& nombre, const Args& args, const fs::path& log,
               bool esperar, std::optional<int> salida) {
  Proceso p = arrancar_tarea(clave, nombre, args, log, salida, {});
  if (esperar) p.esperar();
  return p;
}

Proceso lanzar_ligada(const std::string& clave, const std::string& nombre, const Args& args) {
  // The owner as the task will look for it: its pid and its start as the system keeps it.
  int64_t yo = sistema::pid_propio();
  auto marca = sistema::marca_arranque(yo);
  std::string dueno = std::to_string(yo) + " " + (marca ? std::to_string(*marca) : "-");
  return arrancar_tarea(clave, nombre, args, {}, std::nullopt, dueno);
}

void al_irse_el_dueno(std::function<void()> pedir_parada, double periodo) {
  const char* v = std::getenv("TRIVELA_DUENO");
  if (!v || !*v) return;
  Json d = Json::object();
  std::istringstream campos(v);
  std::string pid, marca;
  campos >> pid >> marca;
  d["pid"] = pid;
  if (marca != "-") {
    try {
      d["arranque"] = std::stoll(marca);
    } catch (const std::exception&) {
    }
  }
  std::thread([d, pedir_parada = std::move(pedir_parada), periodo] {
    // Without its start the owner is known by its pid alone.
    auto vivo = [&] { return d.contains("arranque") ? ficha_viva(d) : pid_vivo(d["pid"]); };
    while (vivo()) std::this_thread::sleep_for(std::chrono::duration<double>(periodo));
    pedir_parada();
  }).detach();
}

std::optional<Json> info(const std::string& clave) {
  fs::path ficha = _ficha(clave);
  Json d = comun::leer_json_o(ficha, Json());
  if (!d.is_object()) return std::nullopt;
  if (ficha_viva(d)) return d;
  std::error_code ec;
  fs::remove(ficha, ec);
  return std::nullopt;
}

bool viva(const std::string& clave) { return info(clave).has_value(); }

bool pid_vivo(const Json& pid) {
  // int(True) would be 1, the system's first process: a flag is never a pid.
  if (pid.is_boolean()) return false;
  int64_t n = 0;
  try {
    n = comun::py_int(pid);
  } catch (const comun::ErrorPy&) {
    return false;
  }
  if (n <= 0) return false;
  return sistema::vivo(n);
}

void registrar_propia(const std::string& clave, const std::string& nombre, const Args& args) {
  fs::path ficha = _ficha(clave);
  int64_t pid = sistema::pid_propio();
  escribir_ficha(ficha, pid, nombre, args, sistema::inicio_proceso(pid).value_or(comun::ahora()));
}

bool parar(const std::string& clave) {
  auto d = info(clave);
  if (!d) return false;
  try {
    sistema::detener(comun::py_int((*d)["pid"]));
  } catch (const std::exception&) {
  }
  return true;
}

namespace {

// The keys of the "*.json" records in TAREAS.
std::vector<std::string> claves_registradas() {
  std::vector<std::string> claves;
  for (const auto& e : fs::directory_iterator(rutas::TAREAS())) {
    std::string n = e.path().filename().string();
    if (n.size() < 5 || n.compare(n.size() - 5, 5, ".json") != 0) continue;
    std::string clave = n.substr(0, n.size() - 5);
    // Only a key that lanzar accepts can have a record of a task.
    if (clave_valida(clave)) claves.push_back(clave);
  }
  return claves;
}

}  // namespace

void parar_todas() {
  for (const auto& c : claves_registradas()) parar(c);
}

void recoger_terminadas() {
  for (const auto& c : claves_registradas()) {
    try {
      info(c);
    } catch (const std::exception&) {
      // A record that cannot be read: left for the next round.
    }
  }
}

void prioridad_baja() { sistema::bajar_prioridad(); }

unsigned procesadores_usables() {
  unsigned n = sistema::procesadores_de_afinidad();
  if (n == 0) n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

int borrar_temporales_muertos() {
  const fs::path raiz = rutas::USUARIO();
  int n = comun::borrar_temporales_huerfanos(raiz);
  std::error_code ec;
  // Links are not followed: only what lies inside the data folder.
  fs::recursive_directory_iterator it(raiz, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code e2;
    if (!it->is_symlink(e2) && it->is_directory(e2)) n += comun::borrar_temporales_huerfanos(it->path());
  }
  return n;
}

int Proceso::esperar() {
  return *recoger(true);
}

std::optional<int> Proceso::esperar(double segundos) {
  using namespace std::chrono;
  auto fin = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(segundos));
  steady_clock::duration pausa = microseconds(500);
  while (true) {
    if (auto c = recoger(false)) return c;
    auto ahora = steady_clock::now();
    if (ahora >= fin) return std::nullopt;
    const steady_clock::duration tope = milliseconds(50);
    std::this_thread::sleep_for(std::min({pausa, fin - ahora, tope}));
    // The pause doubles up to its cap; doubling it without one overflows on long waits.
    pausa = std::min(pausa * 2, tope);
  }
}

Proceso::Proceso(Proceso&& otro) noexcept { *this = std::move(otro); }

Proceso& Proceso::operator=(Proceso&& otro) noexcept {
  std::swap(pid_, otro.pid_);
  std::swap(manija_, otro.manija_);
  std::swap(codigo_, otro.codigo_);
  return *this;
}

Proceso _proceso(int64_t pid, void* manija) {
  Proceso p;
  p.pid_ = pid;
  p.manija_ = manija;
  return p;
}

}  // namespace tareas
