// The generator's caches of one data object (motor::Datos::anexo): made on
// first use and dropped with the object. Arrays are handed out as
// shared_ptr<const ...>, so emptying a cache or dropping one of its values
// never pulls an array from under a caller that still holds it. The lock
// guards the maps, not the computations that fill them.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <list>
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

// Values kept under a text key of an owner within a budget of bytes, each
// value counted by its own size. When a new value would pass the budget, the
// values used least recently, whatever their owner, are dropped until it
// fits; a value larger than the whole budget is handed back but not kept.
// Not locked: its owner's lock guards it.
class MemoriaAcotada {
 public:
  using Valor = std::shared_ptr<const void>;

  // The value under `k` of `dueno`, marked as just used; null when none is kept.
  Valor buscar(const std::string& k, std::uint64_t dueno = 0);
  // Keeps `v` (of `bytes` bytes) under `k` of `dueno` with all the values
  // kept within `tope` bytes, and returns the value kept there: one already
  // under that key wins over `v`. With `fuera`, the values dropped (and `v`
  // when it loses) go there, for the caller to free once it has released its
  // lock: freeing large arrays under a lock every worker takes held them all.
  Valor poner(const std::string& k, Valor v, std::size_t bytes, std::size_t tope, std::uint64_t dueno = 0,
              std::vector<Valor>* fuera = nullptr);
  // Drops every value, or those of one owner.
  void vaciar();
  void soltar(std::uint64_t dueno);

  std::size_t bytes() const { return bytes_; }
  std::size_t size() const { return orden_.size(); }
  std::size_t bytes_de(std::uint64_t dueno) const;
  std::size_t size_de(std::uint64_t dueno) const;

 private:
  struct Turno {
    std::uint64_t dueno;
    const std::string* clave;  // the key of the owner's map, which stays put
  };
  struct Entrada {
    Valor v;
    std::size_t bytes;
    std::list<Turno>::iterator turno;
  };
  struct Dueno {
    std::unordered_map<std::string, Entrada> valores;
    std::size_t bytes = 0;
  };
  void quitar(std::uint64_t dueno, Dueno& d, std::unordered_map<std::string, Entrada>::iterator it,
              std::vector<Valor>* fuera);
  std::unordered_map<std::uint64_t, Dueno> duenos_;
  std::list<Turno> orden_;  // least recently used first
  std::size_t bytes_ = 0;
};

// The indicator memory of the process: the arrays and masks of every data
// object, each under the data object's serial number, within one budget and
// behind one lock. A search reads its market in several timeframes (the
// higher ones of its filters) and a portfolio several markets: with a budget
// per data object the process grew by that much for each one.
struct MemoriaIndicadores {
  std::mutex cerrojo;
  MemoriaAcotada valores;
};
MemoriaIndicadores& memoria_indicadores();

// The budget of the process's indicator memory when a data object of `n` bars
// stores in it: 128 MiB, or 32 series of doubles of its length when that is
// more (a minute market). On 60,000 hourly bars that is about 280 indicator
// series or 2,200 masks; at 32 MiB a search of a few hundred genomes computed
// most arrays again after they were dropped, and each doubling up to 128 MiB
// saved evaluation time. The higher timeframes of a search are a fraction of
// its bars and share the budget.
inline std::size_t tope_memoria(std::int64_t n) {
  const std::size_t series = 32 * sizeof(double) * static_cast<std::size_t>(n > 0 ? n : 0);
  return std::max<std::size_t>(std::size_t{128} << 20, series);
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
  AnexoDatos();
  // Its values leave the indicator memory with it.
  ~AnexoDatos() override;
  // This data object's owner number in the indicator memory.
  const std::uint64_t serie;
  std::mutex cerrojo;
  std::shared_ptr<const std::vector<std::int64_t>> dia;  // New York day of each bar
  std::shared_ptr<const std::vector<std::int64_t>> fs;   // last bar of that day
  std::atomic<const std::int64_t*> fines{nullptr};  // fs's values once made, read without the lock
  // The budget of the indicator memory (LabGen::m) when this object stores
  // in it: tope_memoria(n), set on first use unless set before.
  std::size_t tope = 0;
  std::map<ClaveMascara, std::shared_ptr<const motor::Mascara>> masc;  // entry masks, at most 301
};

inline AnexoDatos& anexo(const motor::Datos& D) { return D.anexo<AnexoDatos>(); }

// Values and bytes of data object D in the indicator memory.
std::size_t valores_guardados(const motor::Datos& D);
std::size_t bytes_guardados(const motor::Datos& D);

}  // namespace generador
