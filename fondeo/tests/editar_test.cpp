// Cleaning the user's templates and writing the templates file.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fondeo/fondeo.hpp"
#include "pruebas/pruebas.hpp"

namespace {

using comun::Json;
namespace fs = std::filesystem;

// A valid element as the interface sends it, with the fields of `cambios` set
// over it (a null in `cambios` sets the field to null).
Json cuenta(const Json& cambios = Json::object()) {
  Json r = Json::parse(R"({"empresa": "E", "programa": "P", "cuenta": "C", "capital": 1000,
                           "perdida_max": 10, "fases": [5]})");
  for (auto it = cambios.begin(); it != cambios.end(); ++it) r[it.key()] = it.value();
  return r;
}

std::optional<std::string> mensaje(const Json& lista) { return fondeo::validar_reglas(lista).mensaje; }

// The one cleaned record of a one-element list.
Json limpia(const Json& cambios) {
  fondeo::Limpieza l = fondeo::validar_reglas(Json::array({cuenta(cambios)}));
  if (l.mensaje) throw std::runtime_error(*l.mensaje);
  return l.lista.value().at(0);
}

TEST(ValidarReglas, MensajesParaElUsuario) {
  struct Caso {
    Json lista;
    std::string mensaje;
  };
  const std::string numeros = "Revisa los números de «Mía».";
  const std::string sin_nombre = "Revisa los números de «?».";
  const std::string capital = "El capital de «E · P · C» va de 100 a 10 millones.";
  const std::string perdida = "La pérdida máxima de «E · P · C» va de 0 a 50 %.";
  const Json nan = std::nan("");
  const Json inf = HUGE_VAL;
  const std::vector<Caso> casos{
      {nullptr, "No hay ninguna empresa."},
      {Json::object(), "No hay ninguna empresa."},
      {Json::array(), "No hay ninguna empresa."},
      {"[x]", "No hay ninguna empresa."},
      // Empty names take their defaults, a missing capital reads 0.0 (label 0K),
      // and the targets test comes before the capital test.
      {Json::array({Json::object()}), "«Mi empresa · Examen · 0K» necesita al menos una fase con objetivo."},
      {Json::array({cuenta({{"fases", Json::array({0, -1})}})}), "«E · P · C» necesita al menos una fase con objetivo."},
      {Json::array({cuenta({{"fases", ""}})}), "«E · P · C» necesita al menos una fase con objetivo."},
      {Json::array({cuenta({{"fases", {"x"}}, {"nombre", "Mía"}})}), numeros},
      {Json::array({cuenta({{"capital", "abc"}})}), sin_nombre},
      {Json::array({cuenta({{"capital", "abc"}, {"nombre", nullptr}})}), sin_nombre},
      {Json::array({cuenta({{"capital", "abc"}, {"nombre", 5}})}), "Revisa los números de «5»."},
      {Json::array({cuenta({{"dias_min", "2.5"}, {"nombre", "Mía"}})}), numeros},
      {Json::array({cuenta({{"dias_min", Json::array()}, {"nombre", "Mía"}})}), numeros},
      {Json::array({cuenta({{"dias_min", nan}, {"nombre", "Mía"}})}), numeros},
      {Json::array({cuenta({{"perdida_max", Json::object()}, {"nombre", "Mía"}})}), numeros},
      {Json::array({cuenta({{"fases", 5}, {"nombre", "Mía"}})}), numeros},
      {Json::array({cuenta({{"fases", "10"}, {"nombre", "Mía"}})}), numeros},
      {Json::array({cuenta({{"fases", {{"a", 1}}}, {"nombre", "Mía"}})}), numeros},
      {Json::array({cuenta({{"fases", {5, nullptr}}, {"nombre", "Mía"}})}), numeros},
      // Fields without a range rule refuse infinite and undefined numbers.
      {Json::array({cuenta({{"precio", "inf"}, {"nombre", "Mía"}})}), numeros},
      {Json::array({cuenta({{"perdida_diaria", "nan"}, {"nombre", "Mía"}})}), numeros},
      {Json::array({cuenta({{"bloqueo", nan}, {"nombre", "Mía"}})}), numeros},
      {Json::array({cuenta({{"consistencia", inf}, {"nombre", "Mía"}})}), numeros},
      {Json::array({cuenta({{"capital", 99.99}})}), capital},
      {Json::array({cuenta({{"capital", 10000000.01}})}), capital},
      {Json::array({cuenta({{"capital", nan}})}), capital},
      {Json::array({cuenta({{"capital", "-inf"}})}), capital},
      {Json::array({cuenta({{"perdida_max", 0}})}), perdida},
      {Json::array({cuenta({{"perdida_max", 50.01}})}), perdida},
      {Json::array({cuenta({{"perdida_max", ""}})}), perdida},
      {Json::array({cuenta({{"perdida_max", nan}})}), perdida},
      // A price past any real fee would not fit in the whole-number costs.
      {Json::array({cuenta({{"precio", 1e19}})}), "El precio de «E · P · C» va de 0 a 10 millones."},
      {Json::array({cuenta({{"precio", -1}})}), "El precio de «E · P · C» va de 0 a 10 millones."},
      // Two ids that come out equal: the message names it, for the second one.
      {Json::array({cuenta({{"id", "A.b"}}), cuenta({{"id", "a.B"}, {"capital", 1}})}),
       "Hay dos cuentas con el mismo identificador (a.b): cambia el nombre de una."},
      {Json::array({cuenta(), cuenta({{"fases", Json::array()}})}),
       "Hay dos cuentas con el mismo identificador (epc): cambia el nombre de una."},
      // The first element that breaks a rule decides; later ones are not looked at.
      {Json::array({cuenta({{"capital", 5}}), cuenta({{"fases", {"x"}}})}), capital},
  };
  for (const Caso& c : casos) EXPECT_EQ(mensaje(c.lista), c.mensaje) << comun::dumps_utf8(c.lista);
}

