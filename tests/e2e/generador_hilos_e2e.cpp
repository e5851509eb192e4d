// The generation task writes the same files whatever number of evaluation
// workers its CPU share grants: the real "trivela --tarea generador" on a
// fixture market with a fixed seed and "cpu_generador" 1, 2, 4 and 8, first on
// an empty bank, then on a full bank of examined strategies that newcomers
// push out into the suspended archive.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "comun/comun.hpp"
#include "pruebas/mercados.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

namespace {

namespace fs = std::filesystem;
using comun::Json;

const Json CONFIG = {{"clase", "accion"}, {"sim", "TST"},      {"tf", "1h"},         {"poblacion", 30},
                     {"generaciones", 4}, {"semilla", 17},     {"min_ops", 5},       {"min_anual", 0.0},
                     {"min_pf", 1.0},     {"max_caida", -90.0}, {"max_filtros", 1}};

void escribir(const fs::path& ruta, const Json& v) { pruebas::escribir(ruta, comun::dumps_utf8(v)); }

// The text of a bank, state or archive file without the wall-clock times the
// task writes: the map (or each map of the list, or of each line) loses them.
std::string sin_horas(const std::string& nombre, const std::string& texto) {
  auto quitar = [](Json& v) {
    for (const char* k : {"inicio", "hora", "fin", "archivada"})
      if (v.is_object()) v.erase(k);
  };
  if (nombre.ends_with(".jsonl")) {
    std::string r;
    std::size_t desde = 0;
    while (desde < texto.size()) {
      std::size_t fin = texto.find('\n', desde);
      if (fin == std::string::npos) fin = texto.size();
      Json v = comun::loads(texto.substr(desde, fin - desde));
      quitar(v);
      r += comun::dumps_utf8(v) + "\n";
      desde = fin + 1;
    }
    return r;
  }
  if (!nombre.ends_with(".json")) return texto;
  Json v = comun::loads(texto);
  quitar(v);
  if (v.is_array())
    for (Json& e : v) quitar(e);
  return comun::dumps_utf8(v);
}

// The files of two runs: the same names, and the same bytes but for the times.
void iguales(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b,
             double cpu) {
  std::vector<std::string> na, nb;
  for (const auto& [n, t] : a) na.push_back(n);
  for (const auto& [n, t] : b) nb.push_back(n);
  ASSERT_EQ(na, nb) << cpu;
  for (const auto& [n, t] : a) EXPECT_TRUE(t == b.at(n)) << n << " differs with cpu_generador " << cpu;
}

// Every file of the bank folder after one run of the task at share `cpu` on a
// fresh data folder holding `banco` (none: no bank file): name -> bytes, the
// state file without its times.
std::map<std::string, std::string> correr(double cpu, const Json& banco) {
  pruebas::DatosTemporales datos;
  pruebas::mercado_en_datos("accion", "TST", 4000);
  rutas::guardar_ajustes({{"cpu_generador", cpu}});
  fs::create_directories(rutas::BANCO());
  escribir(rutas::BANCO() / "config.json", CONFIG);
  if (!banco.is_null()) escribir(rutas::BANCO() / "banco.json", banco);
  const pruebas::Ejecucion e = pruebas::ejecutar({pruebas::exe_trivela().string(), "--tarea", "generador"});
  EXPECT_EQ(e.codigo, 0) << e.salida;
  std::map<std::string, std::string> archivos;
  for (const fs::directory_entry& f : fs::directory_iterator(rutas::BANCO())) {
    const std::string nombre = f.path().filename().string();
    archivos[nombre] = sin_horas(nombre, pruebas::leer(f.path()));
  }
  EXPECT_EQ(comun::loads(archivos["estado.json"])["generacion"], 4);
  return archivos;
}

// 400 examined, unapproved strategies made from the entries of `hallado`, each
// with its own id and key and a score any newcomer beats.
Json banco_lleno(const Json& hallado) {
  Json banco = Json::array();
  for (int i = 0; i < 400; ++i) {
    Json e = hallado[static_cast<std::size_t>(i) % hallado.size()];
    char id[16];
    std::snprintf(id, sizeof id, "G%05d", i + 1);
    e["id"] = id;
    e["clave"] = e["clave"].get<std::string>() + "|" + std::to_string(i);
    e["nota"] = -5.0 + 0.001 * i;
    e["examen"] = {{"aprobado", false}, {"hora", "17/12/2026 10:00"}};
    banco.push_back(std::move(e));
  }
  return banco;
}

TEST(GeneradorHilos, LosMismosArchivosConUnoDosCuatroYOchoTrabajadores) {
  const std::map<std::string, std::string> uno = correr(1, Json());
  const Json hallado = comun::loads(uno.at("banco.json"));
  ASSERT_TRUE(hallado.is_array() && !hallado.empty()) << "the fixture market trends up: some strategies gain";
  for (double cpu : {2.0, 4.0, 8.0}) iguales(correr(cpu, Json()), uno, cpu);

  const Json lleno = banco_lleno(hallado);
  const std::map<std::string, std::string> base = correr(1, lleno);
  ASSERT_TRUE(base.count("archivo_suspendidas.jsonl"));
  EXPECT_FALSE(base.at("archivo_suspendidas.jsonl").empty());
  for (double cpu : {2.0, 4.0, 8.0}) iguales(correr(cpu, lleno), base, cpu);
}

}  // namespace
