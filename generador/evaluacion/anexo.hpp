// The generator's caches of one data object (motor::Datos::anexo): made on
// first use and dropped with the object. Arrays are handed out as
// shared_ptr<const ...>, so emptying a cache or dropping one of its values
// never pulls an array from under a caller that still holds it. The lock
// guards the maps, not the computations that fill them.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "motor/motor.hpp"

namespace generador {

// Key of a genome's entry mask: market, duplicate key of the genome, side.
struct ClaveMascara {
  motor::Clave k;
  std::string genoma;
  int lado;
  auto operator<=>(const ClaveMascara&) const = default;
};

// Values kept under a text key within a budget of bytes, each value counted
// by its own size. When a new value would pass the budget, the values used
// least recently are dropped until it fits; a value larger than the whole
// budget is handed back but not kept. Not locked: its owner's lock guards it.
class MemoriaAcotada {
 public:
  using Valor = std::shared_ptr<const void>;

  // The value under `k`, marked as just used; null when none is kept.
  Valor buscar(const std::string& k);
  // Keeps `v` (of `bytes` bytes) under `k` within `tope` bytes and returns
  // the value kept there: one already under `k` wins over `v`.
  Valor poner(const std::string& k, Valor v, std::size_t bytes, std::size_t tope);
  void vaciar();

  std::size_t bytes() const { return bytes_; }
  std::size_t size() const { return valores_.size(); }

 private:
  struct Entrada {
    Valor v;
    std::size_t bytes;
    std::uint64_t uso;  // the turn of its last use
  };
  std::unordered_map<std::string, Entrada> valores_;
  std::size_t bytes_ = 0;
  std::uint64_t turno_ = 0;
};

// The budget of the indicator memory of a data object of `n` bars: 64 MiB, or
// 32 series of doubles of its length when that is more (a minute market). On
// 60,000 hourly bars that is about 140 indicator series or 1,100 masks: with
// half that, a search of a few hundred genomes computed most arrays again
// after they were dropped.
inline std::size_t tope_memoria(std::int64_t n) {
  const std::size_t series = 32 * sizeof(double) * static_cast<std::size_t>(n > 0 ? n : 0);
  return std::max<std::size_t>(std::size_t{64} << 20, series);
}

// Bytes of a value kept in the indicator memory: those of an array's
// elements; a struct of arrays declares its own `peso` beside its type.
template <class T>
  requires requires(const T& v) {
    v.size();
    v.data();
  }
std::size_t peso(const T& v) {
  return sizeof(T) + v.size() * sizeof(*v.data());
}

struct AnexoDatos : motor::Anexo {
  std::mutex cerrojo;
  std::shared_ptr<const std::vector<std::int64_t>> dia;  // New York day of each bar
  std::shared_ptr<const std::vector<std::int64_t>> fs;   // last bar of that day
  std::atomic<const std::int64_t*> fines{nullptr};  // fs's values once made, read without the lock
  MemoriaAcotada mi;  // indicator memory (LabGen::m), within `tope` bytes
  std::size_t tope = 0;  // tope_memoria(n), set on first use unless set before
  std::map<ClaveMascara, std::shared_ptr<const motor::Mascara>> masc;  // entry masks, at most 301
};

inline AnexoDatos& anexo(const motor::Datos& D) { return D.anexo<AnexoDatos>(); }

}  // namespace generador
