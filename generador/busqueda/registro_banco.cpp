// The bank strategy record built by the generation loop, its id, and the
// keys of the generator's state file that a run sets.

#include "generador/busqueda/registro_banco.hpp"

#include <cstdio>

#include "generador/genoma/catalogo.hpp"
#include "generador/busqueda/generar.hpp"
#include "generador/genoma/mutacion.hpp"
#include "generador/genoma/reglas.hpp"
#include "generador/banco/admision.hpp"
#include "generador/banco/archivar.hpp"
#include "generador/banco/vaciar.hpp"
#include "generador/banco/migrar.hpp"
#include "generador/banco/curvas.hpp"
#include "motor/robusto.hpp"

namespace generador {

std::string ident(std::int64_t numero) {
  char b[32];
  std::snprintf(b, sizeof b, "G%05lld", static_cast<long long>(numero));
  return b;
}

// The first character is dropped without being checked, so "G00012" and "X00012" both give 12. An
// empty id leaves an empty text, which fails below like any other text without digits.
std::int64_t numero_de(const std::string& id) {
  const std::string resto = id.empty() ? std::string() : id.substr(1);
  // int() of the text: optional spaces and sign, digits only.
  size_t i = 0, n = resto.size();
  while (i < n && std::isspace(static_cast<unsigned char>(resto[i]))) ++i;
  while (n > i && std::isspace(static_cast<unsigned char>(resto[n - 1]))) --n;
  const std::string cifras = resto.substr(i, n - i);
  // j skips one leading sign; a sign with nothing after it leaves j equal to the size, so ok
  // starts false.
  size_t j = (!cifras.empty() && (cifras[0] == '+' || cifras[0] == '-')) ? 1 : 0;
  bool ok = j < cifras.size();
  for (size_t k = j; k < cifras.size(); ++k) ok = ok && std::isdigit(static_cast<unsigned char>(cifras[k]));
  if (!ok) throw comun::ValueError("invalid literal for int() with base 10: '" + resto + "'");
  // The digit check above leaves overflow as the one way stoll can fail; it is turned into
  // ValueError so that callers meet a single error type for a bad id.
  try {
    return std::stoll(cifras);
  } catch (const std::out_of_range&) {
    throw comun::ValueError("el número del id " + id + " es demasiado grande");
  }
}

std::string clave_banco(const Json& cfg, const std::string& clave_gen) {
  return comun::py_str(cfg.at("sim")) + "|" + comun::py_str(cfg.at("tf")) + "|" + comun::py_str(cfg.at("lado")) +
         "|" + clave_gen;
}

// A family that is not a string is never looked up and takes the same fallback group as an unknown
// one.
std::string grupo_de(const Json& fam) {
  const Senal* s = fam.is_string() ? senal(fam.get_ref<const std::string&>()) : nullptr;
  return s ? std::string(s->grupo) : std::string("Patrones de velas");
}

Json registro_banco(const Json& cfg, Hallazgo h) {
  const Json& cartera = cfg.at("cartera");
  const Json& ranking = cfg.at("ranking");
  Json r = Json::object();
  r["id"] = ident(h.numero);
  r["clave"] = clave_banco(cfg, clave(h.gen));
  r["cartera"] = comun::py_truthy(cartera) ? cartera : Json(nullptr);
  r["hora"] = comun::hora_local(FORMATO_HORA);
  r["mercado"] = cfg.at("sim");
  r["clase"] = cfg.at("clase");
  r["tf"] = cfg.at("tf");
  r["lado"] = cfg.at("lado");
  // The group and the rules text are read from h.gen here because the next statement after them
  // moves it away; the key above depends on the same order.
  std::string grupo = grupo_de(h.gen.at("fam"));
  Json texto = reglas(h.gen, comun::a_double(cfg.at("lado")));
  r["gen"] = std::move(h.gen);
  r["tamano"] = cfg.at("tamano");
  r["riesgo_pct"] = cfg.at("riesgo_pct");
  r["grupo"] = std::move(grupo);
  r["reglas"] = std::move(texto);
  r["eleccion"] = std::move(h.eleccion);
  r["ciegas"] = std::move(h.ciegas);
  r["nota"] = comun::py_round(h.nota, 3);
  r["ranking"] = comun::py_truthy(ranking) ? ranking : Json("nota");
  r["generacion"] = h.generacion;
  r["curva"] = std::move(h.curva);
  r["corte"] = motor::fecha_utc(h.corte);
  r["examen"] = nullptr;
  r["reserva"] = nullptr;
  return r;
}

RegistroPrevio registro_previo(const Json& cfg, Hallazgo h) {
  RegistroPrevio r;
  // The id, time and generation set here are placeholders: their text is left out of the pieces
  // and completar_registro overwrites them.
  r.registro = registro_banco(cfg, std::move(h));
  // The object's text is its members' texts joined by ", " inside braces;
  // the three values set at the admission cut it in four.
  std::size_t parte = 0;
  std::string* actual = &r.partes[0];
  *actual = "{";
  bool primero = true;
  for (auto it = r.registro.begin(); it != r.registro.end(); ++it) {
    if (!primero) *actual += ", ";
    primero = false;
    *actual += comun::dumps_utf8(Json(it.key()));
    *actual += ": ";
    // Exactly three keys match, so parte ends at 3, the last piece. They must come in the order
    // id, hora, generacion, since completar_registro fills the gaps in that order. Piece 0 is just
    // the brace and the "id" key; piece 1 runs from the comma after the id up to the "hora" key.
    if (it.key() == "id" || it.key() == "hora" || it.key() == "generacion") {
      actual = &r.partes[++parte];
      continue;
    }
    *actual += comun::dumps_utf8(it.value());
  }
  *actual += "}";
  return r;
}

// Assigning to keys that already exist keeps their places, so record and text agree. The other
// fields come from the stored pieces: changing one in r.registro after registro_previo would not
// reach the text.
std::string completar_registro(RegistroPrevio& r, std::int64_t numero, std::int64_t generacion) {
  Json& reg = r.registro;
  reg["id"] = ident(numero);
  reg["hora"] = comun::hora_local(FORMATO_HORA);
  reg["generacion"] = generacion;
  return r.partes[0] + comun::dumps_utf8(reg["id"]) + r.partes[1] + comun::dumps_utf8(reg["hora"]) + r.partes[2] +
         comun::dumps_utf8(reg["generacion"]) + r.partes[3];
}

void anotar_historia(Json& est, const char* clave, const Json& v) {
  Json& h = est[clave];
  // A missing key arrives here as null and, like any other value that is not a list, is replaced
  // by an empty list.
  if (!h.is_array()) h = Json::array();
  h.push_back(v);
  // The oldest values go first: 501 entries lose one, and a list that was already longer, say 620,
  // is cut by 120 at once.
  if (h.size() > HISTORIA) h.erase(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(h.size() - HISTORIA));
}

// Keys not named here survive from the previous run; content that is not an object is discarded
// whole.
void estado_inicio(Json& est, const Json& cfg) {
  if (!est.is_object()) est = Json::object();
  est["en_marcha"] = true;
  est["config"] = cfg;
  est["generacion"] = 0;
  est["evaluadas"] = 0;
  est["inicio"] = comun::ahora();
  est["mejor"] = Json::array();
  est["media"] = Json::array();
  est["reinicios"] = 0;
  est["error"] = nullptr;
  est["cerca"] = nullptr;
  est["hora"] = comun::hora_local(FORMATO_HORA);
}

std::string sin_datos(const Json& cfg) {
  return comun::py_str(cfg.at("sim")) + " no tiene datos en " + comun::py_str(cfg.at("tf"));
}

}  // namespace generador
