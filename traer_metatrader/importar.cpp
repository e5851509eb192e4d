// The import of export files: the files and their bodies, the clock of each
// broker server, the candle files with their names and origins, and the
// summary for the user, in that order.
#include <date/date.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "tareas/tareas.hpp"
#include "traer_metatrader/interno.hpp"

namespace traer_metatrader {

namespace {

constexpr const char* NINGUNO = "No hay archivos del script de Trivela para importar.";
constexpr const char* SIN_HORA = "hora del servidor sin averiguar";
constexpr const char* OCUPADO = "nombre ocupado por otra fuente";
constexpr const char* SIN_SIMBOLO = "el símbolo no tiene letras ni cifras con que nombrar el archivo";

// One export file with its header and its bars.
struct Archivo {
  fs::path ruta;
  Cabecera cab;
  std::string simbolo, servidor, tf;
  bool ref = false;  // a reference export: detection only
  interno::Cuerpo cuerpo;

  std::vector<int64_t> tiempos() const {
    std::vector<int64_t> t(cuerpo.velas.size());
    for (size_t i = 0; i < t.size(); ++i) t[i] = cuerpo.velas[i].t;
    return t;
  }
  std::vector<double> cierres() const {
    std::vector<double> c(cuerpo.velas.size());
    for (size_t i = 0; i < c.size(); ++i) c[i] = cuerpo.velas[i].c;
    return c;
  }
};

bool es_ref(const fs::path& p) { return p.filename().string().starts_with("_ref_"); }

// The chosen paths, then the reference exports beside the first one.
std::vector<fs::path> lista_rutas(const std::vector<fs::path>& rutas_csv) {
  std::vector<fs::path> lista = rutas_csv;
  if (rutas_csv.empty()) return lista;
  std::error_code ec;
  std::vector<fs::path> refs;
  for (const auto& e : fs::directory_iterator(rutas_csv.front().parent_path(), ec)) {
    const std::string n = e.path().filename().string();
    if (n.starts_with("_ref_") && n.ends_with(".csv")) refs.push_back(e.path());
  }
  std::sort(refs.begin(), refs.end());
  for (const fs::path& p : refs)
    if (std::find(rutas_csv.begin(), rutas_csv.end(), p) == rutas_csv.end()) lista.push_back(p);
  return lista;
}

// The export files of the list with a usable timeframe, each body read whole.
std::vector<Archivo> leer_archivos(const std::vector<fs::path>& lista) {
  std::vector<Archivo> r;
  for (const fs::path& p : lista) {
    std::optional<Cabecera> cab = cabecera(p);
    if (!cab || !cab->contains("tf") || !velas_de_tf(cab->at("tf"))) continue;
    Archivo a;
    a.ruta = p;
    a.cab = std::move(*cab);
    if (!a.cab.contains("simbolo"))
      throw comun::ValueError("La cabecera del archivo " + p.filename().string() + " no dice el símbolo.");
    a.simbolo = a.cab.at("simbolo");
    a.servidor = a.cab.contains("servidor") ? a.cab.at("servidor") : "";
    a.tf = a.cab.at("tf");
    a.ref = es_ref(p);
    r.push_back(std::move(a));
  }
  for (Archivo& a : r) a.cuerpo = interno::leer_cuerpo(a.ruta);
  return r;
}

// A JSON object file for a read-modify-write: empty when missing; an error
// when it exists and is no JSON object, so that nothing is lost by rewriting it.
Json leer_mapa(const fs::path& p) {
  Json m;
  try {
    m = comun::leer_json_estricto(p, Json::object());
  } catch (const std::exception& e) {
    throw comun::ValueError("No puedo leer " + p.filename().string() + " (" + comun::texto_error(e) +
                            "); arréglalo o bórralo antes de importar.");
  }
  if (!m.is_object())
    throw comun::ValueError("No puedo leer " + p.filename().string() + ": no es un objeto JSON; arréglalo o bórralo.");
  return m;
}

// Sets `claves` in the object file `p`, read again under its lock, so keys
// that other writers changed meanwhile stay as they left them.
void guardar_claves(const fs::path& p, const Json& claves) {
  tareas::candado cerrojo(p);
  Json m = leer_mapa(p);
  for (const auto& [k, v] : claves.items()) m[k] = v;
  _guardar(p, m);
}

// A clock record that describir() and a_utc() can use.
bool hora_valida(const Json& r) {
  if (!r.is_object()) return false;
  const auto d = r.find("desfase");
  const auto g = r.find("regla");
  return d != r.end() && d->is_number_integer() && d->get<int64_t>() >= -12 && d->get<int64_t>() <= 14 &&
         g != r.end() && g->is_string() &&
         std::find(REGLAS.begin(), REGLAS.end(), g->get<std::string>()) != REGLAS.end();
}

const Json* buscar(const Json& m, const std::string& k) {
  const auto i = m.find(k);
  return i == m.end() ? nullptr : &*i;
}

}  // namespace

namespace {

// The clocks of the servers: those stored, and those this import sets.
struct Horas {
  Json conocidos = Json::object();
  Json cambios = Json::object();

