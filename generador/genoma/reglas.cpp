// The plain-language rules of a genome. Values are inserted in plain form (as
// Python's str shows them: 2 and 2.0 differ) unless a sentence computes with
// them, in which case the result is shown in short form (%g: 1.125, 0.02, 3).
#include "generador/genoma/reglas.hpp"

#include <array>
#include <string>
#include <string_view>

#include "generador/genoma/catalogo.hpp"
#include "generador/genoma/valores.hpp"

namespace generador {

namespace {

using comun::Json;
using comun::campo;
using valores::elemento;
using valores::numero;

std::string plano(const Json& v) { return comun::py_str(v); }
std::string corto(double v) { return comun::formato_g(v); }
std::string corto(const Json& v) { return corto(numero(v)); }

// Everything one signal sentence reads.
struct Senal_ {
  const Json& p;
  bool largo;
  const Json& P(size_t i) const { return elemento(p, i); }
  std::string pl(size_t i) const { return plano(P(i)); }
  // p[i] / d in short form.
  std::string cociente(size_t i, double d) const { return corto(numero(P(i), "/") / d); }
  std::string_view lado(std::string_view l, std::string_view c) const { return largo ? l : c; }
  std::string_view encima() const { return lado("por encima", "por debajo"); }
  std::string_view debajo() const { return lado("por debajo", "por encima"); }
  // The side phrase of the RSI-like oscillators: crosses p1 upward, or 100 - p1 downward.
  std::string fase_rsi() const {
    return largo ? "sube por encima de " + pl(1) : "baja por debajo de " + plano(valores::restar_de(100, P(1)));
  }
  // The side phrase of the oscillators centred on zero (U+2212 before p1 on the long side).
  std::string fase_cci() const { return (largo ? "vuelve por encima de −" : "vuelve por debajo de +") + pl(1); }
  // The Fibonacci level named by p1, e.g. "61.8 %".
  std::string nivel_fib() const { return corto(FIB[valores::posicion(P(1), FIB.size(), true)] * 100) + " %"; }
};

template <class... T>
std::string unir(const T&... partes) {
  std::string s;
  (s.append(partes), ...);
  return s;
}

using Frase = std::string (*)(const Senal_&);
struct PlantillaSenal {
  std::string_view fam;
  Frase frase;
};

// The 42 families that are not candle patterns of the catalogue.
const std::array<PlantillaSenal, 42> PLANTILLAS_SENAL{{
    {"rsi", [](const Senal_& s) { return unir("el RSI de ", s.pl(0), " ", s.fase_rsi()); }},
    {"stochrsi", [](const Senal_& s) { return unir("el RSI estocástico de ", s.pl(0), " ", s.fase_rsi()); }},
    {"estocastico", [](const Senal_& s) { return unir("el estocástico de ", s.pl(0), " ", s.fase_rsi()); }},
    {"cci", [](const Senal_& s) { return unir("el CCI de ", s.pl(0), " ", s.fase_cci()); }},
    {"williams",
     [](const Senal_& s) {
       return unir("el %R de Williams de ", s.pl(0), " sale de su zona ", s.lado("baja", "alta"), " (", s.pl(1), ")");
     }},
    {"ultosc",
     [](const Senal_& s) {
       return unir("el oscilador definitivo ", s.largo ? "sube por encima de " + s.pl(0)
                                                        : "baja por debajo de " + plano(valores::restar_de(100, s.P(0))));
     }},
    {"cmo", [](const Senal_& s) { return unir("el oscilador de Chande de ", s.pl(0), " ", s.fase_cci()); }},
    {"boll",
     [](const Senal_& s) {
       return unir("el precio vuelve dentro de la banda ", s.lado("inferior", "superior"), " de Bollinger (", s.pl(0),
                   ", ", s.pl(1), ")");
     }},
    {"donchian",
     [](const Senal_& s) {
       return unir("el cierre rompe el ", s.lado("máximo", "mínimo"), " de las últimas ", s.pl(0), " velas");
     }},
    {"keltner",
     [](const Senal_& s) {
       return unir("el cierre rompe la banda ", s.lado("alta", "baja"), " de Keltner (media ", s.pl(0), " ± ", s.pl(1),
                   " ATR)");
     }},
    {"squeeze",
     [](const Senal_& s) {
       return unir("tras una compresión (Bollinger dentro de Keltner), el cierre rompe la banda ", s.lado("alta", "baja"),
                   " de Bollinger");
     }},
    {"nr7",
     [](const Senal_& s) {
       return unir("tras la vela más estrecha de las 7 últimas, el cierre rompe su ", s.lado("máximo", "mínimo"));
     }},
    {"interior",
     [](const Senal_& s) {
       return unir("tras una vela interior de ", s.pl(0), ", el cierre rompe ", s.lado("por arriba", "por abajo"));
     }},
    {"hueco",
     [](const Senal_& s) {
       return unir("la vela abre ", s.lado("por encima del máximo", "por debajo del mínimo"), " de la anterior");
     }},
    {"dia_anterior",
     [](const Senal_& s) { return unir("el cierre rompe el ", s.lado("máximo", "mínimo"), " de la sesión anterior"); }},
    {"rango_apertura",
     [](const Senal_& s) {
       return unir("el cierre rompe el ", s.lado("máximo", "mínimo"), " de las ", s.pl(0), " primeras velas de la sesión");
     }},
    {"fib_rebote",
     [](const Senal_& s) {
       return unir("tras un impulso ", s.lado("alcista", "bajista"), " de ", s.pl(0),
                   " velas, el precio toca el retroceso del ", s.nivel_fib(), " y cierra ", s.encima(), " de él");
     }},
    {"fib_ruptura",
     [](const Senal_& s) {
       return unir("tras retroceder más allá del ", s.nivel_fib(), " de un impulso de ", s.pl(0),
                   " velas, el cierre vuelve a cruzarlo ", s.lado("al alza", "a la baja"));
     }},
    {"pivote",
     [](const Senal_& s) {
       std::string_view nivel = comun::py_int(s.P(0)) == 0
                                    ? "del pivote diario"
                                    : s.lado("de la primera resistencia (R1)", "del primer soporte (S1)");
       return unir("el cierre cruza ", s.encima(), " ", nivel);
     }},
    {"ema",
     [](const Senal_& s) { return unir("la media de ", s.pl(0), " cruza ", s.encima(), " de la de ", s.pl(1)); }},
    {"medias_triple",
     [](const Senal_& s) {
       return unir("las medias de ", s.pl(0), ", ", s.pl(1), " y ", s.pl(2), " quedan ordenadas ",
                   s.lado("al alza", "a la baja"));
     }},
    {"precio_media", [](const Senal_& s) { return unir("el cierre cruza ", s.encima(), " de su media de ", s.pl(0)); }},
    {"macd",
     [](const Senal_& s) {
       return unir("el MACD (", s.pl(0), ", ", s.pl(1), ", 9) cruza ", s.encima(), " de su señal");
     }},
    {"di",
     [](const Senal_& s) {
       return unir("el DI", s.lado("+", "−"), " de ", s.pl(0), " cruza por encima del DI", s.lado("−", "+"));
     }},
    {"adx_sube",
     [](const Senal_& s) { return unir("el ADX supera ", s.pl(0), " con domino ", s.lado("comprador", "vendedor")); }},
    {"sar",
     [](const Senal_& s) {
       return unir("el SAR parabólico (", s.cociente(0, 100), ", ", s.cociente(1, 100), ") pasa ", s.debajo(),
                   " del precio");
     }},
    {"supertrend",
     [](const Senal_& s) {
       return unir("el Supertrend (", s.pl(0), ", ", s.cociente(1, 10), ") gira ", s.lado("al alza", "a la baja"));
     }},
    {"ichimoku", [](const Senal_& s) { return unir("la Tenkan de Ichimoku cruza ", s.encima(), " de la Kijun"); }},
    {"aroon",
     [](const Senal_& s) {
       return unir("el Aroon ", s.lado("arriba", "abajo"), " de ", s.pl(0), " cruza al Aroon ", s.lado("abajo", "arriba"));
     }},
    {"kama",
     [](const Senal_& s) {
       return unir("el cierre cruza ", s.encima(), " de su media adaptativa KAMA de ", s.pl(0));
     }},
    {"hull",
     [](const Senal_& s) { return unir("la media de Hull de ", s.pl(0), " gira ", s.lado("al alza", "a la baja")); }},
    {"trix",
     [](const Senal_& s) { return unir("el TRIX de ", s.pl(0), " cruza el cero ", s.lado("al alza", "a la baja")); }},
    {"pendiente",
     [](const Senal_& s) {
       return unir("la pendiente de la regresión de ", s.pl(0), " velas pasa a ", s.lado("positiva", "negativa"));
     }},
    {"momento",
     [](const Senal_& s) {
       return unir("el momento de ", s.pl(0), " velas pasa a ", s.lado("positivo", "negativo"));
     }},
    {"doble_suelo",
     [](const Senal_& s) {
       return unir("tras un doble ", s.lado("suelo", "techo"), " en ", s.pl(0), " velas (diferencia menor del ",
                   s.cociente(1, 10), " %), el cierre rompe la línea de cuello");
     }},
    {"patron",
     [](const Senal_& s) {
       return unir("aparece un patrón ", s.lado("alcista", "bajista"), " de ",
                   PATRONES[valores::posicion(s.P(0), PATRONES.size(), true)].texto);
     }},
    {"obv", [](const Senal_& s) { return unir("el OBV cruza ", s.encima(), " de su media de ", s.pl(0)); }},
    {"mfi", [](const Senal_& s) { return unir("el MFI de ", s.pl(0), " ", s.fase_rsi()); }},
    {"ruptura_volumen",
     [](const Senal_& s) {
       return unir("el cierre rompe el ", s.lado("máximo", "mínimo"), " de ", s.pl(0), " velas con un volumen ",
                   s.cociente(1, 10), " veces mayor que su media");
     }},
    {"vela_volumen",
     [](const Senal_& s) {
       return unir("una vela ", s.lado("alcista", "bajista"), " tiene un volumen ", s.cociente(0, 10),
                   " veces mayor que su media");
     }},
    {"chaikin",
     [](const Senal_& s) {
       return unir("el oscilador de Chaikin cruza el cero ", s.lado("al alza", "a la baja"));
     }},
    {"vwap", [](const Senal_& s) { return unir("el cierre cruza ", s.encima(), " del VWAP de la sesión"); }},
}};

std::string minusculas_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string frase_senal(const Json& fam, const Senal_& s) {
  if (fam.is_string()) {
    const std::string& f = fam.get_ref<const std::string&>();
    if (vela(f))
      return unir("aparece un patrón ", s.lado("alcista", "bajista"), " de ", minusculas_ascii(senal(f)->nombre));
    for (const PlantillaSenal& t : PLANTILLAS_SENAL)
      if (t.fam == f) return t.frase(s);
  }
  throw comun::KeyError(plano(fam));
}

// Everything one filter sentence reads.
struct Filtro_ {
  const Json& f;
  bool sobre;
  std::string pl(const char* clave) const { return plano(campo(f, clave)); }
  std::string_view si(std::string_view a, std::string_view b) const { return sobre ? a : b; }
  std::string_view estado() const { return si("por encima", "por debajo"); }
  // The names of the entries of the list field `clave`, joined with ", ".
  template <size_t N>
  std::string nombres(const char* clave, const std::array<std::string_view, N>& tabla, int64_t desde) const {
    const Json& lista = campo(f, clave);
    if (!lista.is_array()) throw comun::TypeError(std::string("'") + valores::tipo(lista) + "' object is not iterable");
    std::string out = "es ";
    bool primero = true;
    for (const Json& v : lista) {
      if (!primero) out += ", ";
      primero = false;
      out += tabla[valores::posicion(valores::sumar(v, -desde), N, false)];
    }
    return out;
  }
};

using FraseFiltro = std::string (*)(const Filtro_&);
struct PlantillaFiltro {
  std::string_view t;
  FraseFiltro frase;
};

const std::array<PlantillaFiltro, 29> PLANTILLAS_FILTRO{{
    {"tendencia", [](const Filtro_& f) { return unir("el precio está ", f.estado(), " de su media de ", f.pl("n")); }},
    {"media_sube",
     [](const Filtro_& f) {
       return unir("la media de ", f.pl("n"), " ", f.si("sube", "baja"), " en las últimas 5 velas");
     }},
    {"medias_alineadas",
     [](const Filtro_& f) {
       return unir("las medias de 20, 50 y 200 están ordenadas ", f.si("al alza", "a la baja"));
     }},
    {"di_dir", [](const Filtro_& f) { return unir("domina la fuerza ", f.si("compradora", "vendedora")); }},
    {"macd_signo", [](const Filtro_& f) { return unir("el histograma MACD está ", f.estado(), " de cero"); }},
    {"supertrend_dir", [](const Filtro_& f) { return unir("el Supertrend apunta ", f.si("al alza", "a la baja")); }},
    {"nube", [](const Filtro_& f) { return unir("el precio está ", f.estado(), " de la nube de Ichimoku"); }},
    {"pendiente_f",
     [](const Filtro_& f) { return unir("la regresión de ", f.pl("n"), " velas ", f.si("sube", "baja")); }},
    {"roc",
     [](const Filtro_& f) {
       return unir("el rendimiento de ", f.pl("n"), " velas es ", f.si("positivo", "negativo"));
     }},
    {"rsi_zona",
     [](const Filtro_& f) { return unir("el RSI de ", f.pl("n"), " está ", f.estado(), " de ", f.pl("lim")); }},
    {"estoc_zona",
     [](const Filtro_& f) {
       return unir("el estocástico de ", f.pl("n"), " está ", f.estado(), " de ", f.pl("lim"));
     }},
    {"cci_zona",
     [](const Filtro_& f) { return unir("el CCI de ", f.pl("n"), " está ", f.estado(), " de ", f.pl("lim")); }},
    {"adx", [](const Filtro_& f) { return unir("el ADX de 14 está ", f.estado(), " de ", f.pl("lim")); }},
    {"volatilidad",
     [](const Filtro_& f) { return unir("la volatilidad (ATR) está ", f.estado(), " de su mediana"); }},
    {"atr_sube",
     [](const Filtro_& f) { return unir("la volatilidad ", f.si("sube", "baja"), " respecto a hace 10 velas"); }},
    {"bb_ancho",
     [](const Filtro_& f) {
       return unir("las bandas de Bollinger están ", f.si("más anchas", "más estrechas"), " de lo normal");
     }},
    {"vela_grande", [](const Filtro_& f) { return unir("la vela es ", f.si("mayor", "menor"), " que el ATR"); }},
    {"zona_fib",
     [](const Filtro_& f) {
       return unir("el precio está entre el 38,2 % y el 61,8 % del recorrido de ", f.pl("n"), " velas");
     }},
    {"cerca_maximo",
     [](const Filtro_& f) {
       return unir("el precio está a menos del ", f.pl("pct"), " % del ", f.si("máximo", "mínimo"), " de ", f.pl("n"),
                   " velas");
     }},
    {"sobre_pivote", [](const Filtro_& f) { return unir("el precio está ", f.estado(), " del pivote diario"); }},
    {"vela_previa", [](const Filtro_& f) { return unir("la vela anterior fue ", f.si("alcista", "bajista")); }},
    {"racha",
     [](const Filtro_& f) { return unir("las ", f.pl("n"), " últimas velas fueron ", f.si("alcistas", "bajistas")); }},
    {"hora",
     [](const Filtro_& f) {
       return unir("es entre la hora ", plano(valores::sumar(campo(f.f, "desde"), 1)), ".ª y la ",
                   plano(valores::sumar(campo(f.f, "hasta"), 1)), ".ª de la sesión");
     }},
    {"dia", [](const Filtro_& f) { return f.nombres("dias", DIAS, 0); }},
    {"mes", [](const Filtro_& f) { return f.nombres("meses", MESES, 1); }},
    {"volumen_alto",
     [](const Filtro_& f) {
       return unir("el volumen es ", f.sobre ? unir("más de ", f.pl("k"), " veces") : std::string("menor que"),
                   " su media de 20 velas");
     }},
    {"obv_tendencia",
     [](const Filtro_& f) {
       return unir("el OBV está ", f.estado(), " de su media (dinero que ", f.si("entra", "sale"), ")");
     }},
    {"mfi_zona", [](const Filtro_& f) { return unir("el MFI de 14 está ", f.estado(), " de ", f.pl("lim")); }},
    {"sobre_vwap", [](const Filtro_& f) { return unir("el precio está ", f.estado(), " del VWAP de la sesión"); }},
}};

std::string frase_filtro(const Json& f) {
  const Json& t = campo(f, "t");
  auto it_sobre = f.find("sobre");
  Filtro_ ctx{f, it_sobre == f.end() || comun::py_truthy(*it_sobre)};
  std::string frase;
  for (const PlantillaFiltro& p : PLANTILLAS_FILTRO)
    if (t.is_string() && p.t == t.get_ref<const std::string&>()) {
      frase = p.frase(ctx);
      break;
    }
  if (frase.empty()) throw comun::KeyError(plano(t));
  auto it_tf = f.find("tf");
  if (it_tf != f.end() && comun::py_truthy(*it_tf)) {
    const Temporalidad* tf = it_tf->is_string() ? temporalidad(it_tf->get_ref<const std::string&>()) : nullptr;
    if (!tf) throw comun::KeyError(plano(*it_tf));
    frase += unir(" (en velas de ", tf->nombre, ")");
  }
  return frase;
}

bool es_uno(const Json& v) { return (v.is_number() || v.is_boolean()) && comun::a_double(v) == 1.0; }

// The parts of a genome the sentences read, taken once in the order a missing
// key is noticed. Values stay as stored: a sentence shows 2 and 2.0 apart, and
// a loose genome fails where a sentence first computes with a bad value.
struct Partes {
  const Json& p;
  const Json& fam;
  const Json& filtros;
  const Json& stop;
  const Json& tp;
  const Json& salida;
  const Json& barras;
  const Json* be;       // a breakeven that is set (absent, 0 or null: none)
  bool sesion;          // closes at the session's end
  const Json* entrada;  // the entry order that is set, null when none

