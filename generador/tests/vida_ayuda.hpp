// Support for the tests of the bank's life-cycle: a fresh bank folder, bank
// entries, archive lines, and a writer entry that counts or fails.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "generador/generador.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

namespace generador::prueba {

using comun::Json;

class Vida : public ::testing::Test {
 protected:
  pruebas::DatosTemporales datos_;
};

// A bank entry of family `fam` with score `nota`, then the keys of `resto`.
inline Json estrategia(const std::string& id, const std::string& fam, double nota, const Json& resto = Json::object()) {
  Json e = {{"id", id}, {"clave", "k" + id}, {"gen", {{"fam", fam}, {"p", {14}}}}, {"nota", nota},
            {"curva", Json::array({Json::array({"2024-01-02", 1.5})})}, {"examen", nullptr}, {"reserva", nullptr}};
  for (auto it = resto.begin(); it != resto.end(); ++it) e[it.key()] = it.value();
  return e;
}

// The parsed lines of an archive (none when it is missing); a line that does
// not parse fails, or is left out with `saltar_danadas`.
inline std::vector<Json> lineas(const fs::path& ruta, bool saltar_danadas = false) {
  std::vector<Json> v;
  std::string texto = pruebas::leer(ruta);
  for (std::string_view l : partir_lineas(texto)) {
    try {
      v.push_back(comun::loads(l));
    } catch (const comun::ErrorPy&) {
      if (!saltar_danadas) throw;
    }
  }
  return v;
}

inline std::vector<std::string> ids_de(const Json& lista) {
  std::vector<std::string> v;
  for (const Json& e : lista) v.push_back(e["id"].get<std::string>());
  return v;
}
inline std::vector<std::string> ids_de(const std::vector<Json>& lista) { return ids_de(Json(lista)); }

// The local time as the archives write it.
inline bool es_hora(const Json& v) {
  static const std::regex forma(R"(\d\d/\d\d/\d{4} \d\d:\d\d)");
  return v.is_string() && std::regex_match(v.get<std::string>(), forma);
}

// Writer entry for the tests: counts the writes and, when `fallar` names a
// file, fails the write of that file (before it, or right after it).
struct Escrituras {
  static inline int n = 0;
  static inline std::string fallar;
  static inline bool despues = false;
  static void escribir(const fs::path& ruta, std::string_view texto) {
    bool falla = !fallar.empty() && ruta.filename() == fallar;
    if (falla && !despues) throw std::runtime_error("no write of " + fallar);
    ++n;
    escribir_bytes(ruta, texto);
    if (falla) throw std::runtime_error("stopped after " + fallar);
  }
};

// Installs Escrituras for one scope.
class ConEscritor {
 public:
  explicit ConEscritor(std::string fallar = {}, bool despues = false) {
    Escrituras::n = 0;
    Escrituras::fallar = std::move(fallar);
    Escrituras::despues = despues;
    antes_ = instalar_escritor(&Escrituras::escribir);
  }
  ~ConEscritor() { instalar_escritor(antes_); }

 private:
  Escritor antes_;
};

}  // namespace generador::prueba