  void poner(const std::string& servidor, Json r) {
    conocidos[servidor] = r;
    cambios[servidor] = std::move(r);
  }
  const Json* de(const std::string& servidor) const { return buscar(conocidos, servidor); }
};

// Stored records that no function could use count as absent.
Horas horas_guardadas(const Json& manual) {
  Horas h;
  const Json guardadas = leer_mapa(SERVIDORES());
  for (const auto& [k, v] : guardadas.items())
    if (hora_valida(v)) h.conocidos[k] = v;
  if (!manual.is_object()) return h;
  for (const auto& [k, v] : manual.items())
    if (hora_valida(v)) h.poner(k, Json{{"desfase", v["desfase"]}, {"regla", v["regla"]}, {"auto", false}});
  return h;
}

// The symbol's letters only, upper-cased: EURUSD.r -> EURUSDR.
std::string letras(std::string_view sim) {
  std::string r;
  for (char c : sim) {
    const char m = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (m >= 'A' && m <= 'Z') r += m;
  }
  return r;
}

// The comparison with a reference market: the H1 files of the server whose
// symbol is a reference's, EURUSD first, then XAUUSD, then BTCUSD.
bool por_referencia(const std::vector<Archivo>& archivos, const std::string& servidor, Horas& h,
                    const OpcionesImportar& op) {
  for (const auto& [prefijo, par] : REFERENCIAS) {
    for (const Archivo& a : archivos) {
      if (a.servidor != servidor || a.tf != "H1" || !letras(a.simbolo).starts_with(prefijo)) continue;
      std::optional<PorReferencia> r;
      try {
        r = op.detectar_referencia(a.tiempos(), a.cierres(), par);
      } catch (const std::exception&) {
        r.reset();  // a failed comparison is no answer; the next candidate is tried
      }
      if (r && r->correlacion >= 0.3 && r->margen >= 0.03) {
        h.poner(servidor, Json{{"desfase", r->desfase},
                               {"regla", r->regla},
                               {"correlacion", r->correlacion},
                               {"auto", true},
                               {"metodo", "referencia"},
                               {"referencia", a.simbolo}});
        return true;
      }
    }
  }
  return false;
}

// The week opens of the server's H1 files of markets with a known opening hour.
void por_apertura(const std::vector<Archivo>& archivos, const std::string& servidor, Horas& h) {
  for (const Archivo& a : archivos) {
    if (a.servidor != servidor || a.tf != "H1") continue;
    const std::optional<int> ancla = ancla_ny(a.simbolo, clase_de(a.cab));
    if (!ancla) continue;
    const std::optional<PorApertura> r = detectar(a.tiempos(), ancla);
    if (r && r->acierto >= 0.9) {
      h.poner(servidor, Json{{"desfase", r->desfase},
                             {"regla", r->regla},
                             {"auto", true},
                             {"metodo", "apertura"},
                             {"referencia", a.simbolo}});
      return;
    }
  }
}

// Each server's clock: a choice by hand or a comparison result stays; else a
// new comparison; else a stored week-open result; else the week opens.
void asentar(const std::vector<Archivo>& archivos, Horas& h, const OpcionesImportar& op) {
  std::vector<std::string> servidores;
  for (const Archivo& a : archivos)
    if (std::find(servidores.begin(), servidores.end(), a.servidor) == servidores.end())
      servidores.push_back(a.servidor);
  for (const std::string& s : servidores) {
    if (const Json* r = h.de(s)) {
      const Json* a = buscar(*r, "auto");
      const Json* m = buscar(*r, "metodo");
      if (!a || !comun::py_truthy(*a) || (m && *m == "referencia")) continue;
    }
    if (por_referencia(archivos, s, h, op)) continue;
    if (!h.de(s)) por_apertura(archivos, s, h);
  }
}

}  // namespace

namespace {

// The symbol part of a candle file's name: upper-cased, only A-Z, 0-9, "."
// and "-", at most 20 characters ("ß" upper-cases to "SS").
std::string parte_simbolo(std::string_view sim) {
  std::string r;
  for (size_t i = 0; i < sim.size() && r.size() < 20; ++i) {
    const unsigned char c = static_cast<unsigned char>(sim[i]);
    if (c == 0xC3 && i + 1 < sim.size() && static_cast<unsigned char>(sim[i + 1]) == 0x9F) {
      r += "SS";
      ++i;
      continue;
    }
    const char m = static_cast<char>(std::toupper(c));
    if ((m >= 'A' && m <= 'Z') || (m >= '0' && m <= '9') || m == '.' || m == '-') r += m;
  }
  return r.substr(0, 20);
}

std::string dia_utc(int64_t t) {
  return date::format("%Y-%m-%d", date::sys_days{date::days{comun::floor_div(t, 86400)}});
}

// The bars as UTC candles: prices above 0 only, the first bar of each time,
// in time order. Works in place: the body is not needed afterwards.
std::vector<descargar::Vela> velas_utc(interno::Cuerpo& c, const std::vector<int64_t>& utc) {
  std::vector<descargar::Vela> v = std::move(c.velas);
  size_t n = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    const descargar::Vela& x = v[i];
    // NaN (an empty cell) and infinity fail too: neither is a price.
    const bool bueno = x.o > 0 && x.h > 0 && x.l > 0 && x.c > 0 && std::isfinite(x.o) && std::isfinite(x.h) &&
                       std::isfinite(x.l) && std::isfinite(x.c);
    if (!bueno) continue;
    v[n] = x;
    v[n].t = utc[i];
    if (!std::isfinite(v[n].v)) v[n].v = 0;
    ++n;
  }
  v.resize(n);
  const auto antes = [](const descargar::Vela& a, const descargar::Vela& b) { return a.t < b.t; };
  if (!std::is_sorted(v.begin(), v.end(), antes)) std::stable_sort(v.begin(), v.end(), antes);
  v.erase(std::unique(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.t == b.t; }), v.end());
  return v;
}

