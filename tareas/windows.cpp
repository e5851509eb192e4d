// Processes and the file lock on Windows.
#ifdef _WIN32

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/locking.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cwchar>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "tareas/sistema.hpp"

namespace tareas {

namespace {

// Starts, watches and ends task processes through the Win32 API, and keeps the lock between
// processes as a lock on one byte of a file. arrancar prepares the quoted command line, the
// environment block and the inheritable handles, then gives the new process handle to a Proceso,
// which waits on it and closes it when destroyed. Queries that get only a pid open a short-lived
// handle of their own and answer false or nullopt on failure, while failures to start or wait are
// thrown as std::system_error.
constexpr DWORD SIN_VENTANA = 0x08000000;           // CREATE_NO_WINDOW
constexpr DWORD GRUPO_NUEVO = 0x00000200;           // CREATE_NEW_PROCESS_GROUP
constexpr DWORD CONSULTA_LIMITADA = 0x1000;         // PROCESS_QUERY_LIMITED_INFORMATION
constexpr DWORD SIGUE_CORRIENDO = 259;              // STILL_ACTIVE
constexpr DWORD DEBAJO_DE_NORMAL = 0x4000;          // BELOW_NORMAL_PRIORITY_CLASS

// The default argument is evaluated at each call, so it must come before another Win32 call can
// overwrite the error code.
[[noreturn]] void error_windows(const std::string& que, DWORD codigo = GetLastError()) {
  throw std::system_error(static_cast<int>(codigo), std::system_category(), que);
}

// The first conversion only measures, the second fills the buffer. Empty text returns early
// because MultiByteToWideChar rejects a length of 0.
std::wstring ancho(const std::string& utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
  return w;
}

// One argument quoted the way the C runtime splits a command line: quotes
// around text with blanks, backslashes doubled before a quote.
std::wstring citar(const std::wstring& arg) {
  // An empty argument must be quoted or it would vanish from the line. Backslashes alone need no
  // quoting, as they are literal unless a quote follows.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring r = L"\"";
  size_t barras = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++barras;
      continue;
    }
    // With a\"b one backslash is pending at the quote, so 1 * 2 + 1 = 3 are written and then the
    // quote: the reader gets one backslash and a literal quote.
    if (c == L'"') r.append(barras * 2 + 1, L'\\');
    else r.append(barras, L'\\');
    barras = 0;
    r += c;
  }
  // Trailing backslashes stand before the closing quote, so they are doubled too; otherwise the
  // last one would escape it and the next argument would be joined on.
  r.append(barras * 2, L'\\');
  r += L'"';
  return r;
}

std::wstring linea_de_orden(const std::vector<std::string>& orden) {
  std::wstring linea;
  for (const auto& o : orden) {
    if (!linea.empty()) linea += L' ';
    linea += citar(ancho(o));
  }
  return linea;
}

// Closes its handle on every way out of a scope, exceptions included. Both empty values are
// checked because CreateFileW fails with INVALID_HANDLE_VALUE and OpenProcess with null. Do not
// copy one: both copies would close the same handle.
struct Manija {
  HANDLE h = nullptr;
  ~Manija() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

HANDLE nulo_heredable() {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE h = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) error_windows("cannot open the null device");
  return h;
}

// The caller's environment with TRIVELA_DATOS replaced and TRIVELA_DUENO set
// only when `dueno` is given, as a Unicode block.
std::wstring entorno_con_datos(const std::wstring& datos, const std::string& dueno) {
  std::wstring bloque;
  wchar_t* e = GetEnvironmentStringsW();
  // The block is a run of null-terminated strings ended by an empty one, hence the step of length
  // plus one.
  for (wchar_t* p = e; p && *p; p += wcslen(p) + 1) {
    std::wstring v = p;
    // Both prefixes are 14 characters long, and the comparison ignores case as Windows does for
    // variable names. Dropping an inherited TRIVELA_DUENO keeps a task from passing its own owner
    // on to the tasks it starts.
    if (_wcsnicmp(v.c_str(), L"TRIVELA_DATOS=", 14) == 0 || _wcsnicmp(v.c_str(), L"TRIVELA_DUENO=", 14) == 0)
      continue;
    bloque += v;
    bloque += L'\0';
  }
  if (e) FreeEnvironmentStringsW(e);
  bloque += L"TRIVELA_DATOS=" + datos;
  bloque += L'\0';
  if (!dueno.empty()) {
    bloque += L"TRIVELA_DUENO=" + std::wstring(dueno.begin(), dueno.end());  // digits and a blank
    bloque += L'\0';
  }
  bloque += L'\0';
  return bloque;
}

}  // namespace

