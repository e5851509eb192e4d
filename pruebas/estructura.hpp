// A structural check of generated C-like source (MQL5 and C#) that needs no
// compiler: balanced brackets outside strings and comments, no placeholder
// left, every input of the template used, every called name defined in the
// file or allowed as a platform built-in, and no function defined twice.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace pruebas {

struct ReglasEstructura {
  // Regular expression whose group 1 is the name of a declared input (an MQL5
  // "input" or a C# strategy property); every such name must occur again.
  std::string entrada;
  // Names the platform gives that the code may call without defining them.
  std::set<std::string> permitidas;
};

// The text with comments removed and the contents of string and character
// literals blanked (the quotes stay); line ends are kept.
std::string sin_comentarios(const std::string& codigo);

// The names of the functions defined in `codigo` (a name followed by its
// parameter list and a body), with repetitions.
std::vector<std::string> funciones_definidas(const std::string& codigo);

// Every fault found, one sentence each; empty when the text is sound.
std::vector<std::string> revisar_estructura(const std::string& codigo, const ReglasEstructura& reglas);

}  // namespace pruebas
