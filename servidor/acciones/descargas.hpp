// Downloads of market history started from the interface: the public sources
// through the task "descargar" with its queue, Interactive Brokers through the
// task of module ib, and the watcher that follows each download. Both run
// under the one task key "descargar", so one download runs at a time.
//
// One lock guards every change of the queue file and every start of a
// download, so a queued market is started exactly once and never lost.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "servidor/estado/accion.hpp"

namespace servidor::acciones {

// "descargar": the valid ids of "ids" (at most 200) start a download of
// "anos" years of minute data, or join the queue while a download runs.
RespuestaAccion descargar(const Json& peticion, const ContextoAccion& ctx);
// "ib_descargar": up to 30 contracts of "items" from Interactive Brokers;
// refused while a download runs.
RespuestaAccion ib_descargar(const Json& peticion, const ContextoAccion& ctx);

// The years of a public download: 2 when missing, null, 0, empty or not a
// number; else the number kept between 0.25 and 10 (NaN gives 10).
double anos_descarga(const Json& valor);

// The steps of one download watcher, passed in so they can be scripted.
struct Vigilancia {
  std::function<bool()> viva;          // the download task still runs
  std::function<Json()> hechos;        // series finished so far, as the status file says
  std::function<void()> recargar;      // asks the market list worker for a reload
  std::function<void()> seguir_cola;   // starts the queued markets
  std::function<void(std::chrono::duration<double>)> dormir;
  std::chrono::duration<double> periodo{3.0};
};

// The watcher's body: waits one period; while the task runs, asks for a
// reload whenever "hechos" grew since the last poll; at the end asks for one
// more and starts the queue. A "hechos" that is no number throws.
void vigilar_descarga(const Vigilancia& v);

// Takes the queue's valid ids (at most 200; the rest stay queued, invalid
// ones are dropped) and enters "descargar" with them and 2 years. When that
// throws, the taken ids go back to the queue before the error goes on.
void seguir_cola(const ContextoAccion& ctx);

// At the server's start: a download that an earlier server started and that
// still runs gets its watcher; one that died without writing its end is shown
// as ended, with the interruption among its errors.
void retomar_descarga(const ContextoAccion& ctx);

// Watcher threads running now (tests wait for none before they end).
int vigilantes_activos();

}  // namespace servidor::acciones
