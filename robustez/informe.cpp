// The robustness report, its verdict and the task.
#include "robustez/informe.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "generador/generador.hpp"
#include "motor/motor.hpp"
#include "robustez/carga.hpp"
#include "robustez/evaluacion.hpp"
#include "robustez/montecarlo.hpp"
#include "robustez/optimizador.hpp"
#include "robustez/precios.hpp"
#include "robustez/spp.hpp"
#include "robustez/walk_forward.hpp"
#include "tareas/tareas.hpp"

namespace robustez {

namespace {

// Value `k` of map `m` as the report writes it; "None" when absent.
std::string val(const Json& m, const char* k) {
  if (!m.is_object()) return "None";
  auto v = m.find(k);
  return v == m.end() ? "None" : comun::py_str(*v);
}

const char* marca(const Json& m) { return m.is_object() && comun::py_truthy(m.value("ok", Json())) ? "✔" : "✘"; }

std::string por_ciento(const Json& m, const char* k) {
  return std::to_string(por_ciento_entero(comun::a_double(m.at(k))));
}

bool presentes(const Json& m) { return m.is_object() && !m.empty(); }

// Anual of the best genome minus that of the unchanged one, kept whole when
// both are whole; null without a best.
Json mejora(const Json& mejor, const Json& original) {
  if (!presentes(mejor)) return nullptr;
  const Json &a = mejor.at("anual"), &b = original.at("anual");
  if (a.is_number_integer() && b.is_number_integer()) return a.get<std::int64_t>() - b.get<std::int64_t>();
  return comun::py_round(comun::a_double(a) - comun::a_double(b), 2);
}

// The mark of a result, or null when it has none.
Json marca_de(const Json& r) { return r.is_object() ? r.value("ok", Json()) : Json(); }

}  // namespace

std::int64_t por_ciento_entero(double v) { return static_cast<std::int64_t>(std::nearbyint(v * 100)); }

Veredicto veredicto(const std::vector<Json>& marcas, bool rapido) {
  Veredicto v;
  v.total = static_cast<int>(marcas.size());
  v.aprobadas =
      static_cast<int>(std::count_if(marcas.begin(), marcas.end(), [](const Json& m) { return comun::py_truthy(m); }));
  v.texto = v.aprobadas == v.total       ? (rapido ? "ORIENTATIVA" : "ROBUSTA")
            : v.aprobadas >= v.total - 1 ? "DUDOSA"
                                         : "FRÁGIL";
  return v;
}

void linea_tramo(std::ostream& o, const Json& f) {
  const Json& dentro = f.value("dentro", Json());
  const Json& fuera = f.value("fuera", Json());
  o << "    tramo " << val(f, "tramo") << ": dentro " << val(dentro, "anual") << " %/año → fuera (" << val(f, "desde")
    << "→" << val(f, "hasta") << ") " << val(fuera, "anual") << " %/año, " << val(fuera, "ops") << " ops\n";
}

void linea_wf(std::ostream& o, const Json& wf) {
  o << "  " << marca(wf) << " fuera " << val(wf.value("fuera", Json()), "anual") << " %/año · eficiencia WFE "
    << val(wf, "wfe") << " (≥ 0,5) · tramos ganadores " << por_ciento(wf, "tramos_ganadores") << " % (≥ 60 %)\n";
}

void linea_matriz(std::ostream& o, const Json& m) {
  o << "  " << marca(m) << " " << val(m, "aprobadas") << " de " << val(m, "total")
    << " combinaciones aprobadas · bloque 3×3 aprobado: " << (comun::py_truthy(marca_de(m)) ? "sí" : "no") << "\n";
}

void linea_spp(std::ostream& o, const Json& s) {
  o << "  " << marca(s) << " " << val(s, "variantes") << " variantes · ganan " << por_ciento(s, "ganadoras")
    << " % (≥ 80 %, mediana ≥ ½ original, peor 5 % > 0) · mediana " << val(s, "mediana") << " %/año · peor 5 % "
    << val(s, "p5") << " %/año · original " << val(s, "original") << "\n";
}

void linea_mc_operaciones(std::ostream& o, const Json& mc) {
  if (mc.contains("motivo")) {
    o << "  ✘ " << val(mc, "motivo") << "\n";
    return;
  }
  o << "  " << marca(mc) << " caída real " << val(mc, "caida_real") << " % · caída 95 % de las veces mejor que "
    << val(mc, "caida_95") << " % · saltando 10 % de ops (peor 5 %) " << val(mc, "anual_saltando_10pct_p5")
    << " %/año · deslizamiento extra (peor 5 %) " << val(mc, "anual_desliz_p5") << " %/año · remuestreo (peor 5 %) "
    << val(mc, "remuestreo_anual_p5") << " %/año, caída " << val(mc, "remuestreo_caida_95") << " %\n";
}

void linea_mc_precios(std::ostream& o, const Json& mp) {
  o << "  " << marca(mp) << " " << val(mp, "repeticiones") << " repeticiones · ganan " << por_ciento(mp, "ganadoras")
    << " % (≥ 80 %) · mediana " << val(mp, "mediana") << " %/año · peor 5 % " << val(mp, "p5") << " %/año\n";
}

void linea_veredicto(std::ostream& o, const Veredicto& v, double segundos) {
  o << "\nVEREDICTO: " << v.texto << " (" << v.aprobadas << " de " << v.total << " pruebas) · "
    << static_cast<std::int64_t>(std::nearbyint(segundos)) << " s\n";
}

Json bloque_pro(const Json& r, bool rapido, const std::string& hora) {
  const Json& wf = r.at("walk_forward");
  return {{"veredicto", r.at("veredicto")},
          {"hora", hora},
          {"wf", marca_de(wf)},
          {"wfe", wf.value("wfe", Json())},
          {"matriz", rapido ? Json() : marca_de(r.at("matriz_wf"))},
          {"spp", marca_de(r.at("spp"))},
          {"mc_ops", marca_de(r.at("mc_ops"))},
          {"mc_precios", marca_de(r.at("mc_precios"))}};
}

namespace {

// The sections of one run, in report order; each prints its heading, runs
// its test on [ta, tr) and prints its lines.
struct Corrida {
  const Carga& c;
  bool rapido;
  std::ostream& o;

