// The terminals' MQL5 folders on each system, and the script installation.
#include <gtest/gtest.h>

#include <map>

#include "terminal_falso.hpp"
#include "traer_metatrader/traer_metatrader.hpp"

namespace tmt = traer_metatrader;
using terminal_falso::CasaFalsa;
namespace fs = std::filesystem;

namespace {

rutas::LeerEntorno entorno(std::map<std::string, std::string> vars) {
  return [vars](const std::string& n) -> std::optional<std::string> {
    auto it = vars.find(n);
    return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
}

fs::path real(const fs::path& p) { return fs::canonical(p); }

}  // namespace

TEST(Instalaciones, LinuxWinePrefixesSortedOnceEach) {
  CasaFalsa casa;
  const fs::path b = casa.terminal(".wine_b", "Broker B");
  const fs::path a = casa.terminal(".wine", "MetaTrader 5");
  const fs::path m = casa.terminal(".mt5", "MetaTrader 5");
  // Not installations: MQL5 without Scripts, a prefix not named .wine*, a hidden program folder.
  fs::create_directories(casa.ruta() / ".wine" / "drive_c" / "Program Files" / "Otro" / "MQL5" / "Files");
  CasaFalsa::terminal_en(casa.ruta() / "wine" / "drive_c" / "Program Files" / "X");
  casa.terminal(".wine", ".oculto");
  // The same terminal reached through a link.
  fs::create_directory_symlink(a.parent_path(), casa.ruta() / ".wine" / "drive_c" / "Program Files" / "Enlace");

  const auto r = tmt::instalaciones(rutas::Sistema::Linux, entorno({}), casa.ruta());
  std::vector<fs::path> esperado = {real(a), real(b), real(m)};
  std::sort(esperado.begin(), esperado.end(), [](auto& x, auto& y) { return x.native() < y.native(); });
  EXPECT_EQ(r, esperado);
  EXPECT_TRUE(tmt::instalaciones(rutas::Sistema::Linux, entorno({}), casa.ruta() / "nada").empty());
}

TEST(Instalaciones, WindowsDataFoldersAndProgramFiles) {
  CasaFalsa casa;
  const fs::path roaming = CasaFalsa::terminal_en(casa.ruta() / "AppData" / "Roaming" / "MetaQuotes" / "Terminal" / "ABC");
  const fs::path pf = CasaFalsa::terminal_en(casa.ruta() / "PF" / "Broker MT5");
  // Not searched: APPDATA is empty (home's Roaming counts), ProgramFiles(x86) unset.
  CasaFalsa::terminal_en(casa.ruta() / "otra" / "MetaQuotes" / "Terminal" / "DEF");
  const auto r = tmt::instalaciones(rutas::Sistema::Windows,
                                   entorno({{"APPDATA", ""}, {"ProgramFiles", (casa.ruta() / "PF").string()}}),
                                   casa.ruta());
  EXPECT_EQ(r, (std::vector<fs::path>{real(roaming), real(pf)}));

  const auto r2 = tmt::instalaciones(rutas::Sistema::Windows,
                                    entorno({{"APPDATA", (casa.ruta() / "otra").string()},
                                             {"ProgramFiles(x86)", (casa.ruta() / "PF").string()}}),
                                    casa.ruta());
  EXPECT_EQ(r2, (std::vector<fs::path>{real(casa.ruta() / "PF" / "Broker MT5" / "MQL5"),
                                       real(casa.ruta() / "otra" / "MetaQuotes" / "Terminal" / "DEF" / "MQL5")}));
}

TEST(Instalaciones, MacOSApplicationPrefixAndOtherWinePrefixes) {
  CasaFalsa casa;
  const fs::path soporte = casa.ruta() / "Library" / "Application Support";
  const fs::path propio =
      CasaFalsa::terminal_en(soporte / "net.metaquotes.wine.metatrader5" / "drive_c" / "Program Files" / "MetaTrader 5");
  const fs::path otro = CasaFalsa::terminal_en(soporte / "Otra App" / "drive_c" / "Program Files" / "XM MetaTrader 5");
  CasaFalsa::terminal_en(soporte / "Otra App" / "drive_c" / "Program Files" / "Navegador");
  const auto r = tmt::instalaciones(rutas::Sistema::MacOS, entorno({}), casa.ruta());
  EXPECT_EQ(r, (std::vector<fs::path>{real(otro), real(propio)}));
}

TEST(InstalarScript, CopiesKeepsTimeAndListsOnlyTerminalsThatGotIt) {
  CasaFalsa casa;
  const fs::path a = real(casa.terminal(".wine", "A"));
  const fs::path b = real(casa.terminal(".wine", "B"));
  const fs::path c = real(casa.terminal(".wine", "C"));
  fs::remove_all(a / "Files");
  // In B the script's target name is a folder: copying onto it fails even as root.
  fs::create_directories(b / "Scripts" / "Trivela_Exportar.mq5");
  pruebas::CarpetaTemporal fuente;
  pruebas::escribir(fuente.ruta() / "Trivela_Exportar.mq5", "// script\n");
  pruebas::escribir(fuente.ruta() / "Trivela_Exportar.ex5", "binario");
  const auto hora = fs::last_write_time(fuente.ruta() / "Trivela_Exportar.mq5") - std::chrono::hours(30);
  fs::last_write_time(fuente.ruta() / "Trivela_Exportar.mq5", hora);
  const auto insts = tmt::instalaciones(rutas::Sistema::Linux, {}, casa.ruta());

  for (int vez = 0; vez < 2; ++vez) {
    EXPECT_EQ(tmt::instalar_script(fuente.ruta(), insts), (std::vector<fs::path>{a, c})) << vez;
    EXPECT_EQ(pruebas::leer(a / "Scripts" / "Trivela_Exportar.mq5"), "// script\n");
    EXPECT_EQ(pruebas::leer(c / "Scripts" / "Trivela_Exportar.ex5"), "binario");
    EXPECT_EQ(fs::last_write_time(c / "Scripts" / "Trivela_Exportar.mq5"), hora);
    EXPECT_TRUE(fs::is_directory(a / "Files" / "Trivela"));
  }
  // Without script files no terminal is reported as having received the script.
  pruebas::CarpetaTemporal vacia;
  EXPECT_TRUE(tmt::instalar_script(vacia.ruta(), insts).empty());
}

TEST(InstalarScript, ShippedScriptFolderHoldsTheSource) {
  EXPECT_TRUE(fs::is_regular_file(tmt::CARPETA_SCRIPT() / "Trivela_Exportar.mq5")) << tmt::CARPETA_SCRIPT();
  EXPECT_EQ(tmt::CARPETA_SCRIPT().filename(), "mql5");
}
