// The movable numbers of a genome and the move of one of them by a factor.
#include "generador/genoma/parametros.hpp"

#include <cmath>
#include <string>
#include <string_view>

#include "generador/interno.hpp"
#include "generador/genoma/valores.hpp"

namespace generador {

using comun::campo;
using valores::elemento;

namespace {

bool numero_no_cero(const Json& v) { return comun::es_numero(v) && v.get<double>() != 0.0; }

// The filter fields that may be moved, in listing order.
constexpr const char* CAMPOS_FILTRO[] = {"n", "lim", "k", "pct"};

// A position given in a location; IndexError for one that is not a whole number >= 0.
size_t posicion(const Json& v) {
  if (!v.is_number_integer() || v.get<std::int64_t>() < 0) throw comun::IndexError("list index out of range");
  return v.get<size_t>();
}

// The moved value of `v`, keeping its kind.
Json movido(const Json& v, double factor) {
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    auto w = static_cast<std::int64_t>(std::nearbyint(static_cast<double>(n) * factor));
    if (w == n) w = factor > 1 ? n + 1 : n - 1;
    // A move never changes the sign of a value: a filter level of -100 stays
    // a negative level, as a period of 1 stays a period.
    if (n >= 1) w = std::max<std::int64_t>(w, 1);
    if (n <= -1) w = std::min<std::int64_t>(w, -1);
    return w;
  }
  return comun::py_round(valores::numero(v, "*") * factor, 3);
}

double num(const Json& p, size_t i) { return valores::numero(elemento(p, i), "<"); }

// False when the periods of the mean-crossing signals are out of order.
bool periodos_en_orden(const Json& fam, const Json& p) {
  if (fam == "ema" || fam == "macd") return num(p, 1) > num(p, 0);
  if (fam == "medias_triple") return num(p, 0) < num(p, 1) && num(p, 1) < num(p, 2);
  return true;
}

// What the listing of movable numbers reads of a genome, taken once in the
// order a missing key is noticed: "fam", "p", "salida", then "filtros".
struct Movibles {
  const Json& fam;
  const Json& p;
  bool fija;       // a fixed exit, whose target moves
  bool be;         // a breakeven other than zero
  bool pendiente;  // a stop or limit entry order, whose distance and validity move
  const Json& filtros;

  static Movibles leer(const Json& x) {
    auto be = x.find("be");
    auto en = x.find("entrada");
    auto orden = [](const Json& e) {
      auto t = e.find("tipo");
      return t != e.end() && (*t == "stop" || *t == "limite");
    };
    return {campo(x, "fam"),
            valores::lista(campo(x, "p")),
            campo(x, "salida") == "fija",
            be != x.end() && numero_no_cero(*be),
            en != x.end() && en->is_object() && orden(*en),
            valores::lista(campo(x, "filtros"))};
  }
};

// A key of a map that is changed in place: KeyError when missing, TypeError
// when `d` is not a map, as comun::campo.
Json& campo_de(Json& d, std::string_view k) {
  campo(d, k);
  return *d.find(k);
}

// IndexError unless `i` is a position of list `l`.
void dentro(const Json& l, size_t i) {
  if (!l.is_array() || i >= l.size()) throw comun::IndexError("list index out of range");
}

// The number of genome `y` at location `donde` (see Parametro), for a move.
Json& numero_en(Json& y, const std::string& lugar, const Json& donde) {
  if (lugar == "p") {
    const size_t i = posicion(elemento(donde, 1));
    Json& p = campo_de(y, "p");
    dentro(p, i);
    return p[i];
  }
  if (lugar == "f") {
    const size_t j = posicion(elemento(donde, 1));
    const std::string k = elemento(donde, 2).get<std::string>();
    Json& filtros = campo_de(y, "filtros");
    dentro(filtros, j);
    return campo_de(filtros[j], k);
  }
  if (lugar == "e") {
    const std::string k = elemento(donde, 1).get<std::string>();
    return campo_de(campo_de(y, "entrada"), k);
  }
  return campo_de(y, lugar);
}

// False when signal parameter `i` of `p`, the list of genome `y` just moved,
// leaves its range or breaks the order of the periods.
bool senal_admite(const Json& y, const Json& p, size_t i) {
  const Json& fam = campo(y, "fam");
  const Senal* s = fam.is_string() ? senal(fam.get<std::string>()) : nullptr;
  if (s && i < s->rangos().size()) {
    const Rango& rg = s->rangos()[i];
    const double d = p[i].get<double>();
    if (!(d >= rg.lo.v && d <= tope_parametro(rg))) return false;
  }
  return periodos_en_orden(fam, p);
}

}  // namespace

double tope_parametro(const Rango& r) { return r.hi.v > 3 ? r.hi.v * 1.5 : r.hi.v; }

std::vector<Parametro> _parametros(const Json& x) {
  std::vector<Parametro> out;
  const Movibles g = Movibles::leer(x);
  // The Fibonacci level and the pivot and pattern choices are indices into tables.
  if (g.fam != "pivote" && g.fam != "patron") {
    const bool fib = g.fam == "fib_rebote" || g.fam == "fib_ruptura";
    for (size_t i = 0; i < g.p.size(); ++i) {
      if (fib && i == 1) continue;
      if (numero_no_cero(g.p[i]))
        out.push_back({"parámetro " + std::to_string(i + 1) + " de la señal", Json::array({"p", i})});
    }
  }
  out.push_back({"stop (ATR)", Json::array({"stop"})});
  out.push_back({"tiempo máximo (velas)", Json::array({"barras"})});
  if (g.fija) out.push_back({"objetivo (veces el stop)", Json::array({"tp"})});
  if (g.be) out.push_back({"breakeven (veces el riesgo)", Json::array({"be"})});
  if (g.pendiente) {
    out.push_back({"distancia de la orden de entrada (ATR)", Json::array({"e", "k"})});
    out.push_back({"validez de la orden de entrada (velas)", Json::array({"e", "vence"})});
  }
  for (size_t j = 0; j < g.filtros.size(); ++j) {
    const Json& f = g.filtros[j];
    if (!f.is_object()) continue;
    for (const char* k : CAMPOS_FILTRO) {
      if (!f.contains(k) || !numero_no_cero(f[k])) continue;
      const Json& t = campo(f, "t");
      const Filtro* def = t.is_string() ? filtro(t.get<std::string>()) : nullptr;
      if (!def) throw comun::KeyError(t.is_string() ? t.get<std::string>() : comun::py_str(t));
      out.push_back({"filtro " + std::to_string(j + 1) + ": " + comun::minusculas(def->nombre) + " (" + k + ")",
                     Json::array({"f", j, k})});
    }
  }
  return out;
}

std::optional<Json> _mover(const Json& x, const Json& donde, double factor) {
  Json y = x;
  const std::string lugar = elemento(donde, 0).get<std::string>();
  Json& v = numero_en(y, lugar, donde);
  v = movido(v, factor);
  if (lugar == "p" && !senal_admite(y, *y.find("p"), posicion(donde[1]))) return std::nullopt;
  return y;
}

}  // namespace generador