  void cabecera(const std::string& ident) const {
    const Json& reglas = c.b.value("reglas", Json());
    o << "Robustez profesional de " << ident << " · " << val(c.b, "mercado") << " " << val(c.b, "tf") << " · "
      << val(reglas, "entrada") << "\n";
    o << "  Datos usados: " << motor::fecha_utc(c.ta) << " → " << motor::fecha_utc(c.tr)
      << " (la reserva queda fuera)\n"
      << std::flush;
  }

  Json optimizador(const Json& m0) const {
    o << "\n1 · OPTIMIZADOR (genético, todo el periodo)\n" << std::flush;
    const Optimizado opt = optimizar(*c.lab, c.cfg, c.x, c.mb, c.ta, c.tr, rapido ? 20 : 60);
    o << "  " << opt.evaluadas << " variantes · mejor " << val(opt.m, "anual") << " %/año (original "
      << val(m0, "anual") << "). Ojo: optimizar en todo el periodo es SOBREAJUSTE; solo orienta.\n"
      << std::flush;
    return {{"evaluadas", opt.evaluadas}, {"mejor", opt.m}, {"original", m0}, {"mejora", mejora(opt.m, m0)}};
  }

  Json wf() const {
    o << "\n2 · WALK-FORWARD (5 tramos, 25 % fuera)\n" << std::flush;
    const Json r = walk_forward(*c.lab, c.cfg, c.x, c.mb, c.ta, c.tr, 5, 0.25, rapido ? 12 : 25);
    for (const Json& fila : r.at("tramos")) linea_tramo(o, fila);
    linea_wf(o, r);
    o << std::flush;
    return r;
  }

  Json matriz() const {
    o << "\n   MATRIZ WALK-FORWARD (4 × 4)\n" << std::flush;
    const Json r = matriz_wf(Ganchos::reales(*c.lab, c.cfg, c.mb), c.x, c.ta, c.tr, o);
    linea_matriz(o, r);
    o << std::flush;
    return r;
  }

