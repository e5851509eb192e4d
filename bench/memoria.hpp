// The process's resident memory for the benchmarks that report their peak.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

namespace bench {

// One number field of the process's status file, in MB ("VmHWM", "VmRSS").
inline double memoria_mb(const char* campo) {
  std::ifstream in("/proc/self/status");
  for (std::string linea; std::getline(in, linea);)
    if (linea.starts_with(campo)) return std::stod(linea.substr(linea.find(':') + 1)) / 1024.0;
  return 0;
}

// Starts the peak count again from the memory in use now.
inline void reiniciar_pico() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

}  // namespace bench
