// NumPy's default generator, written from the published descriptions of its
// parts: SeedSequence (a hash-based mixing of the seed into a pool of four
// 32-bit words), PCG64 (a 128-bit linear congruential generator whose output
// is the xor of the state's halves rotated by its top six bits) and the
// Generator's methods (53-bit doubles, Lemire's bounded integers, and the
// Marsaglia-Tsang ziggurat with 256 layers for normal draws).
#include "robustez/azar.hpp"

#include <array>
#include <cmath>
#include <stdexcept>

namespace robustez {

namespace {

using u128 = unsigned __int128;

// ---------------------------------------------------------------------------
// SeedSequence.
constexpr std::uint32_t INIT_A = 0x43b0d7e5, MULT_A = 0x931e8875;
constexpr std::uint32_t INIT_B = 0x8b51f9dd, MULT_B = 0x58f38ded;
constexpr std::uint32_t MIX_MULT_L = 0xca01f9dd, MIX_MULT_R = 0x4973f715;
constexpr int XSHIFT = 16;
constexpr std::size_t POOL = 4;

std::uint32_t hashmix(std::uint32_t valor, std::uint32_t& h) {
  valor ^= h;
  h *= MULT_A;
  valor *= h;
  return valor ^ (valor >> XSHIFT);
}

std::uint32_t mezclar(std::uint32_t x, std::uint32_t y) {
  std::uint32_t r = MIX_MULT_L * x - MIX_MULT_R * y;
  return r ^ (r >> XSHIFT);
}

std::array<std::uint32_t, POOL> pool_de(std::uint64_t entropia) {
  // The integer as little-endian 32-bit words; zero is one word.
  std::vector<std::uint32_t> e{static_cast<std::uint32_t>(entropia)};
  if (entropia >> 32) e.push_back(static_cast<std::uint32_t>(entropia >> 32));
  std::array<std::uint32_t, POOL> m{};
  std::uint32_t h = INIT_A;
  for (std::size_t i = 0; i < POOL; ++i) m[i] = hashmix(i < e.size() ? e[i] : 0u, h);
  for (std::size_t s = 0; s < POOL; ++s)
    for (std::size_t d = 0; d < POOL; ++d)
      if (s != d) m[d] = mezclar(m[d], hashmix(m[s], h));
  for (std::size_t s = POOL; s < e.size(); ++s)
    for (std::size_t d = 0; d < POOL; ++d) m[d] = mezclar(m[d], hashmix(e[s], h));
  return m;
}

// ---------------------------------------------------------------------------
// PCG64.
constexpr u128 MULT_PCG = (static_cast<u128>(0x2360ED051FC65DA4ULL) << 64) | 0x4385DF649FCCF645ULL;

std::uint64_t salida(u128 s) {
  const auto rot = static_cast<unsigned>(s >> 122);
  const auto v = static_cast<std::uint64_t>(s >> 64) ^ static_cast<std::uint64_t>(s);
  return (v >> rot) | (v << ((64 - rot) & 63));
}

// ---------------------------------------------------------------------------
// Ziggurat of the standard normal: 256 layers of equal area V under
// exp(-x²/2), the base layer holding the tail beyond R. The layer edges come
// from R by the usual recursion x' = f⁻¹(f(x) + V / x), worked in doubles;
// the tables hold the edges in units of the 52-bit draw (wi), the share of
// each layer that lies under the layer above (ki, rounded) and f at each edge.
constexpr double R_NORMAL = 3.6541528853610087963519472518;
constexpr double INV_R_NORMAL = 0.27366123732975827203338247596;
constexpr double V_NORMAL = 0.0049286732339746519;

struct Zigurat {
  std::array<std::uint64_t, 256> ki{};
  std::array<double, 256> wi{}, fi{};
  Zigurat() {
    const double m1 = 4503599627370496.0;  // 2^52
    auto f = [](double x) { return std::exp(-0.5 * x * x); };
    // Edges from the top (0) down to R.
    std::array<double, 256> x{};
    x[255] = R_NORMAL;
    for (int i = 254; i >= 1; --i) {
      double fx = f(x[i + 1]);
      // NumPy's stored tables were worked out where exp() rounded this one
      // value to the next double up; doing the same here makes every later
      // edge, and so every normal draw, NumPy's to the last bit.
      if (i == 37) fx = std::nextafter(fx, HUGE_VAL);
      x[i] = std::sqrt(-2 * std::log(fx + V_NORMAL / x[i + 1]));
    }
    ki[0] = static_cast<std::uint64_t>(std::nearbyint(R_NORMAL * f(R_NORMAL) / V_NORMAL * m1));
    for (int i = 1; i < 256; ++i) ki[i] = static_cast<std::uint64_t>(std::nearbyint(x[i - 1] / x[i] * m1));
    wi[0] = V_NORMAL / f(R_NORMAL) / m1;
    for (int i = 1; i < 256; ++i) wi[i] = x[i] / m1;
    for (int i = 0; i < 256; ++i) fi[i] = f(x[i]);
  }
};

const Zigurat& zigurat() {
  static const Zigurat z;
  return z;
}

}  // namespace

std::vector<std::uint32_t> estado_semilla(std::uint64_t entropia, std::size_t n) {
  const auto pool = pool_de(entropia);
  std::vector<std::uint32_t> s(n);
  std::uint32_t h = INIT_B;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t v = pool[i % POOL];
    v ^= h;
    h *= MULT_B;
    v *= h;
    s[i] = v ^ (v >> XSHIFT);
  }
  return s;
}

