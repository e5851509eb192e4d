// The hand-made strategy editor: its test run on the election and blind
// stretches of one market, and the save of a tested strategy into the bank
// with an id that no bank entry, archived strategy or results record has used.

#include "generador/busqueda/editor.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "generador/banco/banco.hpp"
#include "generador/banco/archivo.hpp"
#include "generador/evaluacion/cache_labs.hpp"
#include "generador/banco/curvas.hpp"
#include "generador/banco/admision.hpp"
#include "generador/banco/archivar.hpp"
#include "generador/banco/vaciar.hpp"
#include "generador/banco/migrar.hpp"
#include "generador/banco/leer.hpp"
#include "generador/banco/escribir.hpp"
#include "generador/genoma/catalogo.hpp"
#include "generador/genoma/configuracion.hpp"
#include "generador/genoma/genoma_tipo.hpp"
#include "generador/genoma/validar.hpp"
#include "generador/busqueda/comparar.hpp"
#include "generador/evaluacion/estrategia.hpp"
#include "generador/evaluacion/dias_ny.hpp"
#include "generador/evaluacion/ejecucion.hpp"
#include "generador/evaluacion/labgen.hpp"
#include "generador/evaluacion/medidas.hpp"
#include "generador/evaluacion/curva.hpp"
#include "generador/evaluacion/nota.hpp"
#include "generador/evaluacion/filtros_usuario.hpp"
#include "generador/genoma/mutacion.hpp"
#include "generador/genoma/reglas.hpp"

