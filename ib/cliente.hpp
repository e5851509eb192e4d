// A small, read-only client of the TWS socket API (TWS or IB Gateway on this
// computer). It speaks the text protocol: a handshake ("API\0" and the range
// of protocol versions we understand), then frames of a 4-byte big-endian
// length followed by NUL-terminated text fields.
//
// Everything is blocking and runs on the caller's thread: a call sends its
// request and reads the socket until the answer is complete, the server
// reports an error for it, or its time limit passes. The client only ever
// sends the API start, symbol searches, contract-details requests and
// historical-data requests: never orders, accounts or positions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "comun/comun.hpp"

namespace ib {

// Protocol versions we announce. From 201 on the server switches messages to
// another encoding, so the highest stays below it; every layout difference
// inside the range is handled by the decoder.
inline constexpr int VERSION_MINIMA = 157;
inline constexpr int VERSION_MAXIMA = 178;

// A contract as the API describes it (names of the API fields in comments).
struct Contrato {
  int64_t id = 0;                   // conId
  std::string simbolo;              // symbol
  std::string tipo;                 // secType
  std::string vencimiento;          // lastTradeDateOrContractMonth
  double ejercicio = 0.0;           // strike
  std::string derecho;              // right
  std::string multiplicador;        // multiplier
  std::string bolsa;                // exchange
  std::string bolsa_principal;      // primaryExchange
  std::string moneda;               // currency
  std::string simbolo_local;        // localSymbol
  std::string clase_negociacion;    // tradingClass
  std::string descripcion;          // description (symbol searches only)
};

// One match of a symbol search: the contract and the security types of the
// derivatives that exist on it ("FUT", "OPT", ...).
struct Coincidencia {
  Contrato contrato;
  std::vector<std::string> derivados;
};

// One contract-details entry (only what this program reads of it).
struct Detalle {
  Contrato contrato;
  std::string nombre_largo;         // longName
  std::string zona_horaria;         // timeZoneId
};

// One historical bar as the server sends it; `fecha` is "yyyymmdd" for daily
// bars and UNIX seconds as text for shorter bars when asked with format 2.
struct Barra {
  std::string fecha;
  double apertura = 0, maximo = 0, minimo = 0, cierre = 0, volumen = 0;
};

// A request that the server refused: its error code and text.
class ErrorPeticion : public comun::ErrorPy {
 public:
  ErrorPeticion(int codigo, const std::string& texto);
  int codigo() const { return codigo_; }

 private:
  int codigo_;
};

// Informational server messages (data farm status and the like), never a
// failure of a request.
bool es_informativo(int codigo);

class Cliente {
 public:
  // `tiempo_peticion`: seconds a blocking request may take before it fails.
  explicit Cliente(double tiempo_peticion = 90.0);
  ~Cliente();
  Cliente(Cliente&& otro) noexcept;
  Cliente& operator=(Cliente&& otro) noexcept;
  Cliente(const Cliente&) = delete;
  Cliente& operator=(const Cliente&) = delete;

  // Opens the TCP connection, does the handshake and starts the API with the
  // client id; returns once the server has sent the next valid id and the
  // managed accounts. Fails with ConnectionRefusedError when nothing listens,
  // TimeoutError when the start-up does not finish in `tiempo` seconds and
  // ConnectionError when the server closes the connection or answers what
  // this client cannot use. On failure nothing stays open.
  void conectar(const std::string& host, int puerto, int id_cliente, double tiempo);
  // Closes the connection (nothing happens when it is closed already).
  void desconectar();
  bool conectado() const { return fd_ >= 0; }

  int version_servidor() const { return version_; }
  const std::vector<std::string>& cuentas() const { return cuentas_; }
  double tiempo_peticion() const { return tiempo_peticion_; }
  void fijar_tiempo_peticion(double segundos) { tiempo_peticion_ = segundos; }

  // Contracts whose symbol or name matches `patron`.
  std::vector<Coincidencia> simbolos(const std::string& patron);
  // Every details entry of the contracts that match `c` (empty when none).
  std::vector<Detalle> detalles(const Contrato& c);
  // Completes `c` in place when exactly one details entry matches it and
  // returns it alone; otherwise returns nothing and leaves `c` as it was.
  // A contract asked on "SMART" keeps that exchange.
  std::vector<Contrato> completar(Contrato& c);
  // The bars of `c` of the stretch that ends at `fin` ("" for now). The
  // request fails after `tiempo` seconds (the request time-out when 0 or less).
  std::vector<Barra> historicos(const Contrato& c, const std::string& fin, const std::string& duracion,
                                const std::string& barra, const std::string& precio, bool solo_horario,
                                int formato_fecha, double tiempo = 0.0);

 private:
  struct Espera;
  void enviar(const std::vector<std::string>& campos, double limite);
  void enviar_bytes(const std::string& datos, double limite);
  // Reads until at least one whole message is there; false when `limite`
  // passed first. Throws ConnectionError when the server closed the socket.
  bool recibir(double limite, std::vector<std::vector<std::string>>& mensajes);
  void atender(const std::vector<std::string>& campos, Espera* espera);
  void atender_error(const std::vector<std::string>& campos, Espera* espera);
  void esperar(Espera& espera, double segundos);
  void cerrar_socket();

  int fd_ = -1;
  int version_ = 0;
  int siguiente_id_ = 0;
  int proxima_peticion_ = 1;
  bool id_recibido_ = false;
  bool cuentas_recibidas_ = false;
  std::vector<std::string> cuentas_;
  std::string entrada_;             // bytes read and not yet framed
  std::string ultimo_error_;        // last non-informational server message before start-up ended
  double tiempo_peticion_;
  std::string destino_;             // "127.0.0.1:7497", for messages
};

}  // namespace ib