namespace sistema {

fs::path ejecutable() {
  std::wstring buf(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  if (n == 0) error_windows("cannot find the executable");
  buf.resize(n);
  return fs::path(buf);
}

Proceso arrancar(const std::vector<std::string>& orden, const fs::path& log, std::optional<int> salida,
                 const fs::path& carpeta, const fs::path& datos, const std::string& dueno) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  Manija out, nul;
  if (salida) {
    HANDLE propia = reinterpret_cast<HANDLE>(_get_osfhandle(*salida));
    if (propia == INVALID_HANDLE_VALUE) throw std::system_error(EBADF, std::generic_category(), "bad output");
    // The duplicate is inheritable whatever the original was, and closing it here leaves the
    // caller's descriptor open.
    if (!DuplicateHandle(GetCurrentProcess(), propia, GetCurrentProcess(), &out.h, 0, TRUE, DUPLICATE_SAME_ACCESS))
      error_windows("cannot pass the output on");
  } else {
    // Append access alone makes each write land at the end of the file, so earlier runs' text is
    // kept.
    out.h = CreateFileW(log.wstring().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        &sa, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out.h == INVALID_HANDLE_VALUE) error_windows("cannot open the task log '" + log.string() + "'");
  }
  nul.h = nulo_heredable();

  // Only these two handles are inherited, none other of the caller's.
  HANDLE heredadas[2] = {nul.h, out.h};
  SIZE_T tam = 0;
  // This call is expected to fail; it only reports the needed size in tam.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &tam);
  std::vector<char> memoria(tam);
  auto* lista = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(memoria.data());
  if (!InitializeProcThreadAttributeList(lista, 1, 0, &tam)) error_windows("InitializeProcThreadAttributeList");
  // Declared after memoria, so the list is deleted before its memory is freed, also when a later
  // step throws.
  struct Borrar {
    LPPROC_THREAD_ATTRIBUTE_LIST l;
    ~Borrar() { DeleteProcThreadAttributeList(l); }
  } borrar{lista};
  // The list keeps a pointer to heredadas, not a copy, so the array must outlive the
  // CreateProcessW call.
  if (!UpdateProcThreadAttribute(lista, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, heredadas, sizeof heredadas, nullptr,
                                 nullptr))
    error_windows("UpdateProcThreadAttribute");

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = nul.h;
  si.StartupInfo.hStdOutput = out.h;
  si.StartupInfo.hStdError = out.h;
  si.lpAttributeList = lista;

  std::wstring linea = linea_de_orden(orden);
  std::wstring entorno = entorno_con_datos(datos.wstring(), dueno);
  PROCESS_INFORMATION pi{};
  DWORD banderas = SIN_VENTANA | GRUPO_NUEVO | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT;
  // CreateProcessW may write into the command line, so it gets the string's own buffer.
  // Inheritance must be on (TRUE) for the handle list to work.
  if (!CreateProcessW(ancho(orden.at(0)).c_str(), linea.data(), nullptr, nullptr, TRUE, banderas, entorno.data(),
                      carpeta.wstring().c_str(), &si.StartupInfo, &pi))
    error_windows("cannot start the task '" + orden.at(0) + "'");
  CloseHandle(pi.hThread);
  // The Proceso now owns the process handle; only the thread handle is closed here.
  return _proceso(pi.dwProcessId, pi.hProcess);
}

bool vivo(int64_t pid) {
  // Without this check the cast would cut the pid down to another one: 4294967300 would become 4.
  if (pid > 0xFFFFFFFFLL) return false;
  HANDLE h = OpenProcess(CONSULTA_LIMITADA, FALSE, static_cast<DWORD>(pid));
  if (!h) return false;
  DWORD codigo = 0;
  BOOL ok = GetExitCodeProcess(h, &codigo);
  CloseHandle(h);
  return ok && codigo == SIGUE_CORRIENDO;
}

// The creation time never changes during a process's life, so together with the pid it tells a
// process from a later one with the same pid.
std::optional<int64_t> marca_arranque(int64_t pid) {
  if (pid <= 0 || pid > 0xFFFFFFFFLL) return std::nullopt;
  Manija h;
  h.h = OpenProcess(CONSULTA_LIMITADA, FALSE, static_cast<DWORD>(pid));
  if (!h.h) return std::nullopt;
  FILETIME creado, fin, nucleo, usuario;
  if (!GetProcessTimes(h.h, &creado, &fin, &nucleo, &usuario)) return std::nullopt;
  ULARGE_INTEGER t;
  t.LowPart = creado.dwLowDateTime;
  t.HighPart = creado.dwHighDateTime;
  // 100 ns steps since 1601-01-01.
  return static_cast<int64_t>(t.QuadPart);
}

std::optional<double> inicio_proceso(int64_t pid) {
  auto marca = marca_arranque(pid);
  if (!marca) return std::nullopt;
  // A mark of 116444736010000000 gives 1.0. Marks of this size are rounded as a double, so exact
  // comparisons need marca_arranque.
  return (static_cast<double>(*marca) - 116444736000000000.0) / 1e7;
}

int64_t pid_propio() { return GetCurrentProcessId(); }

// Returns only after taskkill has finished. Its result is not looked at, and a failure to start it
// is ignored.
void detener(int64_t pid) {
  // taskkill ends the process and all its descendants (/T), forced (/F).
  std::wstring linea = L"taskkill /PID " + std::to_wstring(pid) + L" /T /F";
  Manija nul;
  nul.h = nulo_heredable();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul.h;
  si.hStdOutput = nul.h;
  si.hStdError = nul.h;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, linea.data(), nullptr, nullptr, TRUE, SIN_VENTANA, nullptr, nullptr, &si, &pi)) return;
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

