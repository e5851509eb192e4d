// The download of picked contracts into market candle files, with the status
// file the interface polls and the data-source records of the files written.
#include <algorithm>
#include <optional>

#include "ib/ib.hpp"
#include "rutas/rutas.hpp"
#include "tareas/tareas.hpp"

namespace ib {

namespace fs = std::filesystem;

namespace {

constexpr const char* FORMATO_HORA = "%d/%m/%Y %H:%M";
constexpr const char* SIN_DATOS = ": IB no ha dado datos (¿hace falta suscripción de datos para este mercado?)";

fs::path ruta_fuentes() { return rutas::USUARIO() / "fuentes_datos.json"; }

const Json* valor(const Json& m, const char* clave) {
  if (!m.is_object()) return nullptr;
  auto it = m.find(clave);
  return it == m.end() ? nullptr : &*it;
}

// Falsy values (missing, null, 0, "", []) give the default, as `x or defecto`.
bool presente(const Json* v) { return v && comun::py_truthy(*v); }

std::vector<std::string> velas_de(const Json& orden) {
  const Json* v = valor(orden, "velas");
  if (!presente(v)) return {"1h", "1d"};
  std::vector<std::string> r;
  if (v->is_array())
    for (const Json& x : *v)
      if (x == "1h" || x == "1d") r.push_back(x.get<std::string>());
  return r;
}

double anos_de(const Json& orden) {
  const Json* v = valor(orden, "anos");
  double a = 10;
  if (presente(v)) a = v->is_string() ? comun::py_float(v->get<std::string>()) : comun::a_double(*v);
  return std::clamp(a, 0.5, 20.0);
}

// The symbol as it goes into file names and texts: upper-case ASCII letters,
// digits, "." and "-", at most 20 characters.
std::string simbolo_limpio(const Json& item) {
  const Json* v = valor(item, "simbolo");
  std::string s = presente(v) ? comun::py_str(*v) : "", r;
  for (char ch : s) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' || ch == '-') r += ch;
  }
  return r.substr(0, 20);
}

std::string clase_item(const Json& item) {
  const Json* v = valor(item, "clase");
  if (v && v->is_string())
    for (const auto& [tipo, clase] : CLASE)
      if (*v == clase) return clase;
  return "accion";
}

// The data-source map of this download: the file read at the start, and the
// entries this download sets, which are the only ones it writes back.
struct Fuentes {
  Json leidas = Json::object();
  Json nuevas = Json::object();

  bool es_ib(const std::string& nombre) const {
    for (const Json* m : {&nuevas, &leidas}) {
      const Json* e = valor(*m, nombre.c_str());
      if (e) {
        const Json* f = valor(*e, "fuente");
        return f && *f == "ib";
      }
    }
    return false;
  }