Rng::Rng(std::uint64_t semilla) {
  const auto w = estado_semilla(semilla, 8);
  auto u64 = [&](std::size_t k) { return static_cast<std::uint64_t>(w[2 * k]) | (static_cast<std::uint64_t>(w[2 * k + 1]) << 32); };
  const u128 inicial = (static_cast<u128>(u64(0)) << 64) | u64(1);
  const u128 secuencia = (static_cast<u128>(u64(2)) << 64) | u64(3);
  inc_ = (secuencia << 1) | 1;
  estado_ = inc_;  // one step from a zero state
  estado_ += inicial;
  estado_ = estado_ * MULT_PCG + inc_;
}

std::uint64_t Rng::bits64() {
  estado_ = estado_ * MULT_PCG + inc_;
  return salida(estado_);
}

std::uint32_t Rng::bits32() {
  if (hay_medio_) {
    hay_medio_ = false;
    return medio_;
  }
  const std::uint64_t b = bits64();
  hay_medio_ = true;
  medio_ = static_cast<std::uint32_t>(b >> 32);
  return static_cast<std::uint32_t>(b);
}

double Rng::random() { return static_cast<double>(bits64() >> 11) * (1.0 / 9007199254740992.0); }

std::int64_t Rng::integers(std::int64_t lo, std::int64_t hi) {
  if (!(lo < hi)) throw std::invalid_argument("integers: lo must be below hi");
  // Inclusive width; computed unsigned so the full int64 span does not overflow.
  const std::uint64_t rango = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) - 1;
  std::uint64_t d;
  if (rango == 0) {
    d = 0;
  } else if (rango <= 0xFFFFFFFFULL) {
    if (rango == 0xFFFFFFFFULL) {
      d = bits32();
    } else {
      const std::uint64_t n = rango + 1;
      std::uint64_t m = static_cast<std::uint64_t>(bits32()) * n;
      if ((m & 0xFFFFFFFFULL) < n) {
        const std::uint64_t umbral = (0xFFFFFFFFULL - rango) % n;
        while ((m & 0xFFFFFFFFULL) < umbral) m = static_cast<std::uint64_t>(bits32()) * n;
      }
      d = m >> 32;
    }
  } else if (rango == UINT64_MAX) {
    d = bits64();
  } else {
    const std::uint64_t n = rango + 1;
    u128 m = static_cast<u128>(bits64()) * n;
    if (static_cast<std::uint64_t>(m) < n) {
      const std::uint64_t umbral = (UINT64_MAX - rango) % n;
      while (static_cast<std::uint64_t>(m) < umbral) m = static_cast<u128>(bits64()) * n;
    }
    d = static_cast<std::uint64_t>(m >> 64);
  }
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + d);
}

std::size_t Rng::choice(std::size_t n) { return static_cast<std::size_t>(integers(0, static_cast<std::int64_t>(n))); }

double Rng::uniform(double lo, double hi) { return lo + (hi - lo) * random(); }

double Rng::normal(double loc, double scale) { return loc + scale * normal_estandar(); }

double Rng::normal_estandar() {
  const Zigurat& z = zigurat();
  for (;;) {
    std::uint64_t r = bits64();
    const int idx = static_cast<int>(r & 0xff);
    r >>= 8;
    const bool negativo = r & 1;
    const std::uint64_t rabs = (r >> 1) & 0x000fffffffffffffULL;
    double x = static_cast<double>(rabs) * z.wi[idx];
    if (negativo) x = -x;
    if (rabs < z.ki[idx]) return x;  // inside the layer's rectangle: most draws end here
    if (idx == 0) {
      // The tail beyond R, by Marsaglia's exponential method; 1 - U avoids log(0).
      for (;;) {
        const double xx = -INV_R_NORMAL * std::log1p(-random());
        const double yy = -std::log1p(-random());
        if (yy + yy > xx * xx) return ((rabs >> 8) & 1) ? -(R_NORMAL + xx) : R_NORMAL + xx;
      }
    }
    if ((z.fi[idx - 1] - z.fi[idx]) * random() + z.fi[idx] < std::exp(-0.5 * x * x)) return x;
  }
}

Rng& rng() {
  static Rng g(2026);
  return g;
}

}  // namespace robustez
