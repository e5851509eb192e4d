// Test support shared by every module's tests.
#pragma once

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/comun.hpp"

namespace pruebas {

namespace fs = std::filesystem;

// A fresh temporary folder, removed with everything in it at the end of scope.
class CarpetaTemporal {
 public:
  CarpetaTemporal();
  ~CarpetaTemporal();
  CarpetaTemporal(const CarpetaTemporal&) = delete;
  CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;
  const fs::path& ruta() const { return ruta_; }

 private:
  fs::path ruta_;
};

// A fresh data folder: TRIVELA_DATOS points at it and the paths are computed
// again; the earlier value of TRIVELA_DATOS comes back at the end of scope.
class DatosTemporales {
 public:
  DatosTemporales();
  ~DatosTemporales();
  const fs::path& ruta() const { return carpeta_.ruta(); }

 private:
  CarpetaTemporal carpeta_;
  std::optional<std::string> anterior_;
};

// The test-only launcher trivela_pruebas built with the tests: the real task
// entries plus the fake ones (TRIVELA_EXE, set by CTest).
fs::path exe_trivela();

// A file of the source tree by its path from the top ("generador/tests/examen/dorado/x.txt"):
// golden files stay found wherever the build and the test run.
fs::path fuente(const fs::path& relativa);

// Writes a whole file (parents created).
void escribir(const fs::path& ruta, const std::string& contenido);
// Reads a whole file ("" when missing).
std::string leer(const fs::path& ruta);

// Runs a program (looked up in PATH) with its arguments and waits for it: its
// exit code and its output and error streams together.
struct Ejecucion {
  int codigo = 0;
  std::string salida;
};
Ejecucion ejecutar(const std::vector<std::string>& argumentos);

// ---------------------------------------------------------------------------
// A stand-in for a public data source: an HTTP (or HTTPS) server on
// 127.0.0.1, on a free port, on its own thread, answering from a script.

// One scripted reply.
struct RespuestaFalsa {
  int estado = 200;
  std::string cuerpo;
  // Extra headers, e.g. {"Location", "/otra"}.
  std::vector<std::pair<std::string, std::string>> cabeceras;
  double retraso = 0;  // seconds before the answer starts
  // Content-Length to announce; when larger than the body, the connection is
  // closed after the body (a cut answer).
  std::optional<size_t> longitud;
  // Sends the body this many times in chunked encoding, without a length.
  size_t trozos = 0;
};

// One request as the server saw it.
struct PeticionFalsa {
  std::string metodo;
  std::string destino;   // path and query as sent ("/a%5Eb?x=1")
  std::string ruta;      // decoded path ("/a^b")
  std::string consulta;  // query as sent, without "?"
  std::vector<std::pair<std::string, std::string>> cabeceras;

  // The value of a header (any case); nullopt when it was not sent.
  std::optional<std::string> cabecera(std::string_view nombre) const;
};

class FuenteFalsa {
 public:
  // With `https` the server uses a certificate for 127.0.0.1 and localhost
  // signed by a CA made for it; ca() is that CA's PEM file.
  explicit FuenteFalsa(bool https = false);
  ~FuenteFalsa();
  FuenteFalsa(const FuenteFalsa&) = delete;
  FuenteFalsa& operator=(const FuenteFalsa&) = delete;

  int puerto() const;
  // "http://127.0.0.1:PORT" (or https), without a final "/".
  std::string base() const;
  const fs::path& ca() const;

  // The replies for the decoded path `ruta`, one per request in order; the last
  // one keeps answering. A path without a script answers 404.
  void responder(const std::string& ruta, std::vector<RespuestaFalsa> respuestas);
  std::vector<PeticionFalsa> peticiones() const;

 private:
  struct Estado;
  std::unique_ptr<Estado> e_;
};

// A loopback port where nothing listens (connections are refused).
int puerto_cerrado();

// Sets the map "fuentes" of the settings file of the current data folder,
// keeping its other keys.
void poner_fuentes(const comun::Json& fuentes);

// ---------------------------------------------------------------------------
// Compressed bodies in the formats the sources serve.

// `datos` as an LZMA "alone" stream (.lzma: unknown size and an end marker).
std::string comprimir_lzma(std::string_view datos);
// `datos` as an .xz stream.
std::string comprimir_xz(std::string_view datos);
// A ZIP archive (deflate) holding the members (name, content) in this order.
std::string zip_con(const std::vector<std::pair<std::string, std::string>>& miembros);

// One member of a ZIP archive as read back: its name, compression method
// (ZIP_CM_DEFLATE, ...), content and modification time.
struct MiembroZip {
  std::string nombre;
  int32_t metodo = 0;
  std::string contenido;
  std::time_t fecha = 0;
};
// The members of a ZIP archive in their order; std::runtime_error when the
// bytes are not a consistent archive.
std::vector<MiembroZip> miembros_zip(const std::string& bytes);

}  // namespace pruebas
