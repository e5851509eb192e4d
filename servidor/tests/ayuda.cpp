/*
 * Runs the real server on a thread of the test process, with temporary folders and with the
 * neighbouring services replaced by fakes that record their calls. The constructor loads the
 * state, starts the thread and waits for the port; requests then travel over HTTP as a real
 * client's would. The fakes and the test share a Falsos object, whose mutex guards the records on
 * the server's side. The destructor quits through the action "salir" if the test has not done so
 * already.
 */
#include "servidor/tests/ayuda.hpp"

#include "pruebas/mercados.hpp"
#include "servidor/estado/mercados.hpp"

namespace prueba_servidor {

servidor::Servicios Falsos::servicios() {
  // Starts from the real services, so whatever is not replaced below keeps working for real. The
  // replacements hold `this`: the Falsos object must outlive the server.
  servidor::Servicios s = servidor::servicios_reales();
  s.tareas.lanzar = [this](const std::string& clave, const std::string& nombre, const std::vector<std::string>& args) {
    std::lock_guard<std::mutex> g(m);
    std::string t = clave + " " + nombre;
    for (const auto& a : args) t += " " + a;
    lanzadas.push_back(t);
    // A launched task stays alive until the test erases its key or parar_todas clears them all.
    vivas.insert(clave);
  };
  s.tareas.lanzar_con_log = [this, lanzar = s.tareas.lanzar](const std::string& clave, const std::string& nombre,
                                                            const std::vector<std::string>& args, const fs::path& log) {
    // Called before taking the lock, because `lanzar` locks the same mutex, and locking it twice
    // from one thread is not allowed.
    lanzar(clave, nombre, args);
    std::lock_guard<std::mutex> g(m);
    lanzadas.back() += " > " + log.filename().string();
  };
  s.tareas.viva = [this](const std::string& clave) {
    std::lock_guard<std::mutex> g(m);
    return vivas.count(clave) > 0;
  };
  s.tareas.parar_todas = [this] {
    std::lock_guard<std::mutex> g(m);
    ++paradas;
    vivas.clear();
  };
  s.banco.migrar_banco_ciegas = [this] {
    {
      // The inner block frees the mutex before `migracion` runs, so a test's migration may wait or
      // look at the records without blocking the other fakes.
      std::lock_guard<std::mutex> g(m);
      ++migraciones;
    }
    return migracion();
  };
  s.banco.rellenar_curvas = [this] {
    std::lock_guard<std::mutex> g(m);
    ++rellenos;
  };
  s.importar.importar = [this](std::string_view texto, const std::string& clase, const std::string& sim,
                               const std::string& velas, const std::string& zona) {
    std::lock_guard<std::mutex> g(m);
    importadas.push_back(clase + "|" + sim + "|" + velas + "|" + zona + "|" + std::string(texto));
    return std::make_pair(true, sim + " importado");
  };
  return s;
}

ServidorDePrueba::ServidorDePrueba(Ajuste ajuste) {
  pruebas::escribir(web_.ruta() / "index.html", PAGINA);
  pruebas::escribir(web_.ruta() / "icono.png", ICONO);
  // Loads the state from this test's own data folder before the thread starts, so token() is ready
  // for the first request.
  servidor::cargar();
  servidor::OpcionesServidor op;
  op.servicios = falsos_->servicios();
  op.web = web_.ruta();
  op.espera_apagado = std::chrono::milliseconds(100);
  // Runs after the defaults so a test can change any of them, and before the two hooks are
  // wrapped, so hooks set by the test are kept and called too.
  if (ajuste) ajuste(op);
  auto listo = std::make_shared<std::promise<int>>();
  auto puerto = listo->get_future();
  auto abierta_externa = op.abierta;
  op.abierta = [d = direccion_, abierta_externa](const std::string& direccion) {
    *d = direccion;
    if (abierta_externa) abierta_externa(direccion);
  };
  auto listo_externo = op.listo;
  op.listo = [listo, listo_externo](int p) {
    // The test's hook goes first: what it does is finished by the time the constructor gets the
    // port and returns.
    if (listo_externo) listo_externo(p);
    listo->set_value(p);
  };
  hilo_ = std::async(std::launch::async, [op] { servidor::iniciar(0, op); });
  if (puerto.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    hilo_.get();  // start-up failed: its error reaches the test
    throw std::runtime_error("the server did not start");
  }
  puerto_ = puerto.get();
}

ServidorDePrueba::~ServidorDePrueba() {
  // A test that already quit has emptied the future, so valid() is false and no second "salir" is
  // sent.
  if (hilo_.valid() && !terminado(std::chrono::seconds(0))) salir();
}

const std::string& ServidorDePrueba::galleta() {
  if (galleta_.empty()) {
    // The part from "/?" on is the path with its one-time secret. It can be spent once, which is
    // why the cookie is kept in `galleta_`.
    auto r = pruebas::pedir(puerto_, "GET", direccion_->substr(direccion_->find("/?")), {{"Host", host()}});
    const std::string ficha = r.cabecera("Set-Cookie");
    if (r.estado != 200 || ficha.empty()) throw std::runtime_error("the start-up address bought no cookie");
    // Cuts the attributes after the first semicolon, leaving the name=value pair a browser would
    // send back.
    galleta_ = ficha.substr(0, ficha.find(';'));
  }
  return galleta_;
}

pruebas::RespuestaHttp ServidorDePrueba::get(const std::string& objetivo, pruebas::Cabeceras extra) {
  extra.insert(extra.begin(), {{"Host", host()}, {"X-Token", token()}});
  return pruebas::pedir(puerto_, "GET", objetivo, extra);
}

pruebas::RespuestaHttp ServidorDePrueba::post(const std::string& objetivo, const std::string& cuerpo,
                                             pruebas::Cabeceras extra) {
  extra.insert(extra.begin(), {{"Host", host()}, {"X-Token", token()}});
  return pruebas::pedir(puerto_, "POST", objetivo, extra, cuerpo);
}

double ServidorDePrueba::salir() {
  auto antes = std::chrono::steady_clock::now();
  auto r = post("/api/accion", R"({"accion": "salir"})");
  EXPECT_EQ(r.cuerpo, R"({"ok": true, "texto": "Cerrando Trivela…"})");
  EXPECT_TRUE(terminado(std::chrono::seconds(120)));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - antes).count();
}