// Each row: the fields sent, the field looked at, and its cleaned value as
// Python's json.dumps writes it (so 2 and 2.0 differ).
TEST(ValidarReglas, ValoresLimpios) {
  struct Caso {
    Json enviados;
    const char* campo;
    const char* esperado;
  };
  const std::vector<Caso> casos{
      {{{"fases", {10, -1, 0, "5", 3, 2}}}, "fases", "[10.0, 5.0, 3.0]"},
      {{{"fases", {" 1e1 ", true}}}, "fases", "[10.0, 1.0]"},
      {{{"perdida_diaria", ""}}, "perdida_diaria", "null"},
      {{{"perdida_diaria", nullptr}}, "perdida_diaria", "null"},
      {{{"perdida_diaria", 0}}, "perdida_diaria", "0.0"},
      {{{"consistencia", 0}}, "consistencia", "0.0"},
      {{{"consistencia", "40"}}, "consistencia", "40.0"},
      {{{"arrastre", "cierre"}, {"bloqueo", 0}}, "bloqueo", "0.0"},
      {{{"arrastre", "cierre"}, {"bloqueo", ""}}, "bloqueo", "null"},
      {{{"arrastre", "no"}, {"bloqueo", 2}}, "bloqueo", "null"},
      {{{"arrastre", "Cierre"}, {"bloqueo", 2}}, "arrastre", "\"no\""},
      {{{"arrastre", "Cierre"}, {"bloqueo", 2}}, "bloqueo", "null"},
      {{}, "arrastre", "\"no\""},
      {{{"dias_min", 2.7}}, "dias_min", "2"},
      {{{"dias_min", "2"}}, "dias_min", "2"},
      {{{"dias_min", -2.7}}, "dias_min", "-2"},
      {{}, "dias_min", "0"},
      {{{"precio", "1e3"}}, "precio", "1000.0"},
      {{{"precio", " 5 "}}, "precio", "5.0"},
      {{}, "precio", "0.0"},
      {{{"capital", 100}}, "capital", "100.0"},
      {{{"capital", 10000000}}, "capital", "10000000.0"},
      {{{"perdida_max", 50}}, "perdida_max", "50.0"},
      {{{"moneda", "usd"}}, "moneda", "\"USD\""},
      {{{"moneda", "GBP"}}, "moneda", "\"USD\""},
      {{{"moneda", "EUR"}}, "moneda", "\"EUR\""},
      {{{"empresa", "  "}, {"programa", ""}}, "nombre", "\"Mi empresa · Examen · C\""},
      {{{"empresa", 5}, {"programa", 2.5}, {"cuenta", true}}, "nombre", "\"5 · 2.5 · True\""},
      {{{"nombre", "Otro"}}, "nombre", "\"E · P · C\""},
      {{{"cuenta", ""}, {"capital", 2500}}, "cuenta", "\"2.5K\""},
      {{{"cuenta", nullptr}, {"capital", 100000}}, "cuenta", "\"100K\""},
      {{{"cuenta", " "}, {"capital", 1234567}}, "cuenta", "\"1234.57K\""},
      {{{"id", "FTMO2_100K"}}, "id", "\"ftmo2_100k\""},
      {{{"id", ""}, {"empresa", "FTMO"}, {"programa", "2 fases"}, {"cuenta", "100K"}}, "id", "\"ftmo2fases100k\""},
      {{{"id", "a b-c"}}, "id", "\"abc\""},
      {{{"id", "%%%"}}, "id", "\"cuenta1\""},
      {{{"id", 12.5}}, "id", "\"12.5\""},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(comun::dumps_utf8(limpia(c.enviados)[c.campo]), c.esperado) << comun::dumps_utf8(c.enviados);
}

// Ids and trimmed names in any script. Expected values computed once with
// Python 3.11: "".join(ch for ch in s.lower() if ch.isalnum() or ch in "_.")[:30]
// and s.strip().
TEST(ValidarReglas, TextosUnicode) {
  const std::vector<std::pair<const char*, const char*>> ids{
      {"\u00c0\u00c9\u00ce \u014c\u00fc", "\u00e0\u00e9\u00ee\u014d\u00fc"},
      {"Stra\u00dfe", "stra\u00dfe"},
      {"\u039f\u0394\u039f\u03a3 \u0391\u03a3", "\u03bf\u03b4\u03bf\u03c2\u03b1\u03c2"},  // final sigma
      {"\u0130zmir", "izmir"},
      {"\u041c\u043e\u0441\u043a\u0432\u0430-1", "\u043c\u043e\u0441\u043a\u0432\u04301"},
      {"\u6771\u4eac\u0663", "\u6771\u4eac\u0663"},
      {"\u216b\u00bd\u00b2", "\u217b\u00bd\u00b2"},
      {"a\u0301b", "ab"},
      {"\u01c5emal", "\u01c6emal"},
      {"\U0001F4B0fondo", "fondo"},
      {"x\u00a0y", "xy"},
      {"\ufb01\u00b7\u1e9e", "\ufb01\u00df"},
      {"\u13a0\u13a1", "\uab70\uab71"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ_.0123456789", "abcdefghijklmnopqrstuvwxyz_.01"},
  };
  for (const auto& [id, esperado] : ids) EXPECT_EQ(limpia({{"id", id}})["id"], esperado) << id;
  // The cut counts characters, not bytes.
  std::string largo;
  for (int i = 0; i < 40; ++i) largo += "\u00e9";
  EXPECT_EQ(limpia({{"id", largo}})["id"].get<std::string>(), largo.substr(0, 60));

  const std::vector<std::pair<const char*, const char*>> recortes{
      {"\u3000 ACME\u00a0\x1c", "ACME"},
      {"\u200bX\u200b", "\u200bX\u200b"},
      {"\u0085a\u2028", "a"},
      {" \t\n", "Mi empresa"},
  };
  for (const auto& [empresa, esperado] : recortes)
    EXPECT_EQ(limpia({{"empresa", empresa}})["empresa"], esperado) << empresa;
}

TEST(ValidarReglas, ListaLargaPosicionesYPureza) {
  Json lista = Json::array();
  for (int i = 0; i < 301; ++i) lista.push_back(cuenta({{"id", "c" + std::to_string(i)}}));
  fondeo::Limpieza l = fondeo::validar_reglas(lista);
  EXPECT_FALSE(l.mensaje);
  EXPECT_EQ(l.lista.value().size(), 300u);
  EXPECT_EQ(l.lista.value().back()["id"], "c299");

  // An id that cleans to nothing takes the element's position, counted from 1.
  const Json tres = Json::array({cuenta({{"id", "a"}}), cuenta({{"id", "b"}}), cuenta({{"id", "·"}})});
  const std::string antes = comun::dumps_utf8(tres);
  fondeo::Limpieza t = fondeo::validar_reglas(tres);
  EXPECT_EQ(t.lista.value()[2]["id"], "cuenta3");
  EXPECT_EQ(comun::dumps_utf8(tres), antes);  // the elements sent are not changed
}

TEST(ValidarReglas, ElementoQueNoEsRegistroEsUnError) {
  for (const Json& malo : {Json("texto"), Json(5), Json::array()}) {
    try {
      fondeo::validar_reglas(Json::array({cuenta(), malo}));
      ADD_FAILURE() << malo;
    } catch (const std::exception& e) {
      EXPECT_EQ(comun::texto_error(e), "TypeError: la cuenta 2 de la lista no es un registro");
    }
  }
}

// The templates file as Python's json.dumps(x, indent=1, ensure_ascii=False)
// writes the cleaned list (golden made once with Python 3.11).
const char* const GUARDADO = R"([
 {
  "id": "mifirmaretorápido2.5k",
  "empresa": "Mi Firma",
  "programa": "Reto «rápido»",
  "cuenta": "2.5K",
  "moneda": "USD",
  "nombre": "Mi Firma · Reto «rápido» · 2.5K",
  "capital": 2500.0,
  "precio": 49.0,
  "perdida_diaria": null,
  "perdida_max": 5.0,
  "arrastre": "cierre",
  "bloqueo": 0.0,
  "consistencia": null,
  "dias_min": 2,
  "fases": [
   8.0,
   4.5
  ]
 },
 {
  "id": "über_1",
  "empresa": "Ünal",
  "programa": "Fase\tÚnica",
  "cuenta": "100K",
  "moneda": "EUR",
  "nombre": "Ünal · Fase\tÚnica · 100K",
  "capital": 100000.0,
  "precio": 0.5,
  "perdida_diaria": 0.0,
  "perdida_max": 10.0,
  "arrastre": "no",
  "bloqueo": null,
  "consistencia": 40.0,
  "dias_min": 3,
  "fases": [
   10.0
  ]
 }
])";

