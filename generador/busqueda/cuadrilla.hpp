// A fixed set of worker threads that run one batch of jobs at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace generador {

// `n` workers for the life of the object: the thread that calls repartir is
// worker 0 and n - 1 threads wait for the next batch. With one worker every
// job runs in turn on the caller's thread.
class Cuadrilla {
 public:
  explicit Cuadrilla(std::size_t n);
  ~Cuadrilla();
  Cuadrilla(const Cuadrilla&) = delete;
  Cuadrilla& operator=(const Cuadrilla&) = delete;

  std::size_t tamano() const noexcept { return n_; }

  // Runs trabajo(w, i) for every i in [0, n), each once, w being the number
  // of the worker that runs it, and returns when all have ended. Every job
  // runs even when another throws; then the exception of the lowest failing
  // i reaches the caller. Not to be called by two threads at once.
  void repartir(std::size_t n, const std::function<void(std::size_t w, std::size_t i)>& trabajo);
  // Lets another thread, numbered `w` for the jobs it runs, take jobs of the
  // batch under way until none is left; repartir then waits for it too.
  // Returns at once when no batch is under way.
  void ayudar(std::size_t w);

 private:
  struct Estado;
  std::size_t n_;
  std::unique_ptr<Estado> e_;
};

}  // namespace generador
