// The robustness tests' random source: the same draws as NumPy's default
// generator (SeedSequence seeding, the PCG64 bit generator and the Generator
// methods these tests call), so a seed gives the draws the reports were
// designed with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace robustez {

class Rng {
 public:
  // Seeded as NumPy's default_rng(semilla) seeds itself.
  explicit Rng(std::uint64_t semilla);
  virtual ~Rng() = default;

  // The raw 64-bit output of the bit generator.
  std::uint64_t bits64();
  // 32 bits: the low half of a fresh 64-bit output, then its kept high half.
  std::uint32_t bits32();

  // Uniform in [0, 1): the top 53 bits of one output.
  virtual double random();
  // Uniform integer in [lo, hi) by NumPy's bounded method; a range of one
  // value draws nothing. Requires lo < hi.
  virtual std::int64_t integers(std::int64_t lo, std::int64_t hi);
  std::int64_t integers(std::int64_t hi) { return integers(0, hi); }
  // The position drawn by choice() over n elements (n > 0).
  virtual std::size_t choice(std::size_t n);
  // lo + (hi - lo) * random().
  virtual double uniform(double lo, double hi);
  // loc + scale * a standard normal draw (NumPy's 256-level ziggurat).
  virtual double normal(double loc = 0.0, double scale = 1.0);

 protected:
  Rng() = default;  // for scripted test generators that override the draws

 private:
  unsigned __int128 estado_ = 0, inc_ = 0;
  bool hay_medio_ = false;  // a kept high half for bits32()
  std::uint32_t medio_ = 0;
  double normal_estandar();
};

// The 32-bit words of SeedSequence(entropia).generate_state(n): the state
// NumPy derives from one integer seed.
std::vector<std::uint32_t> estado_semilla(std::uint64_t entropia, std::size_t n);

// The module generator, seeded 2026 when first used; the tests of one run
// share it. Not locked: the robustness task is single-threaded.
Rng& rng();

}  // namespace robustez