// The candle files of one import and the origins they record.
struct Escritura {
  Json fuentes;                  // as read, plus this import's entries
  Json nuevas = Json::object();  // this import's entries only

  // Whether a file of that name lies in the folder and is not this server's.
  bool ajeno(const std::string& clase, const std::string& parte, const std::string& velas,
             const std::string& servidor) const {
    const std::string nombre = descargar::raiz_archivo_velas(clase, parte, velas);
    if (!fs::exists(descargar::nombre_archivo_velas(clase, parte, velas))) return false;
    const Json* o = buscar(fuentes, nombre);
    const Json* s = o && o->is_object() ? buscar(*o, "servidor") : nullptr;
    return !s || *s != servidor;
  }

  DetalleArchivo escribir(Archivo& a, const Json& hora) {
    const std::string clase = clase_de(a.cab);
    const std::string velas(*velas_de_tf(a.tf));
    std::string parte = parte_simbolo(a.simbolo);
    if (parte.empty()) return {a.simbolo, velas, false, "", 0, "", "", SIN_SIMBOLO};
    if (ajeno(clase, parte, velas, a.servidor)) {
      parte = parte.substr(0, 16) + "-MT5";
      if (ajeno(clase, parte, velas, a.servidor)) return {a.simbolo, velas, false, "", 0, "", "", OCUPADO};
    }
    const int w = hora.is_null() ? 0 : hora["desfase"].get<int>();
    const std::string regla = hora.is_null() ? "ninguno" : hora["regla"].get<std::string>();
    const std::vector<int64_t> utc = a_utc(a.tiempos(), w, regla, velas == "1d");
    const std::vector<descargar::Vela> filas = velas_utc(a.cuerpo, utc);
    // The engine would refuse the whole file, and the market would vanish from the list.
    if (auto fuera = descargar::fuera_de_anos(filas)) return {a.simbolo, velas, false, "", 0, "", "", "tiene " + *fuera};
    comun::escribir_atomico(descargar::nombre_archivo_velas(clase, parte, velas),
                            descargar::texto_velas(filas, a.cuerpo.enteras));
    const std::string nombre = descargar::raiz_archivo_velas(clase, parte, velas);
    const Json entrada = {{"fuente", "mt5"}, {"servidor", a.servidor}, {"simbolo_bróker", a.simbolo}};
    fuentes[nombre] = entrada;
    nuevas[nombre] = entrada;
    DetalleArchivo d{parte, velas, true, clase, static_cast<int64_t>(filas.size()), "—", "—", ""};
    if (!filas.empty()) {
      d.desde = dia_utc(filas.front().t);
      d.hasta = dia_utc(filas.back().t);
    }
    return d;
  }
};

