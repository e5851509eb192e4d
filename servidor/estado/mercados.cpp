#include "servidor/estado/mercados.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <iostream>
#include <string_view>

#include "generador/generador.hpp"
#include "motor/motor.hpp"
#include "servidor/estado/globales.hpp"

namespace servidor {

namespace {

constexpr std::array<std::string_view, 9> TFS = {"1m", "5m", "10m", "15m", "30m", "1h", "3h", "4h", "1d"};

std::string sin_y(std::string s) {
  for (size_t p = s.find("Y-"); p != std::string::npos; p = s.find("Y-", p)) s.erase(p, 2);
  return s;
}

// The rows of one class, in key order.
void filas_de_clase(const char* clase, const char* etiqueta, const ServiciosDescargar& descargar, Json& lista) {
  motor::CLASE(std::string(clase));
  motor::Mercados ms = motor::mercados(clase);
  auto minutos = motor::MIN();
  for (const auto& [k, tabla] : ms) {
    Json tfs = Json::array();
    for (auto tf : TFS)
      if (motor::usable(k, tf, ms)) tfs.push_back(tf);
    auto m = minutos->find(k);
    const motor::Tabla& vol = m != minutos->end() ? *m->second.tabla : *tabla;
    bool volumen = vol.con_volumen && volumen_usable(vol.volume);
    std::string nombre = descargar.nombre(clase, sin_y(k.simbolo));
    if (tfs.empty()) continue;
    lista.push_back(Json{{"clase", clase},
                         {"nombre_clase", etiqueta},
                         {"sim", k.simbolo},
                         {"nombre", nombre},
                         {"tfs", std::move(tfs)},
                         {"volumen", volumen}});
  }
}

}  // namespace

bool volumen_usable(const std::vector<double>& volumen) {
  size_t n = std::min<size_t>(volumen.size(), 3000);
  if (n == 0) return false;
  size_t positivos = std::count_if(volumen.end() - static_cast<long>(n), volumen.end(), [](double v) { return v > 0; });
  return positivos * 2 > n;
}

void cargar_mercados(const ServiciosDescargar& descargar) {
  auto lista = std::make_shared<Json>(Json::array());
  {
    std::lock_guard<std::mutex> g(generador::CERROJO());
    for (const auto& [clase, etiqueta] : CLASES) filas_de_clase(clase, etiqueta, descargar, *lista);
    generador::_LABS().clear();
  }
  std::shared_ptr<const Json> publicada = std::move(lista);
  estado().MERCADOS.con([&](std::shared_ptr<const Json>& actual) { actual = std::move(publicada); });
}

std::shared_ptr<const Json> lista_mercados() {
  return estado().MERCADOS.con([](const std::shared_ptr<const Json>& actual) { return actual; });
}

Recargador::Recargador(std::function<void()> cargar) : cargar_(std::move(cargar)) {
  hilo_ = std::thread([this] {
    std::unique_lock<std::mutex> l(m_);
    while (true) {
      cv_.wait(l, [this] { return pedido_ || parar_; });
      if (parar_) return;
      pedido_ = false;
      l.unlock();
      try {
        cargar_();
      } catch (const std::exception& e) {
        std::cerr << "mercados: " << comun::texto_error(e) << std::endl;
      }
      l.lock();
    }
  });
}

Recargador::~Recargador() {
  {
    std::lock_guard<std::mutex> g(m_);
    parar_ = true;
  }
  cv_.notify_all();
  hilo_.join();
}

void Recargador::pedir() {
  {
    std::lock_guard<std::mutex> g(m_);
    pedido_ = true;
  }
  cv_.notify_all();
}

}  // namespace servidor
