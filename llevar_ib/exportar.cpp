// A bank strategy as Python robots for Interactive Brokers: the header with
// the rules and the instructions, the blocks ESTRATEGIA, CONTRATO and AJUSTES
// as Python literals, and the robot files of the resource folder "robots".
#include <algorithm>
#include <cmath>
#include <vector>

#include "generador/generador.hpp"
#include "llevar_ib/llevar_ib.hpp"
#include "llevar_metatrader/llevar_metatrader.hpp"
#include "rutas/rutas.hpp"

namespace llevar_ib {

namespace {

namespace comunes = llevar_metatrader::comunes;
using comunes::campo;

comunes::Carpeta aqui("robots");

const std::string& texto(const Json& v, const char* que) {
  if (!v.is_string()) throw comun::TypeError(std::string(que) + " debe ser un texto, no " + comun::py_str(v));
  return v.get_ref<const std::string&>();
}

// ValueError for a number that has no Python literal (NaN, infinities).
void comprobar_finitos(const Json& v) {
  if (v.is_number_float() && !std::isfinite(v.get<double>()))
    throw comun::ValueError("el valor " + comun::py_str(v) + " no se puede escribir en el robot");
  if (v.is_structured())
    for (const auto& e : v) comprobar_finitos(e);
}

// A block: its name, " = " and the Python literal of its map.
std::string bloque(const char* nombre, const Json& valor) {
  comprobar_finitos(valor);
  return std::string(nombre) + " = " + comun::py_str(valor);
}

// Text inside the header's docstring: a backslash or three double quotes in a
// rule would change or end the docstring.
std::string en_docstring(const std::string& s) {
  std::string out;
  for (size_t k = 0; k < s.size(); ++k) {
    if (s[k] == '\\') {
      out += "\\\\";
    } else if (s.compare(k, 3, "\"\"\"") == 0) {
      out += "\\\"\\\"\\\"";
      k += 2;
    } else {
      out += s[k];
    }
  }
  return out;
}

double riesgo_pct(const Json& x) {
  auto it = x.find("riesgo_pct");
  if (it == x.end() || it->is_null()) return 1.0;
  return it->is_string() ? comun::py_float(it->get<std::string>()) : comun::a_double(*it);
}

size_t posicion(const std::optional<Json>& cartera, const std::string& mercado) {
  if (!cartera) return 0;
  auto it = std::find(cartera->begin(), cartera->end(), Json(mercado));
  if (it == cartera->end()) throw comun::ValueError("el mercado «" + mercado + "» no está en la cartera");
  return static_cast<size_t>(it - cartera->begin());
}

Json estrategia(const Json& x, const std::string& mk, double fraccion, const PlanVelas& plan, int64_t base) {
  auto tam = x.find("tamano");
  return Json{
      {"id", campo(x, "id")},
      {"mercado", mk},
      {"clase", campo(x, "clase")},
      {"tf", campo(x, "tf")},
      {"lado", campo(x, "lado")},
      {"gen", campo(x, "gen")},
      {"tamano", tam == x.end() ? Json("capital") : *tam},
      {"riesgo_pct", riesgo_pct(x)},
      {"apalancamiento", generador::apalancamiento(campo(x, "clase"), campo(x, "mercado"))},
      {"fraccion", fraccion},
      {"velas", plan.velas},
      {"barra_ib", plan.barra_ib},
      {"solo_sesion_regular", plan.solo_sesion_regular},
      {"bolsa", plan.bolsa},
      {"historia_base", base},
  };
}

Json ajustes(const Json& x, int id_cliente) {
  return Json{
      {"puerto", 7497},
      {"cliente", id_cliente},
      {"cuenta", ""},
      {"permitir_cuenta_real", false},
      {"modo_tamano", x.value("tamano", Json()) == "riesgo" ? "riesgo" : "capital"},
      {"riesgo_pct", riesgo_pct(x)},
      {"cantidad_fija", 1},
  };
}

struct Cabecera {
  std::string id, mk, tf, nombre;
  double lado;
  const Json& reglas;
  const std::optional<Json>& cartera;
};

std::string cabecera(const Cabecera& c) {
  std::vector<std::string> l{
      "\"\"\"Trivela " + std::string(rutas::VERSION) + " · robot de Interactive Brokers · " + c.id + " · " + c.mk +
          " · velas de " + c.tf + " · " + (c.lado > 0 ? "compras" : "ventas"),
      "Generado el " + comunes::fecha() + ".",
      "",
      "Entrada: " + en_docstring(texto(campo(c.reglas, "entrada"), "la regla de entrada")),
  };
  for (const auto& s : campo(c.reglas, "filtros")) l.push_back("  y si " + en_docstring(texto(s, "la regla de un filtro")));
  l.push_back("Salida: " + en_docstring(texto(campo(c.reglas, "salida"), "la regla de salida")));
  if (c.cartera)
    l.push_back("Cartera: la misma regla en " + comunes::lista_cartera(*c.cartera) + "; este robot es el de " + c.mk +
                " y usa 1/" + std::to_string(c.cartera->size()) + " del capital.");
  l.insert(l.end(), {
      "",
      "CÓMO USARLO",
      "1. Instala Python 3.10 o superior y, en una terminal:  pip install ib_async TA-Lib pandas numpy",
      "2. Abre TWS o IB Gateway con la cuenta DEMO y activa la API (Configuración → API → «Habilitar clientes "
      "ActiveX y socket»; quita «Solo lectura»).",
      "3. Revisa CONTRATO y AJUSTES aquí abajo (mercado de IB, puerto, tamaño) y ejecuta:  python3 " + c.nombre,
      "   Para verlo operar sobre un histórico sin conectar con nada:  python3 este_archivo.py --comprobar velas.csv",
      "4. Déjalo abierto: decide al cierre de cada vela. El stop y el objetivo quedan como órdenes en IB aunque lo "
      "cierres.",
      "El robot debe ser lo único que opere este mercado en la cuenta. Por seguridad, se niega a operar en una cuenta "
      "real salvo que cambies permitir_cuenta_real.",
      "",
      "Solo para estudio y cuentas de demostración. Ningún resultado pasado asegura los futuros. Operar implica "
      "riesgo de pérdida.",
      "\"\"\"",
  });
  std::string out;
  for (size_t k = 0; k < l.size(); ++k) out += (k ? "\n" : "") + l[k];
  return out;
}

// The contract note and, for an ETF, the note on European retail clients.
std::string nota_contrato(const Json& clase) {
  std::string s = "# el contrato de IB que opera el robot (cámbialo si operas otro: un futuro, un CFD, otra bolsa…)";
  if (clase == "etf")
    s += "\n# OJO: si eres cliente minorista europeo, IB no te deja comprar ETF de EE. UU. (normativa PRIIPs): usa su "
         "equivalente UCITS\n# (por ejemplo, SPY → CSPX en LSEETF, QQQ → CNDX). Las señales se calculan con las velas "
         "de ese contrato.";
  return s;
}

}  // namespace

const fs::path& AQUI() { return aqui.ruta(); }
void apuntar_aqui(const fs::path& carpeta) { aqui.apuntar(carpeta); }

fs::path EXPORTADAS() { return rutas::USUARIO() / "exportadas" / "ib"; }

Json _uno(const Json& x, double fraccion, const std::string& sufijo, const std::optional<Json>& cartera,
          std::string_view fin_linea) {
  const Json& g = campo(x, "gen");
  const std::string& id = texto(campo(x, "id"), "el id");
  const double lado = comun::a_double(campo(x, "lado"));
  const Json reglas = comunes::reglas(g, lado);
  const PlanVelas plan = _velas(x);
  const std::string& tf = texto(campo(x, "tf"), "la temporalidad");
  const Json& clase = campo(x, "clase");
  const int64_t base = historia_base(generador::historia_necesaria(g, tf, clase), tf, plan);
  const std::string& mercado = texto(campo(x, "mercado"), "el mercado");
  const std::string mk = comunes::sin_y(mercado);
  const Json est = estrategia(x, mk, fraccion, plan, base);
  const Json aj = ajustes(x, cliente(id, posicion(cartera, mercado)));
  const std::string nombre = "Trivela_" + id + sufijo + ".py";
  const std::string cab = cabecera({id, mk, tf, nombre, lado, reglas, cartera});
  const std::string clase_texto = clase.is_string() ? clase.get<std::string>() : comun::py_str(clase);
  const Json con = contrato(clase_texto, mercado);
  std::string codigo = cab + "\n\n" + bloque("ESTRATEGIA", est) + "\n\n" + nota_contrato(clase) + "\n" +
                       bloque("CONTRATO", con) + "\n\n" +
                       "# puerto: 7497 TWS demo · 7496 TWS real · 4002 Gateway demo · 4001 Gateway real\n" +
                       "# modo_tamano: «riesgo» (riesgo_pct % del capital hasta el stop) · «capital» (todo el capital) "
                       "· «fijo» (cantidad_fija)\n" +
                       bloque("AJUSTES", aj) + "\n\n";
  codigo += comunes::leer_texto(AQUI() / "nucleo.py");
  codigo += "\n\n";
  codigo += comunes::leer_texto(AQUI() / "robot_ib.py");
  const fs::path ruta = comunes::escribir(EXPORTADAS(), nombre, codigo, false, fin_linea);
  return comunes::respuesta(ruta, nombre, codigo,
                            "Robot de Interactive Brokers creado: " + nombre +
                                ". Instala «pip install ib_async TA-Lib pandas numpy», abre TWS en demo con la API "
                                "activada y ejecútalo con Python.");
}

Json exportar(const Json& x, std::string_view fin_linea) {
  const auto [ok, motivo] = exportable(x);
  const Json& id = campo(x, "id");
  if (!ok) return comunes::rechazo(id, "Interactive Brokers", motivo);
  const auto a = comunes::archivos(
      x, [](const std::string& m) { return "_" + comunes::sin_y(m); },
      [](const std::string& id, const std::string& sufijo) { return "Trivela_" + id + sufijo + ".py"; });
  if (!a.motivo.empty()) return comunes::rechazo(id, "Interactive Brokers", a.motivo);
  const size_t n = a.mercados.size();
  Json r = comunes::por_mercado(
      x, a.mercados, a.sufijos,
      [fin_linea](const Json& uno, double fraccion, const std::string& sufijo, const std::optional<Json>& cartera) {
        return _uno(uno, fraccion, sufijo, cartera, fin_linea);
      });
  if (n >= 2)
    r["texto"] = "Cartera exportada: " + std::to_string(n) + " robots (" + comunes::nombres_archivos(r) +
                 "). Arranca uno por mercado: cada uno usa 1/" + std::to_string(n) + " del capital.";
  return r;
}

}  // namespace llevar_ib
