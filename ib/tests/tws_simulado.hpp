// A stand-in for TWS and IB Gateway in tests: a server on 127.0.0.1 at a port
// of the system's choosing, on a thread of its own, speaking the API's
// handshake and framing. It answers symbol searches, contract details and
// historical data from a script, can send scripted errors, informational
// messages and delays, records what it received, and fails the running test
// on any message a read-only client must not send.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace prueba_ib {

// One match of a symbol search.
struct Muestra {
  int64_t conId = 0;
  std::string simbolo, tipo, bolsa_principal, moneda;
  std::vector<std::string> derivados;
  std::string descripcion;   // sent as UTF-8
};

// One contract-details entry.
struct DetalleSimulado {
  int64_t conId = 0;
  std::string simbolo, tipo, bolsa, moneda, bolsa_principal;
  std::string nombre_largo;  // sent with \uXXXX escapes, as servers do
  std::string vencimiento;
};

// The contract of a request, as the mock read it.
struct Pedido {
  int64_t conId = 0;
  std::string simbolo, tipo, bolsa, moneda;
};

struct PedidoHistorico {
  Pedido contrato;
  std::string fin, barra, duracion, precio, solo_horario, formato;
};

struct BarraSimulada {
  std::string fecha;
  double apertura = 0, maximo = 0, minimo = 0, cierre = 0, volumen = 0;
};

// Thrown by a bars function of the script: the request is answered by this
// error alone, as a server refuses a history request.
struct Rechazo {
  int codigo = 162;
  std::string texto = "Historical Market Data Service error message:HMDS query returned no data";
};

// Message ids the client sends.
inline constexpr int M_DETALLES = 9, M_HISTORICOS = 20, M_INICIO = 71, M_SIMBOLOS = 81;

class TwsSimulado {
 public:
  TwsSimulado();
  ~TwsSimulado();
  TwsSimulado(const TwsSimulado&) = delete;
  TwsSimulado& operator=(const TwsSimulado&) = delete;

  int puerto() const { return puerto_; }

  // Script; set it before the client connects.
  void version(int v);                    // server version sent in the handshake (178)
  void callar();                          // accept connections and never answer
  void retraso_inicio(double segundos);   // wait before the start-up messages
  void retraso_respuesta(double segundos);  // wait before answering each request
  // Errors 2104, 2106 and 2158 for the request's id before each answer.
  void avisos_en_peticiones();
  void muestras(std::vector<Muestra> m);
  void detalles(std::function<std::vector<DetalleSimulado>(const Pedido&)> f);
  void barras(std::function<std::vector<BarraSimulada>(const PedidoHistorico&)> f);
  // Answer the API start with this error (request id -1) and close, as a
  // server does when the client id is taken.
  void rechazar_inicio(int codigo, std::string texto);
  // Every request with message id `mensaje` is answered by this error alone.
  void fallar(int mensaje, int codigo, std::string texto);

  // What happened.
  std::vector<std::vector<std::string>> recibidos() const;  // messages after the handshake
  std::vector<std::string> patrones() const;                // texts of symbol searches
  std::vector<Pedido> pedidos_detalles() const;
  std::vector<PedidoHistorico> pedidos_historicos() const;
  int aceptadas() const { return aceptadas_; }
  int cerradas() const { return cerradas_; }
  // Waits until `n` connections were closed by the client (true; false after a generous bound).
  bool esperar_cerradas(int n) const;

 private:
  void bucle();
  void atender(int fd);
  // Answers one message; false when the connection is to end. Runs under m_.
  bool responder(int fd, const std::vector<std::string>& m);
  void enviar_error(int fd, const std::string& id, int codigo, const std::string& texto);
  void enviar_muestras(int fd, const std::string& id);
  void enviar_detalles(int fd, const std::string& id, const Pedido& p);
  void enviar_barras(int fd, const std::string& id, const PedidoHistorico& p);
  // Waits, with m_ released, unless the mock is being stopped (then false).
  bool dormir(double segundos);
  void enviar(int fd, const std::vector<std::string>& campos);

  int escucha_ = -1;
  int puerto_ = 0;
  int tubo_[2] = {-1, -1};
  std::thread hilo_;
  std::atomic<int> aceptadas_{0}, cerradas_{0};

  mutable std::mutex m_;
  int version_ = 178;
  bool callar_ = false;
  bool avisos_ = false;
  double retraso_inicio_ = 0, retraso_respuesta_ = 0;
  std::vector<Muestra> muestras_;
  std::function<std::vector<DetalleSimulado>(const Pedido&)> detalles_;
  std::function<std::vector<BarraSimulada>(const PedidoHistorico&)> barras_;
  struct Fallo {
    int mensaje, codigo;
    std::string texto;
  };
  std::vector<Fallo> fallos_;
  int rechazo_ = 0;
  std::string texto_rechazo_;
  std::vector<std::vector<std::string>> recibidos_;
};

// Bars the mock serves when a test gives no function of its own: one bar per
// bar size ("1 min", "5 mins", "1 hour", "1 day") over the duration ("N D",
// "N W", "N M" of 30 days, "N Y" of 365 days) that ends at the request's end
// ("yyyymmdd-hh:mm:ss" UTC; 17 December 2026 00:00 UTC when empty). Daily bars
// are dated "yyyymmdd", shorter ones in UNIX seconds; prices follow a saw-tooth
// around 100 and the volume is 1000.
std::vector<BarraSimulada> barras_generadas(const PedidoHistorico& p);

// A port of 127.0.0.1 where nothing listens.
int puerto_cerrado();

}  // namespace prueba_ib
