// Whole numbers from doubles that come from the user: the one checked way.
#pragma once

#include <cstdint>
#include <optional>

namespace comun {

// A double that comes from the user (or is computed from one) as a whole
// number, truncated toward zero; nullopt when it is NaN, infinite or outside
// int64, where a plain cast is undefined. Every such conversion goes through
// here or through a_int64_acotado.
std::optional<int64_t> a_int64(double x);
// The same held between lo and hi: a value beyond them (an infinity too) gives
// the nearest one; NaN gives nullopt.
std::optional<int64_t> a_int64_acotado(double x, int64_t lo, int64_t hi);

}  // namespace comun
