// The module generator reproduces NumPy's default generator draw for draw.
#include <gtest/gtest.h>

#include <vector>

#include "robustez/azar.hpp"
#include "robustez/evaluacion.hpp"
#include "robustez/tests/numpy_esperado.hpp"

namespace {

using robustez::Rng;

// The calls behind the literals of numpy_esperado.hpp, in their order.
std::vector<double> secuencia(Rng& g) {
  std::vector<double> o;
  for (int i = 0; i < 3; ++i) o.push_back(g.random());
  o.push_back(static_cast<double>(g.integers(1)));  // one value: no draw
  for (int i = 0; i < 3; ++i) o.push_back(static_cast<double>(g.integers(2)));
  for (int i = 0; i < 3; ++i) o.push_back(static_cast<double>(g.integers(3)));
  for (int i = 0; i < 3; ++i) o.push_back(static_cast<double>(g.integers(0, (std::int64_t{1} << 32) + 1)));
  for (int i = 0; i < 3; ++i) o.push_back(robustez::FACTORES_MUTACION[g.choice(8)]);
  for (int i = 0; i < 2; ++i) o.push_back(g.uniform(0, 0.001));
  for (int i = 0; i < 3; ++i) o.push_back(g.normal(0, 0.1));
  for (int i = 0; i < 2; ++i) o.push_back(static_cast<double>(g.integers(5, 10)));
  o.push_back(g.random());
  return o;
}

template <std::size_t N>
void comparar(std::uint64_t semilla, const double (&esperado)[N]) {
  Rng g(semilla);
  const std::vector<double> o = secuencia(g);
  ASSERT_EQ(o.size(), N);
  for (std::size_t i = 0; i < N; ++i) {
    EXPECT_EQ(o[i], esperado[i]) << "semilla " << semilla << ", llamada " << i;
  }
}

TEST(Rng, SiembraComoSeedSequenceYPcg64) {
  // SeedSequence(2026).generate_state(4, uint64), as little-endian words.
  const std::vector<std::uint32_t> w = robustez::estado_semilla(2026, 8);
  EXPECT_EQ(w, (std::vector<std::uint32_t>{0xa293040d, 0x838e72ea, 0x1e488ba7, 0x59bf224c, 0x6582396c, 0x5f633c17,
                                          0x4c2a4205, 0x6ebb35e8}));
  Rng g(2026);
  EXPECT_EQ(g.bits64(), 3300764713747675562ULL);
  EXPECT_EQ(g.bits64(), 11804314397344746687ULL);
}

TEST(Rng, CadaMetodoDaLoQueDaNumPy) {
  comparar(2026, numpy_esperado::S2026);
  comparar(7, numpy_esperado::S7);
  comparar((std::uint64_t{1} << 40) + 3, numpy_esperado::S2_40_3);
}

TEST(Rng, MilNormalesYLaCorrienteSigueAlineada) {
  Rng g(2026);
  for (double e : numpy_esperado::NORMALES_2026) EXPECT_EQ(g.normal(), e);
  // Same number of raw draws consumed: the next draw is NumPy's too.
  EXPECT_EQ(g.random(), numpy_esperado::TRAS_NORMALES_2026);
}

TEST(Rng, ElGeneradorDelModuloEmpiezaEn2026) {
  robustez::rng() = Rng(2026);
  EXPECT_EQ(robustez::rng().random(), numpy_esperado::S2026[0]);
}

}  // namespace
