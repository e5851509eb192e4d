// Worker threads that wait for batches of jobs.

#include "generador/busqueda/cuadrilla.hpp"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace generador {

struct Cuadrilla::Estado {
  std::mutex m;
  std::condition_variable hay_tanda, tanda_hecha;
  // The batch: its jobs, their number and the next one to take.
  const std::function<void(std::size_t, std::size_t)>* trabajo = nullptr;
  std::size_t n = 0;
  std::atomic<std::size_t> siguiente{0};
  std::vector<std::exception_ptr> errores;
  // Batches handed out so far; threads still in the current one (the pool's
  // and those helping); the end.
  std::size_t tandas = 0, ocupados = 0;
  bool fin = false;
  std::vector<std::thread> hilos;

  // Takes jobs of the current batch until none is left.
  void trabajar(std::size_t yo) {
    for (std::size_t i = siguiente++; i < n; i = siguiente++) {
      try {
        (*trabajo)(yo, i);
      } catch (...) {
        errores[i] = std::current_exception();
      }
    }
  }

  void esperar_tandas(std::size_t yo) {
    std::size_t vistas = 0;
    std::unique_lock<std::mutex> l(m);
    for (;;) {
      hay_tanda.wait(l, [&] { return fin || tandas != vistas; });
      if (fin) return;
      vistas = tandas;
      l.unlock();
      trabajar(yo);
      l.lock();
      if (--ocupados == 0) tanda_hecha.notify_all();
    }
  }
};

Cuadrilla::Cuadrilla(std::size_t n) : n_(n < 1 ? 1 : n), e_(std::make_unique<Estado>()) {
  e_->hilos.reserve(n_ - 1);
  for (std::size_t yo = 1; yo < n_; ++yo) e_->hilos.emplace_back([this, yo] { e_->esperar_tandas(yo); });
}

Cuadrilla::~Cuadrilla() {
  {
    std::lock_guard<std::mutex> l(e_->m);
    e_->fin = true;
  }
  e_->hay_tanda.notify_all();
  for (std::thread& h : e_->hilos) h.join();
}

void Cuadrilla::repartir(std::size_t n, const std::function<void(std::size_t w, std::size_t i)>& trabajo) {
  Estado& e = *e_;
  {
    std::lock_guard<std::mutex> l(e.m);
    e.trabajo = &trabajo;
    e.n = n;
    e.siguiente = 0;
    e.errores.assign(n, nullptr);
    e.ocupados = e.hilos.size();
    ++e.tandas;
  }
  e.hay_tanda.notify_all();
  e.trabajar(0);
  {
    std::unique_lock<std::mutex> l(e.m);
    e.tanda_hecha.wait(l, [&] { return e.ocupados == 0; });
    e.trabajo = nullptr;
  }
  for (const std::exception_ptr& x : e.errores)
    if (x) std::rethrow_exception(x);
}

void Cuadrilla::ayudar(std::size_t w) {
  Estado& e = *e_;
  {
    std::lock_guard<std::mutex> l(e.m);
    if (!e.trabajo) return;
    ++e.ocupados;
  }
  e.trabajar(w);
  std::lock_guard<std::mutex> l(e.m);
  if (--e.ocupados == 0) e.tanda_hecha.notify_all();
}

}  // namespace generador