std::string mensaje(const std::vector<Archivo>& archivos, const std::vector<DetalleArchivo>& detalle, const Horas& h,
                    const std::set<std::string>& faltan) {
  const size_t n =
      static_cast<size_t>(std::count_if(detalle.begin(), detalle.end(), [](const auto& d) { return d.ok; }));
  std::set<std::string> servidores;
  size_t m = 0;
  for (const Archivo& a : archivos)
    if (!a.ref) {
      ++m;
      servidores.insert(a.servidor);
    }
  std::string s = std::to_string(n) + " de " + std::to_string(m) + " archivos importados. ";
  bool primero = true;
  for (const std::string& srv : servidores) {
    const Json* r = h.de(srv);
    s += (primero ? "" : " · ") + (srv.empty() ? std::string("servidor") : srv) + ": " + describir(r ? *r : Json());
    primero = false;
  }
  if (!faltan.empty()) {
    s += ". No se pudo averiguar la hora de ";
    primero = true;
    for (const std::string& f : faltan) {
      s += (primero ? "" : ", ") + f;
      primero = false;
    }
    s += ": exporta también un par de divisas (por ejemplo EURUSD en H1) o elígela a mano.";
  }
  // The other refusals, each with its reason.
  for (const DetalleArchivo& d : detalle) {
    if (d.ok || d.texto == SIN_HORA) continue;
    if (!s.ends_with(".")) s += ".";
    s += " No se importó " + d.simbolo + " (" + d.tf + "): " + d.texto + ".";
  }
  return s;
}

}  // namespace

Json DetalleArchivo::json() const {
  if (!ok) return {{"simbolo", simbolo}, {"tf", tf}, {"ok", false}, {"texto", texto}};
  return {{"simbolo", simbolo}, {"tf", tf},       {"clase", clase}, {"ok", true},
          {"velas", velas},     {"desde", desde}, {"hasta", hasta}};
}

Importacion importar(const std::vector<fs::path>& rutas_csv, const Json& manual, const OpcionesImportar& op) {
  std::vector<Archivo> archivos = leer_archivos(lista_rutas(rutas_csv));
  if (archivos.empty()) return {false, NINGUNO, {}};
  Horas h = horas_guardadas(manual);
  leer_mapa(FUENTES());  // a damaged file stops the import before anything is written
  asentar(archivos, h, op);
  guardar_claves(SERVIDORES(), h.cambios);

  Escritura e{leer_mapa(FUENTES())};
  std::vector<DetalleArchivo> detalle;
  std::set<std::string> faltan;
  try {
    for (Archivo& a : archivos) {
      if (a.ref) continue;
      const Json* hora = h.de(a.servidor);
      if (!hora && a.tf != "D1") {
        faltan.insert(a.servidor);
        detalle.push_back({a.simbolo, std::string(*velas_de_tf(a.tf)), false, "", 0, "", "", SIN_HORA});
        continue;
      }
      detalle.push_back(e.escribir(a, hora ? *hora : Json()));
    }
  } catch (...) {
    // The files already in place keep their origin; then the error goes on.
    try {
      if (!e.nuevas.empty()) guardar_claves(FUENTES(), e.nuevas);
    } catch (...) {
    }
    throw;
  }
  guardar_claves(FUENTES(), e.nuevas);
  std::string texto = mensaje(archivos, detalle, h, faltan);
  const bool ok = std::any_of(detalle.begin(), detalle.end(), [](const auto& d) { return d.ok; });
  return {ok, std::move(texto), std::move(detalle)};
}

}  // namespace traer_metatrader
