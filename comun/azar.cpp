// The genetic search's random source: mt19937_64 with our own fixed algorithms,
// so the same seed gives the same draws on every standard library.
#include <numeric>

#include "comun/comun.hpp"

namespace comun {

namespace {
uint64_t semilla_del_sistema() {
  std::random_device rd;
  return (static_cast<uint64_t>(rd()) << 32) ^ rd();
}
}  // namespace

Azar::Azar() : motor_(semilla_del_sistema()) {}
Azar::Azar(uint64_t semilla) : motor_(semilla) {}

uint64_t Azar::bits() { return motor_(); }

double Azar::random() { return static_cast<double>(bits() >> 11) * 0x1p-53; }

uint64_t Azar::acotado(uint64_t n) {
  // Multiply-shift with rejection (Lemire): unbiased, and a division only in
  // the rare case that the low half falls below 2^64 mod n.
  unsigned __int128 m = static_cast<unsigned __int128>(bits()) * n;
  auto bajo = static_cast<uint64_t>(m);
  if (bajo < n) {
    const uint64_t umbral = (0 - n) % n;
    while (bajo < umbral) {
      m = static_cast<unsigned __int128>(bits()) * n;
      bajo = static_cast<uint64_t>(m);
    }
  }
  return static_cast<uint64_t>(m >> 64);
}

int64_t Azar::randint(int64_t a, int64_t b) {
  if (b < a) throw ValueError("empty range in randint(" + std::to_string(a) + ", " + std::to_string(b) + ")");
  uint64_t ancho = static_cast<uint64_t>(b) - static_cast<uint64_t>(a) + 1;
  if (ancho == 0) return static_cast<int64_t>(bits());
  return static_cast<int64_t>(static_cast<uint64_t>(a) + acotado(ancho));
}

double Azar::uniform(double a, double b) { return a + (b - a) * random(); }

size_t Azar::indice(size_t n) {
  if (n == 0) throw IndexError("Cannot choose from an empty sequence");
  return static_cast<size_t>(acotado(n));
}

std::vector<size_t> Azar::sample(size_t n, size_t k) {
  if (k > n) throw ValueError("Sample larger than population or is negative");
  std::vector<size_t> pos(n);
  std::iota(pos.begin(), pos.end(), size_t{0});
  for (size_t i = 0; i < k; ++i) std::swap(pos[i], pos[i + acotado(n - i)]);
  pos.resize(k);
  return pos;
}

}  // namespace comun