unsigned procesadores_de_afinidad() {
  DWORD_PTR proceso = 0, sistema = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &proceso, &sistema)) return 0;
  unsigned n = 0;
  // Each round clears the lowest set bit: 1101 becomes 1100, 1000, 0, which counts 3. A result of
  // 0 means the mask could not be read.
  for (; proceso; proceso &= proceso - 1) ++n;
  return n;
}

// Sets a fixed class for the whole process, so a repeated call lowers nothing further.
void bajar_prioridad() { SetPriorityClass(GetCurrentProcess(), DEBAJO_DE_NORMAL); }

}  // namespace sistema

Proceso::~Proceso() {
  if (manija_) CloseHandle(static_cast<HANDLE>(manija_));
}

// The first status found is kept in codigo_, so later calls return it without touching the handle.
// Without `bloquear` this is a poll that gives nullopt while the process runs.
std::optional<int> Proceso::recoger(bool bloquear) {
  if (codigo_) return codigo_;
  if (!manija_) throw std::logic_error("no process to wait for");
  DWORD r = WaitForSingleObject(static_cast<HANDLE>(manija_), bloquear ? INFINITE : 0);
  if (r == WAIT_TIMEOUT) return std::nullopt;
  if (r != WAIT_OBJECT_0) error_windows("cannot wait for process " + std::to_string(pid_));
  DWORD codigo = 0;
  // Read only after the wait has succeeded, so even 259 is a real exit code here.
  if (!GetExitCodeProcess(static_cast<HANDLE>(manija_), &codigo)) error_windows("GetExitCodeProcess");
  codigo_ = static_cast<int>(codigo);
  return codigo_;
}

void Proceso::matar() {
  if (recoger(false)) return;
  // TerminateProcess can fail because the process ended just after the first look; the second look
  // accepts that case. A process killed here reports status 1.
  if (!TerminateProcess(static_cast<HANDLE>(manija_), 1) && !recoger(false)) error_windows("cannot kill process");
}

candado::candado(const fs::path& ruta) {
  fs::path archivo = ruta;
  archivo += ".lock";
  // Read and append, not inherited by tasks; an existing file is never truncated.
  int err = _wsopen_s(&fd_, archivo.wstring().c_str(), _O_RDWR | _O_APPEND | _O_CREAT | _O_NOINHERIT | _O_BINARY,
                      _SH_DENYNO, _S_IREAD | _S_IWRITE);
  if (err != 0) throw std::system_error(err, std::generic_category(), "cannot open the lock file '" + archivo.string() + "'");
  // _LK_LOCK gives up after a few seconds of waiting; try again until held.
  while (true) {
    // _locking works from the current file position, so every holder must go to 0 to compete for
    // the same byte. That byte may lie past the end, which lets the file stay empty.
    _lseek(fd_, 0, SEEK_SET);
    if (_locking(fd_, _LK_LOCK, 1) == 0) break;
    int e = errno;
    if (e == EDEADLOCK || e == EACCES) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    // The destructor does not run when the constructor throws, so the descriptor is closed by
    // hand.
    _close(fd_);
    throw std::system_error(e, std::generic_category(), "cannot lock '" + archivo.string() + "'");
  }
}

candado::~candado() {
  // Unlocking must name the same byte that was locked, and comes before the close.
  _lseek(fd_, 0, SEEK_SET);
  _locking(fd_, _LK_UNLCK, 1);
  _close(fd_);
}

}  // namespace tareas

#endif  // _WIN32