  static Partes leer(const Json& x) {
    auto puesto = [&x](const char* k) -> const Json* {
      auto it = x.find(k);
      return it != x.end() && comun::py_truthy(*it) ? &*it : nullptr;
    };
    Partes g{campo(x, "p"), campo(x, "fam"),    campo(x, "filtros"), campo(x, "stop"),
             campo(x, "tp"), campo(x, "salida"), campo(x, "barras"),  puesto("be"),
             puesto("sesion") != nullptr, puesto("entrada")};
    if (!g.p.is_array()) throw comun::TypeError(std::string("'") + valores::tipo(g.p) + "' object is not iterable");
    return g;
  }
};

std::string forma_de_entrar(const Partes& g, bool largo) {
  if (!g.entrada) return "en la apertura siguiente";
  const Json& e = *g.entrada;
  if (!e.is_object()) throw comun::TypeError(std::string("'") + valores::tipo(e) + "' object has no attribute 'get'");
  auto tipo = e.find("tipo");
  std::string_view orden, lado;
  if (tipo != e.end() && *tipo == "stop") {
    orden = "con una orden stop a ";
    lado = largo ? "por encima" : "por debajo";
  } else if (tipo != e.end() && *tipo == "limite") {
    orden = "con una orden limitada a ";
    lado = largo ? "por debajo" : "por encima";
  } else {
    return "en la apertura siguiente";
  }
  const Json& vence = campo(e, "vence");
  return unir(orden, corto(campo(e, "k")), " ATR ", lado, " del cierre (válida ", plano(vence), " ",
              es_uno(vence) ? "vela" : "velas", ")");
}

std::string frase_salida(const Partes& g) {
  std::string s;
  if (g.salida == "fija")
    s = unir("stop a ", plano(g.stop), " ATR y objetivo a ", corto(numero(g.tp, "*") * numero(g.stop, "*")), " ATR");
  else if (g.salida == "arrastre")
    s = unir("stop que acompaña al precio a ", plano(g.stop), " ATR");
  else if (g.salida == "contraria")
    s = unir("stop a ", plano(g.stop), " ATR y salida con la señal contraria");
  else
    throw comun::KeyError(plano(g.salida));
  if (g.be) s += unir("; stop a la entrada al ganar ", corto(*g.be), " veces el riesgo");
  if (g.sesion) s += "; cierre al final de la sesión";
  return unir(s, ", o a las ", plano(g.barras), " velas");
}

}  // namespace

Json reglas(const Json& x, double lado) {
  const Partes g = Partes::leer(x);
  const bool largo = lado > 0;
  std::string entrada = unir(largo ? "COMPRAR" : "VENDER EN CORTO", " ", forma_de_entrar(g, largo), " cuando ",
                             frase_senal(g.fam, Senal_{g.p, largo}));

  if (!g.filtros.is_array())
    throw comun::TypeError(std::string("'") + valores::tipo(g.filtros) + "' object is not iterable");
  Json filtros = Json::array();
  for (const Json& f : g.filtros) filtros.push_back(frase_filtro(f));

  Json r = Json::object();
  r["entrada"] = std::move(entrada);
  r["filtros"] = std::move(filtros);
  r["salida"] = frase_salida(g);
  return r;
}

}  // namespace generador