Json enviadas() {
  return Json::parse(R"([
    {"id": "", "empresa": " Mi Firma ", "programa": "Reto «rápido»", "cuenta": "", "moneda": "eur",
     "capital": "2500", "precio": 49, "perdida_diaria": "", "perdida_max": 5, "arrastre": "cierre",
     "bloqueo": 0, "consistencia": null, "dias_min": 2.7, "fases": [8, "4.5"]},
    {"id": "ÜBER_1", "empresa": "Ünal", "programa": "Fase\tÚnica", "cuenta": "100K", "moneda": "EUR",
     "nombre": "otro", "capital": 100000, "precio": "0.5", "perdida_diaria": 0, "perdida_max": "10",
     "arrastre": "no", "bloqueo": 3, "consistencia": "40", "dias_min": "3", "fases": [10], "extra": 1}])");
}

TEST(GuardarReglas, ArchivoComoLoEscribePythonYLeidoDeVuelta) {
  pruebas::DatosTemporales datos;
  const Json limpias = fondeo::validar_reglas(enviadas()).lista.value();
  fondeo::guardar_reglas(limpias);
  EXPECT_EQ(pruebas::leer(fondeo::ARCHIVO()), GUARDADO);
  EXPECT_EQ(comun::dumps_utf8(fondeo::reglas()), comun::dumps_utf8(limpias));
  EXPECT_EQ(fondeo::regla_por_id("über_1")["precio"], 0.5);

  // Restoring writes the built-in records with their own kinds and key order.
  fondeo::guardar_reglas(fondeo::PLANTILLAS());
  EXPECT_EQ(comun::dumps_utf8(fondeo::reglas()), comun::dumps_utf8(fondeo::PLANTILLAS()));
  const std::string texto = pruebas::leer(fondeo::ARCHIVO());
  EXPECT_EQ(texto.rfind("[\n {\n  \"id\": \"ftmo2_10k\",\n  \"empresa\": \"FTMO\",\n", 0), 0u);
  EXPECT_NE(texto.find("\"nombre\": \"FTMO · 2 fases · 10K\""), std::string::npos);
  EXPECT_EQ(texto.back(), ']');
}