  Json permutacion() const {
    o << "\n3 · SPP (permutación de parámetros)\n" << std::flush;
    const Json r = spp(*c.lab, c.cfg, c.x, c.mb, c.ta, c.tr, rapido ? 40 : 120);
    linea_spp(o, r);
    o << std::flush;
    return r;
  }

  Json mc_operaciones(const Evaluacion& e0) const {
    o << "\n   MONTECARLO de operaciones (8.000 repeticiones)\n" << std::flush;
    const double anos = static_cast<double>(c.tr - c.ta) / motor::ANO;
    const Json r = montecarlo_operaciones(e0.ops, anos, 8000, 0.0005, comun::a_double(e0.m.at("anual")));
    linea_mc_operaciones(o, r);
    if (!r.contains("motivo")) o << std::flush;
    return r;
  }

  Json mc_precios(const Json& m0) const {
    o << "\n   MONTECARLO de precios históricos (backtest sobre datos alterados)\n" << std::flush;
    const Json r = montecarlo_precios(*c.lab, c.cfg, c.x, c.mb, c.ta, c.tr, rapido ? 10 : 30, 0.1,
                                      comun::a_double(m0.at("anual")));
    linea_mc_precios(o, r);
    o << std::flush;
    return r;
  }
};

// Stores the block; a failure is reported on the report's last line.
void guardar(const generador::RutasBanco& banco, const std::string& ident, const Json& r, bool rapido,
             std::ostream& o) {
  try {
    generador::guardar_resultado(banco, ident, rapido ? "pro_rapida" : "pro",
                                 bloque_pro(r, rapido, comun::hora_local("%d/%m/%Y %H:%M")));
  } catch (const std::exception& e) {
    o << "(no guardé el resultado: " << e.what() << ")\n";
  }
}

}  // namespace

std::optional<Json> main(const std::string& ident, const generador::RutasBanco& banco, bool rapido,
                         std::ostream& o) {
  const double t0 = comun::ahora();
  const Carga c = cargar(ident, banco);
  const Corrida run{c, rapido, o};
  run.cabecera(ident);
  const Evaluacion e0 = evaluar(*c.lab, c.cfg, c.x, c.mb, c.ta, c.tr);
  if (!presentes(e0.m)) {
    o << "  No se pudo evaluar la estrategia original\n" << std::flush;
    return std::nullopt;
  }
  const Json& m0 = e0.m;
  o << "  Original: " << val(m0, "anual") << " %/año · PF " << val(m0, "pf") << " · caída " << val(m0, "caida")
    << " % · " << val(m0, "ops") << " ops\n"
    << std::flush;

  Json r = Json::object();
  r["optimizador"] = run.optimizador(m0);
  r["walk_forward"] = run.wf();
  if (!rapido) r["matriz_wf"] = run.matriz();
  r["spp"] = run.permutacion();
  r["mc_ops"] = run.mc_operaciones(e0);
  r["mc_precios"] = run.mc_precios(m0);
  std::vector<Json> marcas{marca_de(r["walk_forward"]), marca_de(r["spp"]), marca_de(r["mc_ops"]),
                           marca_de(r["mc_precios"])};
  if (!rapido) marcas.push_back(marca_de(r["matriz_wf"]));
  const Veredicto v = veredicto(marcas, rapido);
  r["veredicto"] = v.texto;
  linea_veredicto(o, v, comun::ahora() - t0);
  guardar(c.banco, ident, r, rapido, o);
  return r;
}

int tarea(const std::vector<std::string>& args) {
  tareas::prioridad_baja();
  if (args.empty()) {
    std::cerr << "Falta el identificador de la estrategia: --tarea robustez G00001 [rapido]" << std::endl;
    return 2;
  }
  const bool rapido = std::find(args.begin() + 1, args.end(), "rapido") != args.end();
  try {
    return main(args[0], generador::rutas_banco(), rapido, std::cout) ? 0 : 1;
  } catch (const EstrategiaNoEncontrada& e) {
    std::cout << std::flush;
    std::cerr << e.what() << std::endl;
    return 1;
  } catch (const EstrategiaIlegible& e) {
    std::cout << std::flush;
    std::cerr << e.what() << std::endl;
    return 1;
  }
}

}  // namespace robustez
