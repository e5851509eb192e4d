// A structural check of generated C-like source (MQL5 and C#) that needs no
// compiler: balanced brackets outside strings and comments, no placeholder
// left, every input of the template used, every called name defined in the
// file or allowed as a platform built-in, and no function defined twice.
#pragma once

#include <filesystem>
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

// A resource file of the exporters as it must be: UTF-8 without a byte-order
// mark (a mark would survive into every export after the exporter's own).
bool utf8_sin_bom(const std::string& texto);

// The golden file `ruta` of a generated text, with the program's version
// written "X.Y.Z"; when TRIVELA_ACTUALIZAR_DORADOS is set, `actual` is written
// there first. Gives the stored text and the generated one, both so written.
std::pair<std::string, std::string> dorado(const std::filesystem::path& ruta, const std::string& actual);

}  // namespace pruebas
