// Waiting in tests for what a test checks, never for a fixed time.
#pragma once

#include <functional>

namespace pruebas {

// Polls `cond` until it holds; false after `segundos`. The bound only guards
// against a hang: it is generous, so that a machine busy with other work
// still meets it, and never a measure of speed.
bool hasta(const std::function<bool()>& cond, double segundos = 120);

}  // namespace pruebas
