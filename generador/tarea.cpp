// The module's task entry: the launcher runs it for "--tarea generador WORDS...".
#include <array>

#include "generador/generar.hpp"
#include "tareas/tareas.hpp"

namespace generador {

namespace {

// A job named by the first word of the task, with the fewest words it needs.
struct Trabajo {
  const char* palabra;
  std::size_t palabras;
  int (*correr)(const std::vector<std::string>& args);
};

// Jobs other than the generation loop; words that match none run the loop.
constexpr std::array<Trabajo, 0> TRABAJOS{};

}  // namespace

int main(const std::vector<std::string>& args) {
  tareas::prioridad_baja();
  for (const Trabajo& t : TRABAJOS)
    if (!args.empty() && args.size() >= t.palabras && args[0] == t.palabra) return t.correr(args);
  generar();
  return 0;
}

}  // namespace generador
