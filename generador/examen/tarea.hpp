// The generator's task entry and the jobs its words name.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comun/comun.hpp"

namespace generador {

using comun::Json;

// The job the task words `args` ask for: {"examinador"}, {"examen", id},
// {"reserva", id} or {"generar"}. Words are compared whole, case-sensitively.
std::vector<std::string> trabajo_de(const std::vector<std::string>& args);

// Task entry of the module: lowers the process priority and runs the job the
// words name; with no words (or words that name no other job), the generation loop.
int main(const std::vector<std::string>& args);

}  // namespace generador