bool ServidorDePrueba::terminado(std::chrono::duration<double> limite) {
  if (!hilo_.valid()) return true;
  if (hilo_.wait_for(limite) != std::future_status::ready) return false;
  // Rethrows here any error that ended the server, and leaves the future empty, so later calls
  // return true at once.
  hilo_.get();
  return true;
}

servidor::ServiciosTareas contando_rondas(servidor::ServiciosTareas t, std::shared_ptr<std::atomic<int>> rondas) {
  // The capture copies the old function before the assignment replaces it; calling t.viva inside
  // instead would not reach the wrapped one.
  t.viva = [viva = t.viva, rondas](const std::string& clave) {
    if (clave == "examinador") ++*rondas;
    return viva(clave);
  };
  return t;
}

Json accion(ServidorDePrueba& srv, const Json& peticion) {
  auto r = srv.post("/api/accion", comun::dumps_utf8(peticion));
  EXPECT_EQ(r.estado, 200);
  return comun::loads(r.cuerpo);
}

Json par(bool ok, const std::string& texto) { return Json{{"ok", ok}, {"texto", texto}}; }

void mercado_publicado(ServidorDePrueba& srv, const std::string& sim) {
  pruebas::mercado_en_datos("accion", sim, 3000);
  accion(srv, {{"accion", "recargar_mercados"}});
  const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < hasta) {
    // The list can still be null before the first one is published, and the reload's reply does
    // not wait for it, hence the polling.
    if (auto lista = servidor::lista_mercados())
      for (const Json& m : *lista)
        if (m.value("sim", "") == sim) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Marks the test as failed but lets it go on, since this helper returns normally.
  ADD_FAILURE() << sim << " never reached the market list";
}

}  // namespace prueba_servidor