  // Re-reads the file under its lock and writes it with this download's
  // entries set, so entries other writers added meanwhile stay.
  void guardar() const {
    tareas::candado cerrojo(ruta_fuentes());
    Json mapa = comun::leer_json_estricto(ruta_fuentes(), Json::object());
    if (!mapa.is_object()) throw comun::ValueError("fuentes_datos.json no es un objeto JSON");
    for (const auto& [nombre, entrada] : nuevas.items()) mapa[nombre] = entrada;
    comun::OpcionesJson op;
    op.ensure_ascii = false;
    op.indent = 1;
    comun::escribir_atomico(ruta_fuentes(), comun::dumps(mapa, op));
  }
};

// The status record and its writer.
struct Estado {
  descargar::EstadoDescarga e;
  void aviso(const std::string& texto) {
    e.actual = texto;
    descargar::escribir_estado(e);
  }
  void error(const std::string& texto) { e.errores.push_back(comun::cortar(texto, 200)); }
  void terminar() {
    e.en_marcha = false;
    e.fin = comun::hora_local(FORMATO_HORA);
    aviso("");
  }
};

// The candle file's name without ".csv": clase_[Y-]SIM, or clase_[Y-]SIM17-IB
// when a file of that name exists and is not an Interactive Brokers file.
std::string nombre_archivo(const std::string& clase, const std::string& sim, const std::string& velas,
                           const Fuentes& fuentes) {
  const std::string nombre = descargar::raiz_archivo_velas(clase, sim, velas);
  if (!fs::exists(rutas::MERCADOS() / (nombre + ".csv")) || fuentes.es_ib(nombre)) return nombre;
  return descargar::raiz_archivo_velas(clase, sim.substr(0, 17) + "-IB", velas);
}

void descargar_velas(Cliente& cliente, const Contrato& contrato, const Json& item, const std::string& sim,
                     const std::string& velas, double anos, Estado& estado, Fuentes& fuentes, const Opciones& op) {
  const std::string clase = clase_item(item);
  const Json* tipo = valor(item, "tipo");
  estado.aviso(sim + " " + velas + " · pidiendo a IB…");
  descargar::Filas filas;
  try {
    filas = _historia(cliente, contrato, tipo && tipo->is_string() ? tipo->get<std::string>() : "", velas, anos,
                      [&](const std::string& t) { estado.aviso(sim + " " + velas + " · " + t); }, op);
  } catch (const std::exception& e) {
    estado.error(sim + " " + velas + ": " + motivo(e));
  }
  if (filas.size() < 50) {
    const auto& errores = estado.e.errores;
    if (std::none_of(errores.begin(), errores.end(),
                     [&](const std::string& t) { return t.find(sim) != std::string::npos; }))
      estado.error(sim + " " + velas + SIN_DATOS);
    ++estado.e.hechos;
    return;
  }
  const std::string nombre = nombre_archivo(clase, sim, velas, fuentes);
  descargar::guardar(rutas::MERCADOS() / (nombre + ".csv"), filas);
  const Json* con_id = valor(item, "conId");
  fuentes.nuevas[nombre] = {{"fuente", "ib"}, {"conId", con_id ? *con_id : Json()}, {"tipo", tipo ? *tipo : Json()}};
  ++estado.e.hechos;
  estado.aviso("");
}

void descargar_items(Cliente& cliente, const Json& items, const std::vector<std::string>& velas, double anos,
                     Estado& estado, Fuentes& fuentes, const Opciones& op) {
  for (const Json& item : items) {
    const std::string sim = simbolo_limpio(item);
    std::optional<Contrato> contrato;
    try {
      contrato = _contrato(cliente, item);
    } catch (const std::exception& e) {
      estado.error(sim + ": " + e.what());
      estado.e.hechos += static_cast<int64_t>(velas.size());
      continue;
    }
    for (const std::string& v : velas) descargar_velas(cliente, *contrato, item, sim, v, anos, estado, fuentes, op);
  }
}

}  // namespace

void descargar(const Json& orden, const Opciones& op) {
  const Json* v_items = valor(orden, "items");
  const Json items = presente(v_items) && v_items->is_array() ? *v_items : Json::array();
  const std::vector<std::string> velas = velas_de(orden);
  const double anos = anos_de(orden);

  Estado estado;
  estado.e.total = static_cast<int64_t>(items.size() * velas.size());
  estado.e.inicio = comun::hora_local(FORMATO_HORA);
  estado.aviso("conectando con Interactive Brokers…");

  Fuentes fuentes;
  try {
    fuentes.leidas = comun::leer_json_estricto(ruta_fuentes(), Json::object());
    if (!fuentes.leidas.is_object()) throw comun::ValueError("no es un objeto JSON");
  } catch (const std::exception& e) {
    estado.error(std::string("fuentes_datos.json: ") + comun::texto_error(e));
    estado.terminar();
    return;
  }

  std::optional<Conexion> conexion;
  try {
    const Json* puerto = valor(orden, "puerto");
    conexion.emplace(conectar(puerto ? puerto_de(*puerto) : 0, op));
  } catch (const std::exception& e) {
    estado.error(e.what());
    estado.terminar();
    return;
  }

  // Also after a failure: the status must end and the files stored so far
  // keep their entries.
  auto cerrar = [&] {
    conexion->cliente.desconectar();
    try {
      fuentes.guardar();
    } catch (const std::exception& e) {
      estado.error(std::string("fuentes_datos.json: ") + comun::texto_error(e));
    }
    estado.terminar();
  };
  try {
    descargar_items(conexion->cliente, items, velas, anos, estado, fuentes, op);
  } catch (...) {
    try {
      cerrar();
    } catch (const std::exception&) {
      // the first failure is the one the task ends with
    }
    throw;
  }
  cerrar();
}

}  // namespace ib
