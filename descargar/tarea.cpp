// The download task: runs the downloader of every market id, one after the
// other, and keeps the status file the interface polls.
#include <algorithm>
#include <cmath>
#include <iostream>

#include "descargar/interno.hpp"
#include "rutas/rutas.hpp"
#include "tareas/tareas.hpp"

namespace descargar {

namespace {

constexpr const char* FORMATO_HORA = "%d/%m/%Y %H:%M";

std::vector<std::string> partir(const std::string& texto, char sep) {
  std::vector<std::string> partes;
  size_t desde = 0;
  for (;;) {
    const size_t hasta = texto.find(sep, desde);
    partes.push_back(texto.substr(desde, hasta == std::string::npos ? std::string::npos : hasta - desde));
    if (hasta == std::string::npos) return partes;
    desde = hasta + 1;
  }
}

// The years argument; nullopt (with the reason in the task log) when unusable.
std::optional<double> leer_anos(const std::vector<std::string>& args) {
  if (args.size() < 2) return 2.0;
  std::string por_que;
  try {
    const double a = comun::py_float(args[1]);
    if (std::isfinite(a) && a >= 0 && a <= 100) return a;
  } catch (const std::exception& e) {
    por_que = " (" + comun::texto_error(e) + ")";
  }
  std::cout << "los años de datos deben ser un número de 0 a 100, no '" << args[1] << "'" << por_que << std::endl;
  return std::nullopt;
}

// The error line of one id, or nullopt when it went well.
std::optional<std::string> descargar_id(const std::string& id, double anos, const Descargadores& d,
                                        const Aviso& aviso) {
  try {
    const std::vector<std::string> p = partir(id, ':');
    const std::string &fuente = p.at(0), &clase = p.at(1), &sim = p.at(2), &velas = p.at(3);
    Resultado r;
    if (fuente == "duka" && velas == "1h")
      r = d.duka_horas(sim, clase, aviso);
    else if (fuente == "duka")
      r = d.duka_minutos(sim, clase, anos, aviso);
    else if (fuente == "binance")
      r = d.binance(sim, velas, anos, aviso);
    else
      r = d.yahoo(sim, clase, velas, aviso);
    if (const auto* texto = std::get_if<std::string>(&r)) return sim + " " + velas + ": " + *texto;
    if (!std::get<bool>(r)) return sim + " " + velas + ": la fuente no respondió (se retomará la próxima vez)";
    return std::nullopt;
  } catch (const comun::ErrorPy& e) {
    // An answer of the source that holds no candles: its message says so in words.
    if (e.tipo() == "BadZipFile" || e.tipo() == "LZMAError") {
      const std::vector<std::string> p = partir(id, ':');
      return comun::cortar(p.at(2) + " " + p.at(3) + ": " + e.what(), 300);
    }
    return comun::cortar(id + ": " + comun::texto_error(e), 160);
  } catch (const std::exception& e) {
    return comun::cortar(id + ": " + comun::texto_error(e), 160);
  }
}

}  // namespace

Json EstadoDescarga::json() const {
  Json j = {{"en_marcha", en_marcha}, {"total", total}, {"hechos", hechos}, {"actual", actual},
            {"errores", errores}};
  if (inicio) j["inicio"] = *inicio;
  if (fin) j["fin"] = *fin;
  return j;
}

fs::path ESTADO() { return rutas::USUARIO() / "descarga.json"; }

void escribir_estado(const EstadoDescarga& e) { comun::escribir_atomico(ESTADO(), comun::dumps_utf8(e.json())); }

int tarea(const std::vector<std::string>& args, const Descargadores& descargadores) {
  tareas::prioridad_baja();
  EstadoDescarga estado;
  std::vector<std::string> ids;
  for (const std::string& id : partir(args.empty() ? std::string() : args[0], ',')) {
    if (id.empty()) continue;
    if (id_valido(id)) {
      ids.push_back(id);
    } else {
      estado.errores.push_back(id + ": identificador no válido");
      std::cout << estado.errores.back() << std::endl;
    }
  }
  const std::optional<double> anos = leer_anos(args);
  if (!anos) return 1;
  estado.total = static_cast<int64_t>(ids.size());
  estado.inicio = comun::hora_local(FORMATO_HORA);
  // Dukascopy last: its downloads are the longest.
  std::stable_partition(ids.begin(), ids.end(), [](const std::string& id) { return !id.starts_with("duka:"); });
  const Aviso aviso = [&estado](const std::string& t) {
    estado.actual = t;
    escribir_estado(estado);
  };
  for (const std::string& id : ids) {
    if (auto error = descargar_id(id, *anos, descargadores, aviso)) {
      std::cout << *error << std::endl;
      estado.errores.push_back(std::move(*error));
    }
    ++estado.hechos;
    aviso("");
  }
  estado.en_marcha = false;
  estado.fin = comun::hora_local(FORMATO_HORA);
  estado.actual.clear();
  escribir_estado(estado);
  return 0;
}

int tarea(const std::vector<std::string>& args) { return tarea(args, Descargadores{}); }

}  // namespace descargar
