#include "servidor/estado/tareas.hpp"

#include <exception>
#include <iostream>

namespace servidor {

bool en_marcha(const ServiciosTareas& t, const std::string& clave) { return t.viva(clave); }

void lanzar(const ServiciosTareas& t, const std::vector<std::string>& args) {
  std::string clave = "generar";
  if (!args.empty() && (args[0] == "examen" || args[0] == "reserva")) clave = args[0];
  t.lanzar(clave, "generador", args);
}

std::optional<std::string> pro_en_marcha(const ServiciosTareas& t) {
  auto ficha = t.info("robustez");
  if (!ficha) return std::nullopt;
  const Json& args = ficha->at("args");
  if (args.empty()) return "?";
  return comun::py_str(args.at(0));
}

void vigilar_examinador(const ServiciosTareas& t) {
  try {
    if (!t.viva("examinador")) t.lanzar("examinador", "generador", {"examinador"});
  } catch (const std::exception& e) {
    std::cout << "examinador: " << comun::cortar(comun::texto_error(e), 200) << std::endl;
  }
}

Ronda::Ronda(std::function<void()> ronda, std::chrono::duration<double> periodo) {
  hilo_ = std::thread([this, ronda = std::move(ronda), periodo] {
    std::unique_lock<std::mutex> l(m_);
    while (!parar_) {
      l.unlock();
      ronda();
      l.lock();
      cv_.wait_for(l, periodo, [this] { return parar_; });
    }
  });
}

Ronda::~Ronda() {
  {
    std::lock_guard<std::mutex> g(m_);
    parar_ = true;
  }
  cv_.notify_all();
  hilo_.join();
}

}  // namespace servidor
