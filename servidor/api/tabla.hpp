// The one table of every route of the local server, in the order the path is
// tested, and the dispatch of a request that passed the checks.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "servidor/servicios.hpp"

namespace servidor::api {

namespace fs = std::filesystem;

// What the routes need from the running server.
struct Contexto {
  Servicios servicios;
  fs::path web;                  // the interface's resource folder
  std::function<void()> apagar;    // starts the shutdown on a thread of its own
  std::function<void()> recargar;  // asks for one more market list reload
};

struct Llamada {
  const httplib::Request& req;
  std::string ruta;      // the target's path as it arrived (no decoding)
  std::string consulta;  // the target's query as it arrived
  const Contexto& ctx;
};

using Manejador = void (*)(const Llamada& ll, httplib::Response& res);

struct Ruta {
  const char* metodo;
  const char* ruta;
  Manejador manejador;  // nullptr: not in this version yet (404 "{}")
};

const std::vector<Ruta>& tabla();

// The interface's files are served under this prefix, after every route.
inline constexpr const char* PREFIJO_WEB = "/web/";

// The first route whose method and whole path match (exactly, letter case
// included); else a file under PREFIJO_WEB for GET; else 404 "{}".
void atender(const Llamada& ll, httplib::Response& res);

}  // namespace servidor::api
