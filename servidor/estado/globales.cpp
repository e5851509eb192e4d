/*
 * Builds the one state that the server shares and hands it out. cargar() fills a new Estado and
 * stores it in `actual` only when complete, so a failure on the way leaves the previous state, or
 * none, in place. Until it has succeeded, estado() throws. The access token comes from its file,
 * which is created on the first start.
 */
#include "servidor/estado/globales.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "rutas/rutas.hpp"
#include "servidor/servidor.hpp"

namespace servidor {

namespace {

std::unique_ptr<Estado> actual;

std::string recortado(const std::string& t) {
  const char* blancos = " \t\n\r\f\v";
  size_t a = t.find_first_not_of(blancos);
  if (a == std::string::npos) return "";
  size_t b = t.find_last_not_of(blancos);
  return t.substr(a, b - a + 1);
}

// Creates `ft` holding `token` unless it exists. False when another start made it first.
bool crear_token(const fs::path& ft, const std::string& token) {
  // O_EXCL makes the existence test and the creation one step, so of two simultaneous starts just
  // one creates the file. Mode 0600 gives access to the owner alone.
  int fd = ::open(ft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    throw fs::filesystem_error("no se pudo crear el archivo del token", ft,
                               std::error_code(errno, std::generic_category()));
  }
  size_t escritos = 0;
  // write may take only part of the data, so the loop goes on from where it stopped; an
  // interrupted call is repeated.
  while (escritos < token.size()) {
    ssize_t n = ::write(fd, token.data() + escritos, token.size() - escritos);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // errno is kept first because close and unlink may change it. The partial file is removed so
      // that a later start does not take it for a whole token.
      int e = errno;
      ::close(fd);
      ::unlink(ft.c_str());
      throw fs::filesystem_error("no se pudo escribir el token", ft, std::error_code(e, std::generic_category()));
    }
    escritos += static_cast<size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  return true;
}

}  // namespace

std::string hex_aleatorio(size_t n) {
  std::vector<unsigned char> bytes(n);
  size_t hechos = 0;
  while (hechos < bytes.size()) {
    ssize_t n = getrandom(bytes.data() + hechos, bytes.size() - hechos, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    hechos += static_cast<size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string t;
  for (unsigned char b : bytes) {
    // The high half goes first: byte 0x3f gives "3" and then "f", so 16 bytes make 32 characters.
    t += hex[b >> 4];
    t += hex[b & 15];
  }
  return t;
}

std::string token_de(const fs::path& ft) {
  if (auto texto = comun::leer_texto(ft)) {
    std::string token = recortado(*texto);
    if (!token.empty()) return token;
    // An empty token would open nothing: every request would be refused.
    comun::escribir_atomico(ft, hex_aleatorio(16), 0600);
  } else if (std::string token = hex_aleatorio(16); crear_token(ft, token)) {
    return token;
  }
  // Reached after filling a blank file or when another start created it first. Reading the file
  // again returns what is on disk, not the token generated here.
  auto texto = comun::leer_texto(ft);
  if (!texto) throw std::runtime_error("el archivo del token desapareció: " + ft.string());
  return recortado(*texto);
}

Estado& estado() {
  if (!actual) throw std::logic_error("servidor::cargar() has not run");
  return *actual;
}

bool cargado() { return actual != nullptr; }

void cargar() {
  auto e = std::make_unique<Estado>();
  const fs::path& usuario = rutas::USUARIO();
  e->PUERTO = rutas::PUERTO;
  e->_FT = usuario / ".token";
  e->TOKEN = token_de(e->_FT);
  e->RETO = usuario / "reto.json";
  e->PRO_DIR = rutas::ROBUSTEZ();
  e->FLUJOS = rutas::FLUJOS();
  e->CARTERAS = rutas::CARTERAS();
  e->RETOS = usuario / "fondeo_directo.json";
  e->EXTERNAS = usuario / "fondeo_externas.json";
  e->COLA_DESCARGA = usuario / "descarga_cola.json";
  // A second call destroys the previous state, so references obtained from estado() hold only
  // until then.
  actual = std::move(e);
}

Json externas(const ServiciosBanco& banco) {
  Json d = banco.leer(estado().EXTERNAS, Json::object());
  if (!d.is_object() || !comun::py_truthy(d)) return Json::object();
  return d;
}

}  // namespace servidor
