// Support of the indicator wrapper: TA-Lib's start-up, errors and the first
// bar where every input is a number.
#include "motor/ta.hpp"

#include <mutex>
#include <string>

#include "comun/comun.hpp"

namespace motor::ta::detalle {

void iniciar() {
  static std::once_flag una_vez;
  std::call_once(una_vez, [] {
    TA_RetCode rc = TA_Initialize();
    if (rc != TA_SUCCESS) fallo("TA_Initialize", rc);
  });
}

namespace {

// Short descriptions of TA-Lib's return codes.
const char* descripcion(int codigo) {
  switch (codigo) {
    case 1: return "Library Not Initialized";
    case 2: return "Bad Parameter";
    case 3: return "Allocation Error";
    case 4: return "Group Not Found";
    case 5: return "Function Not Found";
    case 6: return "Invalid Handle";
    case 7: return "Invalid Parameter Holder";
    case 8: return "Invalid Parameter Holder Type";
    case 9: return "Invalid Parameter Function";
    case 10: return "Input Not All Initialized";
    case 11: return "Output Not All Initialized";
    case 12: return "Out-of-Range Start Index";
    case 13: return "Out-of-Range End Index";
    case 14: return "Invalid List Type";
    case 15: return "Bad Object";
    case 16: return "Not Supported";
    case 5000: return "Internal Error";
    default: return "Unknown Error";
  }
}

}  // namespace

void fallo(const char* funcion, int codigo) {
  TA_RetCodeInfo info{};
  TA_SetRetCodeInfo(static_cast<TA_RetCode>(codigo), &info);
  std::string enumerado = info.enumStr ? info.enumStr : "TA_UNKNOWN_ERR";
  if (enumerado.empty() || descripcion(codigo) == std::string("Unknown Error")) enumerado = "TA_UNKNOWN_ERR";
  throw comun::ErrorPy("Exception", std::string(funcion) + " function failed with error code " +
                                        std::to_string(codigo) + ": " + descripcion(codigo) + " (" +
                                        enumerado + ")");
}

std::pair<std::size_t, std::size_t> comienzo(std::span<const Entrada> entradas) {
  std::size_t n = entradas.empty() ? 0 : entradas[0].size();
  for (const auto& e : entradas)
    if (e.size() != n) throw comun::ErrorPy("Exception", "input array lengths are different");
  for (std::size_t i = 0; i < n; ++i) {
    bool numeros = true;
    for (const auto& e : entradas) numeros = numeros && !std::isnan(e[i]);
    if (numeros) return {n, i};
  }
  return {n, n == 0 ? 0 : n - 1};
}

}  // namespace motor::ta::detalle
