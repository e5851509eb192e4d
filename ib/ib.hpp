// Interactive Brokers history: the read-only connection to a TWS or IB Gateway
// on this computer, with the trial of the usual API ports, the probe that says
// which program answered, the contract search and the resolution of a chosen
// contract into one that history can be asked for.
//
// Every operation opens its own connection with client id 917; probar and
// buscar close theirs before they return or fail, the connection conectar
// returns is its caller's to close (the destructor of Cliente closes it too).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/comun.hpp"
#include "descargar/descargar.hpp"
#include "ib/cliente.hpp"

namespace ib {

using comun::Json;

inline constexpr int CLIENTE = 917;
inline constexpr const char* HOST = "127.0.0.1";
// API ports tried, in this order, when no port is given.
inline const std::vector<int> PUERTOS{7497, 7496, 4002, 4001};
// What answers on each usual port (the `donde` of a probe).
inline const std::vector<std::pair<int, std::string>> NOMBRE_PUERTO{
    {7497, "TWS · cuenta demo"},
    {7496, "TWS · cuenta real"},
    {4002, "IB Gateway · demo"},
    {4001, "IB Gateway · real"},
};
// Security types taken from a search, with their market class, in this order.
inline const std::vector<std::pair<std::string, std::string>> CLASE{
    {"STK", "accion"},   {"IND", "indice"},     {"CASH", "forex"},   {"CMDTY", "materia"},
    {"FUT", "materia"},  {"CONTFUT", "materia"}, {"CRYPTO", "cripto"},
};
// Kind of price data asked for a security type; the rest asks "TRADES".
inline const std::vector<std::pair<std::string, std::string>> PRECIO{
    {"CASH", "MIDPOINT"},
    {"CMDTY", "MIDPOINT"},
    {"CRYPTO", "AGGTRADES"},
};

// The market class of a security type; nullptr when searches skip the type.
const std::string* clase_de(std::string_view tipo);
// The price data of a security type ("TRADES" when it is not in PRECIO).
std::string precio_de(std::string_view tipo);
// The label of a port in NOMBRE_PUERTO, else "puerto " and its number.
std::string nombre_puerto(int puerto);

// Time limits and ports, so tests can shorten them and use their own ports.
struct Opciones {
  std::vector<int> puertos = PUERTOS;   // tried when no port is given
  double tiempo_conexion = 6.0;         // seconds for the API start-up
  double tiempo_peticion = 90.0;        // seconds for one blocking request
  double tiempo_historia = 120.0;       // seconds for one history request
  double pausa = 2.0;                   // seconds between two passes of a history walk
};

// A port as the browser, the task arguments or a download request give it:
// none, 0, "" (and "0") for every port of the list, else a whole number or
// a text of digits. Throws ValueError / TypeError like int() for the rest.
int puerto_de(const Json& valor);

// One contract found by the search (`contrato_ib`).
struct ContratoIB {
  int64_t conId = 0;
  std::string simbolo, tipo, bolsa, moneda, descripcion, clase;
  Json json() const;
};

// Answer of a probe: the port that answered, its label and the server version.
struct Sondeo {
  int puerto = 0;
  std::string donde;
  int version = 0;
  Json json() const;   // {"ok": true, "puerto", "donde", "version"}
};

// Answer of a search: the port that answered and at most 30 contracts.
struct Busqueda {
  int puerto = 0;
  std::vector<ContratoIB> resultados;
  Json json() const;   // {"ok": true, "puerto", "resultados"}
};

struct Conexion {
  Cliente cliente;
  int puerto = 0;
};

// A client connected to HOST on `puerto` (client id 917, the time limits of
// `op`); any failure goes to the caller.
Cliente _ib(int puerto, const Opciones& op = {});
// Port trial: the given port alone, or every port of op.puertos when it is 0.
// When none answers: ConnectionError "No encuentro TWS ni IB Gateway abiertos
// con la API activada (" + the last failure as Kind('message') + ")", the part
// from " (" on cut to 120 characters.
Conexion conectar(int puerto = 0, const Opciones& op = {});
Sondeo probar(int puerto = 0, const Opciones& op = {});
// Contracts matching the first 30 characters of `texto`, of the types in CLASE,
// an index with futures followed by its continuous future; at most 30.
Busqueda buscar(const std::string& texto, int puerto = 0, const Opciones& op = {});
// The contract to ask history for from a `contrato_ib` record ("tipo",
// "simbolo", "conId" and optional "bolsa"; for "CONTFUT" optional "moneda").
// A missing key fails with KeyError, a conId that is no whole number with
// ValueError; an unknown contract with "IB no reconoce el contrato de SYM",
// a continuous future without details with "IB no encuentra el futuro
// continuo de SYM".
Contrato _contrato(Cliente& cliente, const Json& registro);

// A failure as the user reads it: its message, without the kind of error
// (a sentence of its own when it has none).
std::string motivo(const std::exception& e);

// ---------------------------------------------------------------------------
// History download.

// One history request: the bars of `c` of the stretch `trozo` ("1 Y", "6 M"…)
// that ends at `fin` ("yyyymmdd-hh:mm:ss" UTC, "" for now), of bar size
// `barra` and price data `precio`, over all trading hours, dated in UTC.
// A refused or unanswered request fails; no bars give an empty list.
std::vector<Barra> _pedir(Cliente& cliente, const Contrato& c, const std::string& fin, const std::string& trozo,
                          const std::string& barra, const std::string& precio, double tiempo = 120.0);

// Receives the progress texts of a download.
using Aviso = std::function<void(const std::string&)>;

// The history of `c` backwards from now, in chunks: "1h" asks hourly bars
// ("1 Y", else "6 M", else "1 M" a pass), any other size daily bars ("10 Y",
// "5 Y", "1 Y"), up to 80 passes with `op.pausa` seconds after each, until
// the limit (365 × `anos` days back, whole days), an empty answer, a pass
// that adds no bar, or the single pass of a continuous future ("CONTFUT").
// Returns the rows at or after the limit, each (t, open, high, low, close,
// volume) with t in UTC seconds (a daily bar at midnight UTC of its date);
// bars with an open or close not above 0 are dropped, a negative volume
// stored as 0. `aviso` gets the pass text after every pass.
descargar::Filas _historia(Cliente& cliente, const Contrato& c, const std::string& tipo, const std::string& velas,
                           double anos, const Aviso& aviso, const Opciones& op = {});

// "12.345 velas · desde 2016-01-04": the pass text of `filas`.
std::string texto_pasada(const descargar::Filas& filas);

// Downloads the items of a request {"puerto", "items", "velas", "anos"} into
// the candle files of rutas::MERCADOS(), records each file's origin in
// fuentes_datos.json and keeps the download status file up to date from the
// first step to the last. Handles connection, contract and history failures
// itself (as texts of the status); other failures end the download (status
// closed, entries of the files stored so far recorded) and pass through.
void descargar(const Json& orden, const Opciones& op = {});

// USUARIO / "ib_resultado.json": the answer of the last probe or search.
std::filesystem::path RESULTADO();

// The task entry: "probar" [port], "buscar" [port] [text] write their answer
// to RESULTADO(); "descargar" <request JSON> runs the download at low
// priority and writes no answer. Unknown orders answer "Orden desconocida".
int tarea(const std::vector<std::string>& args, const Opciones& op);
int tarea(const std::vector<std::string>& args);

}  // namespace ib
