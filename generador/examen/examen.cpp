// The exam of a bank strategy on its blind stretch: ten criteria (nine on a
// minute timeframe), the verdict and the block stored with the strategy.

#include "generador/examen/examen.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <mutex>

#include "generador/banco/banco.hpp"
#include "generador/banco/archivo.hpp"
#include "generador/evaluacion/cache_labs.hpp"
#include "generador/banco/curvas.hpp"
#include "generador/examen/breakeven.hpp"
#include "generador/genoma/valores.hpp"
#include "generador/banco/admision.hpp"
#include "generador/banco/archivar.hpp"
#include "generador/banco/vaciar.hpp"
#include "generador/banco/migrar.hpp"

namespace generador {

namespace {

std::vector<double> netos(const std::vector<motor::Operacion>& ops) {
  std::vector<double> r;
  r.reserve(ops.size());
  for (const motor::Operacion& o : ops) r.push_back(o.neto);
  return r;
}

double medida(const Json& m, const char* k) { return valores::numero(comun::campo(m, k)); }

}  // namespace

NoEncontrada::NoEncontrada(const std::string& ident)
    : comun::ErrorPy("NoEncontrada", "la estrategia " + ident + " no está en el banco") {}

std::pair<int, double> partes_ciegas(const std::vector<double>& r) {
  const std::size_t n = r.size();
  if (n < 4) return {0, -1.0};
  int positivas = 0;
  double s = 0;
  std::size_t i = 0;
  for (std::size_t parte = 0; parte < 4; ++parte) {
    s = 0;
    for (std::size_t fin = i + n / 4 + (parte < n % 4 ? 1 : 0); i < fin; ++i) s += std::log1p(r[i]);
    if (s > 0) ++positivas;
  }
  return {positivas, s};
}

Json criterios_examen(const Examinado& x, const std::string& tf) {
  const auto [positivas, ultima] = partes_ciegas(x.r);
  const double anual = medida(x.ciegas, "anual");
  Json v = Json::array();
  auto criterio = [&](std::string texto, bool ok) { v.push_back(Json::array({std::move(texto), ok})); };
  criterio("30 operaciones a ciegas", medida(x.ciegas, "ops") >= 30);
  criterio("+10 %/año", anual >= 10);
  criterio("factor de beneficio 1,4", medida(x.ciegas, "pf") >= 1.4);
  criterio("caída menor de 25 %", medida(x.ciegas, "caida") > -25);
  criterio("gana con costes dobles", medida(x.doble, "anual") > 0);
  criterio("3 de 4 tramos positivos", positivas >= 3);
  criterio("el último tramo (lo más reciente) gana", ultima > 0);
  if (std::find(motor::MINS.begin(), motor::MINS.end(), tf) == motor::MINS.end())
    criterio("gana a comprar y mantener", !x.mercado || anual > *x.mercado);
  criterio("supera al azar (p < " + comun::py_repr(motor::LISTON_BUSQUEDA) + ")", x.p < motor::LISTON_BUSQUEDA);
  const Json& fallos = comun::campo(x.robusto, "fallos");
  criterio("banco robusto", fallos.is_array() && fallos.empty());
  return v;
}

Json bloque_examen(const Examinado& x, const std::string& tf) {
  Json criterios = criterios_examen(x, tf);
  bool aprobado = true;
  for (const Json& c : criterios) aprobado = aprobado && c[1].get<bool>();
  Json robusto = Json::object();
  for (auto it = x.robusto.begin(); it != x.robusto.end(); ++it)
    if (it.key() != "por_ano") robusto[it.key()] = it.value();
  auto por_ano = x.robusto.find("por_ano");
  Json b = Json::object();
  b["hora"] = comun::hora_local(FORMATO_HORA);
  b["criterios"] = std::move(criterios);
  b["aprobado"] = aprobado;
  b["p"] = x.p;
  b["mercado"] = x.mercado ? Json(*x.mercado) : Json(nullptr);
  b["robusto"] = std::move(robusto);
  b["por_ano"] = por_ano != x.robusto.end() ? *por_ano : Json(nullptr);
  return b;
}

void examen(const std::string& ident) {
  try {
    ajustar_breakeven(ident);
  } catch (const std::exception& e) {
    std::cout << "(breakeven no ajustado en " << ident << ": " << comun::texto_error(e) << ")" << std::endl;
  }

  Json banco = leer_banco();
  const Json* rec = registro_en(banco, ident);
  if (!rec) throw NoEncontrada(ident);
  const Json& tf = comun::campo(*rec, "tf");
  if (!tf.is_string()) throw comun::TypeError("la temporalidad de la estrategia debe ser un texto");
  const double lado = valores::numero(comun::campo(*rec, "lado"));

  Preparada p = preparar(*rec);
  LabGen& lab = *p.lab;
  const auto [ta, corte, tr, fin] = p.t;
  const double anos = static_cast<double>(tr - corte) / motor::ANO;
  std::vector<motor::Operacion> todas = lab.correr(p.c, p.mb, ta, corte);
  const std::vector<motor::Operacion> ciegas = lab.correr(p.c, p.mb, corte, tr);

  Examinado x;
  x.r = netos(ciegas);
  x.ciegas = motor::medir(x.r, anos);
  x.doble = motor::medir(netos(lab.correr(p.c, p.mb, corte, tr, 2.0)), anos);
  if (lado >= 0) x.mercado = lab.comprar_y_mantener(p.c, p.mb, corte, tr);
  if (ciegas.empty()) {
    x.p = 1.0;
    x.robusto = {{"fallos", Json::array({"sin operaciones"})}};
  } else {
    x.p = lab.azar(p.c, p.mb, ciegas, corte, tr, motor::LISTON_BUSQUEDA);
    todas.insert(todas.end(), ciegas.begin(), ciegas.end());
    x.robusto = lab.robusto(p.c, p.mb, todas, ta, corte, tr);
  }
  const Json bloque = bloque_examen(x, tf.get<std::string>());

  // The results file first, so the block survives a later rewrite of the bank
  // file from an older copy; both under the bank's lock, after checking that
  // the strategy is still there.
  std::lock_guard<std::mutex> hilo(CERROJO_R);
  modificar_banco([&](Json& b) {
    Json* e = registro_en(b, ident);
    if (!e) throw NoEncontrada(ident);
    guardar_resultado_con_cerrojo(ident, "examen", bloque);
    (*e)["examen"] = bloque;
    return true;
  });
}

}  // namespace generador