TEST(GuardarReglas, UnFalloNoPierdeNada) {
  pruebas::DatosTemporales datos;
  fondeo::guardar_reglas(fondeo::validar_reglas(enviadas()).lista.value());
  const std::string antes = pruebas::leer(fondeo::ARCHIVO());

  // A list with an element that is text is refused before anything is written.
  EXPECT_THROW(fondeo::validar_reglas(Json::array({cuenta(), "x"})), comun::ErrorPy);
  // A text that is not valid UTF-8 cannot be written: the old file stays.
  const Json mala = fondeo::validar_reglas(Json::array({cuenta({{"empresa", "A\xff"}})})).lista.value();
  EXPECT_THROW(fondeo::guardar_reglas(mala), comun::ErrorPy);
  EXPECT_EQ(pruebas::leer(fondeo::ARCHIVO()), antes);
  size_t archivos = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(fondeo::ARCHIVO().parent_path()))
    archivos += e.is_regular_file();
  EXPECT_EQ(archivos, 1u);  // no temporary file left behind
}

TEST(GuardarReglas, QuienLeeMientrasSeGuardaVeSiempreLaListaDelUsuario) {
  pruebas::DatosTemporales datos;
  const Json a = fondeo::validar_reglas(enviadas()).lista.value();
  const Json b = fondeo::validar_reglas(Json::array({cuenta({{"id", "b"}})})).lista.value();
  fondeo::guardar_reglas(a);
  std::atomic<bool> fin{false};
  std::atomic<int> lecturas{0}, ajenas{0};
  std::thread lector([&] {
    while (!fin) {
      const std::string primera = fondeo::reglas().at(0).at("id").get<std::string>();
      if (primera != "mifirmaretorápido2.5k" && primera != "b") ++ajenas;
      ++lecturas;
    }
  });
  for (int i = 0; i < 200; ++i) fondeo::guardar_reglas(i % 2 ? a : b);
  fin = true;
  lector.join();
  EXPECT_GT(lecturas, 0);
  EXPECT_EQ(ajenas, 0);
}

}  // namespace