namespace generador {

namespace {

// Ids stay far below the largest integer, so the next number always exists.
constexpr int64_t NUMERO_MAX = 999999999999999999;  // 18 digits

const Json& requerida(const Json& cfg, const char* k) {
  if (!cfg.is_object()) throw comun::TypeError("the editor configuration must be a map");
  return comun::campo(cfg, k);
}

Json rechazo(const std::string& texto) { return Json::object({{"ok", false}, {"texto", texto}}); }

std::string como_texto(const Json& v) { return v.is_string() ? v.get<std::string>() : comun::py_str(v); }

// A strict read of a file that must hold a map (a missing file is an empty map).
Json leer_mapa(const fs::path& ruta) {
  Json v = leer_estricto(ruta, Json::object());
  if (!v.is_object()) throw comun::ValueError("'" + ruta.string() + "' does not hold a map");
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------
// Ids.

std::optional<int64_t> numero_id(std::string_view id) {
  if (id.size() < 2) return std::nullopt;
  std::string_view cola = id.substr(1);
  int64_t n = 0;
  for (char c : cola) {
    if (c < '0' || c > '9') return std::nullopt;
    if (n > (NUMERO_MAX - (c - '0')) / 10) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::string formato_id(int64_t numero) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "G%05lld", static_cast<long long>(numero));
  return buf;
}

int64_t siguiente_numero_editor(const Json& banco, const std::set<std::string>& archivadas, const Json& resultados,
                                const Json& estado) {
  int64_t mayor = 0;
  for (const Json& e : banco) {
    auto it = e.find("id");
    if (it == e.end()) throw comun::KeyError("id");
    const Json& id = *it;
    if (!id.is_string()) throw comun::TypeError("a bank id is not a text: " + comun::py_str(id));
    std::optional<int64_t> n = numero_id(id.get_ref<const std::string&>());
    if (!n) throw comun::ValueError("a bank id has no number: " + comun::py_str(id));
    mayor = std::max(mayor, *n);
  }
  for (const std::string& id : archivadas)
    if (std::optional<int64_t> n = numero_id(id)) mayor = std::max(mayor, *n);
  if (resultados.is_object())
    for (const auto& [clave, _] : resultados.items())
      if (std::optional<int64_t> n = numero_id(clave)) mayor = std::max(mayor, *n);
  if (auto s = estado.find("siguiente"); s != estado.end()) mayor = std::max(mayor, comun::py_int(*s));
  if (mayor >= NUMERO_MAX) throw comun::ValueError("no strategy number is left after " + std::to_string(mayor));
  return mayor + 1;
}

// ---------------------------------------------------------------------------
// Test run.

std::optional<RecorridoEditor> recorrer_editor(motor::Lab& lab, const Json& registro, const EnR& en_r) {
  const Json c = dic(config_de(registro), comun::campo(registro, "gen"));
  const std::vector<motor::Clave> mb = lab.miembros(c);
  if (mb.empty()) return std::nullopt;  // the cut times need at least one market

  const motor::Tiempos t = lab.tiempos(c, mb);
  std::vector<motor::Operacion> ops = lab.correr(c, mb, t[0], t[1]);
  const std::vector<motor::Operacion> ciegas = lab.correr(c, mb, t[1], t[2]);
  const auto M = static_cast<std::int64_t>(std::min<std::size_t>(mb.size(), motor::PLAZAS));
  auto en_r_de = [&](const std::vector<motor::Operacion>& l) {
    std::vector<double> r;
    r.reserve(l.size());
    for (const motor::Operacion& o : l) r.push_back(en_r(c, o, M));
    return r;
  };
  const std::vector<double> r_eleccion = en_r_de(ops), r_ciegas = en_r_de(ciegas);

  RecorridoEditor r;
  r.eleccion = estadisticas(ops, t[0], t[1], std::span<const double>(r_eleccion));
  r.ciegas = estadisticas(ciegas, t[1], t[2], std::span<const double>(r_ciegas));
  ops.insert(ops.end(), ciegas.begin(), ciegas.end());
  r.curva = curva(ops);
  r.inicio = t[0];
  r.corte = t[1];
  r.reserva = t[2];
  return r;
}

std::optional<RecorridoEditor> correr_editor(const Json& registro) {
  const Json& clase = requerida(registro, "clase");
  if (!clase.is_string()) throw comun::TypeError("the market class must be a text");
  std::lock_guard<std::mutex> cerrojo(CERROJO());
  std::shared_ptr<LabGen> lab = lab_de(clase.get<std::string>());
  return recorrer_editor(*lab, registro, [&lab](const Json& c, const motor::Operacion& o, std::int64_t M) {
    return lab->r_mult(c, o, M);
  });
}

std::optional<std::string> revisar_cfg(const Json& cfg) {
  if (!cfg.is_object()) throw comun::TypeError("the editor configuration must be a map");
  auto valor = [&](const char* k) -> const Json* {
    auto it = cfg.find(k);
    return it == cfg.end() ? nullptr : &*it;
  };
  if (const Json* v = valor("clase")) {
    bool conocida = false;
    if (v->is_string())
      for (std::string_view c : motor::CLASES) conocida = conocida || c == v->get_ref<const std::string&>();
    if (!conocida) return "Elige una clase de mercado.";
  }
  if (const Json* v = valor("sim"); v && (!v->is_string() || v->get_ref<const std::string&>().empty()))
    return "Elige un mercado.";
  if (const Json* v = valor("tf"); v && !(v->is_string() && temporalidad(v->get_ref<const std::string&>())))
    return "Elige una temporalidad.";
  if (const Json* v = valor("lado"); v && !(v->is_number_integer() && (*v == 1 || *v == -1)))
    return "El lado tiene que ser 1 (compras) o -1 (ventas).";
  if (const Json* v = valor("tamano"); v && !(*v == "riesgo" || *v == "capital"))
    return "El tamaño tiene que ser «riesgo» o «capital».";
  if (const Json* v = valor("riesgo_pct")) {
    const double r = comun::es_numero(*v) ? comun::a_double(*v) : NAN;
    if (!(r > 0 && r <= 100)) return "El riesgo por operación va de más de 0 a 100 %.";
  }
  return std::nullopt;
}

namespace {

// What the test run and the save read of an editor configuration that
// revisar_cfg has let through, so each value is already of its kind.
struct Ajustes {
  std::string clase, sim, tf;
  int lado = 1;
  Tamano tamano;

  // The side alone (the rules need nothing else): KeyError('lado').
  static int lado_de(const Json& cfg) { return requerida(cfg, "lado").get<int>(); }
  // KeyError for a missing "lado", "clase", "sim" or "tf", in that order.
  static Ajustes leer(const Json& cfg) {
    Ajustes d;
    d.lado = lado_de(cfg);
    d.clase = requerida(cfg, "clase").get<std::string>();
    d.sim = requerida(cfg, "sim").get<std::string>();
    d.tf = requerida(cfg, "tf").get<std::string>();
    d.tamano = Tamano::leer(cfg);
    return d;
  }

  // The record the lab run takes: clase, mercado, tf, lado, gen, tamano,
  // riesgo_pct, cartera.
  Json registro(const Json& gen) const {
    Json r = Json::object();
    r["clase"] = clase;
    r["mercado"] = sim;
    r["tf"] = tf;
    r["lado"] = lado;
    r["gen"] = gen;
    r["tamano"] = tamano.modo;
    r["riesgo_pct"] = tamano.riesgo_pct;
    r["cartera"] = nullptr;
    return r;
  }
};

std::string clave_de(const std::string& sim, const std::string& tf, const std::string& lado, const Json& gen) {
  return sim + "|" + tf + "|" + lado + "|" + clave(gen);
}

// A tested strategy: the reply, and for a valid one what the save writes.
struct Probada {
  Json respuesta;
  std::optional<Genoma> gen;
  Ajustes ajustes;
};

Probada probar(const Json& cfg, const Json& x, bool solo_reglas, const CorrerEditor& correr) {
  Probada p;
  GenomaComprobado v = Genoma::revisar(x, cfg);
  if (!v.gen) {
    p.respuesta = rechazo(v.texto);
    return p;
  }
  if (std::optional<std::string> mal = revisar_cfg(cfg)) {
    p.respuesta = rechazo(*mal);
    return p;
  }
  const Json gen = v.gen->json();
  Json& r = p.respuesta;
  r = Json::object();
  r["ok"] = true;
  r["reglas"] = reglas(gen, Ajustes::lado_de(cfg));
  r["gen"] = gen;
  if (solo_reglas) return p;

  const Ajustes d = Ajustes::leer(cfg);
  std::optional<RecorridoEditor> rec = correr(d.registro(gen));
  if (!rec) {
    r = rechazo(d.sim + " no tiene datos en " + d.tf + ".");
    return p;
  }
  r["eleccion"] = rec->eleccion;
  r["ciegas"] = rec->ciegas;
  r["curva"] = rec->curva;
  r["corte"] = motor::fecha_utc(rec->corte);
  r["nota"] = comun::py_round(nota(rec->eleccion, sobre_config_inicial(cfg)), 3);
  r["desde"] = motor::fecha_utc(rec->inicio);
  r["hasta"] = motor::fecha_utc(rec->reserva);
  p.gen = std::move(v.gen);
  p.ajustes = d;
  return p;
}

}  // namespace

Json probar_editor(const Json& cfg, const Json& x, bool solo_reglas, const CorrerEditor& correr) {
  return probar(cfg, x, solo_reglas, correr).respuesta;
}

// ---------------------------------------------------------------------------
// Save.

std::string clave_editor(const Json& cfg, const Json& gen) {
  return clave_de(como_texto(requerida(cfg, "sim")), como_texto(requerida(cfg, "tf")),
                  comun::py_str(requerida(cfg, "lado")), gen);
}

Guardado guardar_editor(const Json& cfg, const Json& x, const CorrerEditor& correr) {
  Probada prueba = probar(cfg, x, false, correr);
  if (!prueba.gen) return {false, prueba.respuesta["texto"].get<std::string>(), std::nullopt};
  const Ajustes& d = prueba.ajustes;
  const Json gen = prueba.gen->json();
  const std::string clave_nueva = clave_de(d.sim, d.tf, std::to_string(d.lado), gen);
  const Senal* s = senal(prueba.gen->fam);
  if (!s) throw comun::KeyError(prueba.gen->fam);
  const Json& r = prueba.respuesta;

  std::lock_guard<std::mutex> hilo(CERROJO_R);
  bool repetida = false;
  int64_t numero = 0;
  Json estado;
  std::string id;
  modificar_banco([&](Json& banco) {
    Archivadas arch = archivadas();
    repetida = arch.claves.contains(clave_nueva) ||
               std::any_of(banco.begin(), banco.end(), [&](const Json& e) {
                 auto c = e.find("clave");
                 return c != e.end() && *c == clave_nueva;
               });
    if (repetida) return false;
    estado = leer_mapa(ESTADO());
    numero = siguiente_numero_editor(banco, arch.ids, leer_mapa(RESULTADOS()), estado);
    id = formato_id(numero);

    Json e = Json::object();
    e["id"] = id;
    e["clave"] = clave_nueva;
    e["cartera"] = nullptr;
    e["hora"] = comun::hora_local("%d/%m/%Y %H:%M");
    e["mercado"] = d.sim;
    e["clase"] = d.clase;
    e["tf"] = d.tf;
    e["lado"] = d.lado;
    e["gen"] = gen;
    e["tamano"] = d.tamano.modo;
    e["riesgo_pct"] = d.tamano.riesgo_pct;
    e["grupo"] = s->grupo;
    e["reglas"] = r.at("reglas");
    e["eleccion"] = r.at("eleccion");
    e["ciegas"] = r.at("ciegas");
    e["nota"] = r.at("nota");
    auto ranking = cfg.find("ranking");
    e["ranking"] = ranking != cfg.end() && comun::py_truthy(*ranking) ? *ranking : Json("nota");
    e["generacion"] = 0;
    e["origen"] = "editor";
    e["curva"] = r.at("curva");
    e["corte"] = r.at("corte");
    e["examen"] = nullptr;
    e["reserva"] = nullptr;
    banco.push_back(std::move(e));
    return true;
  });
  if (repetida) return {false, "Esa estrategia ya está en el banco o en el archivo.", std::nullopt};
  estado["siguiente"] = numero + 1;
  escribir(ESTADO(), estado);
  return {true, id + " guardada en el banco. Si gana a ciegas, el examinador la examinará solo.", id};
}

}  // namespace generador
