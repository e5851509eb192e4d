// Measures of a trade list, compared as the exact JSON text they are written as.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "motor/motor.hpp"

namespace {

struct Caso {
  std::vector<double> r;
  double anos;
  std::string texto;
};

TEST(Medir, EjemplosComoTextoJson) {
  const std::vector<Caso> casos = {
      {{}, 1.0, R"({"ops": 0, "anual": -100, "pf": 0, "caida": -100})"},
      // Years floored at 0.1 for the annual return, reported unfloored.
      {{0.1}, 0.05, R"({"ops": 1, "anual": 159.37, "pf": 99, "caida": 0.0, "total": 10.0, "anos": 0.05})"},
      // The starting capital is the first peak.
      {{-0.1, 0.2}, 1.0, R"({"ops": 2, "anual": 8.0, "pf": 2.0, "caida": -10.0, "total": 8.0, "anos": 1.0})"},
      // A result below -0.99 counts as -0.99, the profit factor included.
      {{-1.5}, 1.0, R"({"ops": 1, "anual": -99.0, "pf": 0.0, "caida": -99.0, "total": -99.0, "anos": 1.0})"},
      {{-1.5, 0.99}, 1.0, R"({"ops": 2, "anual": -98.01, "pf": 1.0, "caida": -99.0, "total": -98.01, "anos": 1.0})"},
      // Zero results are neither gains nor losses.
      {{0.0, 0.0}, 2.0, R"({"ops": 2, "anual": 0.0, "pf": 99, "caida": 0.0, "total": 0.0, "anos": 2.0})"},
      {{-0.05, -0.05}, 0.01234,
       R"({"ops": 2, "anual": -64.15, "pf": 0.0, "caida": -9.75, "total": -9.75, "anos": 0.012})"},
      // The deepest fall counts from the highest peak before it.
      {{0.5, -0.2, 0.1, -0.5, 0.3}, 4.0,
       R"({"ops": 5, "anual": -3.76, "pf": 1.29, "caida": -56.0, "total": -14.2, "anos": 4.0})"},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(k.texto);
    EXPECT_EQ(comun::dumps(motor::medir(k.r, k.anos)), k.texto);
  }
}

}  // namespace
