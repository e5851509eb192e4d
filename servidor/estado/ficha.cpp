/*
 * Turns one strategy record into a self-contained HTML page. ficha fetches the record with its
 * detail and its rule export, hoja_estrategia takes the blocks out of it, and the small helpers
 * write each block as table rows that are joined in page order. Missing figures print as "None" or
 * a default, while a block of the wrong type throws, so a damaged record gives an error and not a
 * misleading sheet.
 */
#include "servidor/estado/ficha.hpp"

#include <cstdio>
#include <vector>

#include "generador/generador.hpp"
#include "servidor/estado/estrategia.hpp"

namespace servidor {

namespace {

// A value as the sheet prints it: a text as it is, a number in its shortest
// form ("3.0", "1e-05"), a missing value as "None".
std::string t(const Json& v) { return comun::py_str(v); }

// m[k], or `defecto` when m lacks k (m is a map).
Json de(const Json& m, const char* k, const Json& defecto = nullptr) {
  // The default replaces an absent key only. A key that is present with null gives null: {"hora":
  // null} prints "None", while a record without "hora" prints nothing there.
  auto it = m.find(k);
  return it == m.end() ? defecto : *it;
}

// A map that may be missing, null or empty (then {}); anything else throws.
Json mapa_o_vacio(const Json& v, const char* k) {
  // Truthiness is tested before the type, so a null block becomes {} instead of failing the map
  // test.
  if (!comun::py_truthy(v)) return Json::object();
  if (!v.is_object()) throw comun::TypeError(std::string("'") + k + "' no es un mapa");
  return v;
}

// m[k] when present (it must be a map), {} when absent.
Json submapa(const Json& m, const char* k) {
  // Stricter than mapa_o_vacio: only an absent key gives {}, and a null stays null and throws
  // below.
  Json v = de(m, k, Json::object());
  if (!v.is_object()) throw comun::TypeError(std::string("'") + k + "' no es un mapa");
  return v;
}

// Both cells are escaped here, so callers pass plain text. Text escaped beforehand would be
// escaped twice, and "A & B" would show on the page as "A &amp; B".
std::string fila(std::string_view a, const std::string& b) {
  return "<tr><th>" + escapar_html(a) + "</th><td>" + escapar_html(b) + "</td></tr>";
}

std::string marca(const Json& v) { return comun::py_truthy(v) ? "✔ pasa" : "✘ no pasa"; }

// `f` must hold exactly one conversion for a double. snprintf never writes past the 64 bytes of
// `b`: a longer result is cut to 63 characters.
std::string formato(const char* f, double x) {
  char b[64];
  std::snprintf(b, sizeof b, f, x);
  return b;
}

// Works on an empty map too: each figure then reads "None", and the row stays in the table.
std::string tramo(const Json& m) {
  return t(de(m, "ops")) + " operaciones · " + t(de(m, "anual")) + " % anual · factor " + t(de(m, "pf")) +
         " · caída " + t(de(m, "caida")) + " %";
}

// The filters go between entry and exit, one row each; a missing, null or empty "filtros" leaves
// just those two rows.
std::string filas_reglas(const Json& reglas) {
  std::string s = fila("Entrada", t(de(reglas, "entrada", "")));
  const Json filtros = de(reglas, "filtros");
  if (comun::py_truthy(filtros))
    for (const Json& f : filtros) s += fila("Filtro", t(f));
  return s + fila("Salida", t(de(reglas, "salida", "")));
}

std::string filas_sensibilidad(const Json& estres) {
  // An absent list gives no rows, hence an empty table; a null one throws like any other value
  // that is not a list.
  const Json lista = de(estres, "sensibilidad", Json::array());
  if (!lista.is_array()) throw comun::TypeError("'sensibilidad' no es una lista");
  std::string s;
  for (const Json& p : lista) {
    const Json& pasa = comun::campo(p, "pasa");
    s += "<tr><td>" + escapar_html(t(comun::campo(p, "parametro"))) + "</td><td>" +
         escapar_html(valores_sensibilidad(p)) + "</td><td>" + escapar_html(marca(pasa)) + "</td></tr>";
  }
  return s;
}

// Each block has three outcomes: a true mark is a pass, a block with content but no true mark is a
// failure, and an empty block was never tried. So {"aprobado": false} prints "suspendido" and {}
// prints "sin hacer". The key is "aprobado" for the exam but "aprobada" for the reserve.
std::string examen_y_reserva(const Json& examen, const Json& reserva) {
  const std::string ex = comun::py_truthy(de(examen, "aprobado")) ? "aprobado"
                         : !examen.empty()                          ? "suspendido"
                                                                    : "sin hacer";
  const std::string rs = comun::py_truthy(de(reserva, "aprobada")) ? "aprobada"
                         : !reserva.empty()                         ? "suspendida"
                                                                    : "sin probar";
  return fila("Examen", ex) + fila("Reserva", rs);
}

// Lines 12 to 14: the reading of the trades in R.
std::vector<std::string> lineas_lectura(const Json& l) {
  // The units are joined to the text afterwards, so a missing figure reads "None %". The table
  // opens in the first string and closes in the third, which ties the three together in this
  // order.
  auto v = [&](const char* k) { return t(de(l, k)); };
  return {"<h2>3 · Lectura en R (paso 5)</h2><table>" + fila("Resultado medio por operación", v("r_medio") + " R") +
              fila("Aciertos", v("aciertos") + " %"),
          fila("Ganancia media / pérdida media",
               v("ganancia_media_R") + " R / " + v("perdida_media_R") + " R (ratio " + v("ratio") + ")") +
              fila("Acierto necesario para no perder", v("acierto_necesario") + " %"),
          fila("Mayor ganancia frente a la media", v("mayor_entre_media") + " veces") +
              fila("Peso de las 3 mejores en el beneficio", v("peso_3_mejores") + " %") +
              fila("Muestra", v("operaciones") + " operaciones (" + v("muestra") + ")") + "</table>"};
}

// Lines 15 to 20: the stress test.
std::vector<std::string> lineas_estres(const Json& estres) {
  // An absent part becomes {}: its figures print as "None" and its mark as "✘ no pasa", because
  // null counts as false.
  const Json fuera = submapa(estres, "fuera"), costes = submapa(estres, "costes"),
             sin = submapa(estres, "sin_mejores"), racha = submapa(estres, "racha");
  std::string f = t(de(fuera, "ops")) + " operaciones · " + t(de(fuera, "neto")) + " % · factor " +
                  t(de(fuera, "pf")) + " — " + marca(de(fuera, "pasa"));
  // The number of trades is not compared here; the note depends on the flag "cuenta" alone, and a
  // missing flag also adds it.
  if (!comun::py_truthy(de(fuera, "cuenta"))) f += " (menos de 30: no concluyente)";
  // hoja_estrategia picks these strings by index, 0 to 5, so adding or removing one means changing
  // it too. The table opened in the first closes in the fifth; the sixth brings its own.
  return {
      "<h2>4 · Prueba de estrés (paso 6)</h2><p class=\"v\">Veredicto: " +
          escapar_html(t(de(estres, "veredicto", "—"))) + "</p><table>",
      fila("Fuera de muestra (a ciegas)", f),
      fila("Costes dobles", t(de(costes, "neto")) + " % · factor " + t(de(costes, "pf")) + " — " +
                                marca(de(costes, "pasa"))),
      fila("Sin el 5 % de las mejores", "quitadas " + t(de(sin, "quitadas")) + " · " + t(de(sin, "neto")) +
                                            " % — " + marca(de(sin, "pasa"))),
      fila("Peor racha (1.000 historias)", "ruina (perder el 50 %): " + t(de(racha, "ruina")) +
                                               " % · caída del peor 5 %: " + t(de(racha, "caida_peor5")) +
                                               " % — " + marca(de(racha, "pasa"))) +
          "</table>",
      "<h3>Sensibilidad de los parámetros (±10 y ±20 %)</h3><table>" + filas_sensibilidad(estres) + "</table>"};
}

// Line 8: the heading.
std::string cabecera(const std::string& ident, const Json& r) {
  // Only a number above zero reads as "Compras"; 0 and negative numbers read as "Ventas".
  const std::string lado = comun::a_double(comun::campo(r, "lado")) > 0 ? "Compras" : "Ventas";
  // A percentage is shown only for the size "riesgo": riesgo_pct 0.5 gives "riesgo del 0.5 % por
  // operación", and 1 stands in when the key is absent.
  const std::string tamano = de(r, "tamano") == "riesgo"
                                 ? "riesgo del " + t(de(r, "riesgo_pct", 1)) + " % por operación"
                                 : "todo el capital en cada operación";
  return "<h1>Estrategia " + escapar_html(ident) + " · " + escapar_html(t(comun::campo(r, "mercado"))) + " " +
         escapar_html(t(comun::campo(r, "tf"))) + "</h1><p>" + lado + " · generación " +
         escapar_html(t(de(r, "generacion"))) + " · " + escapar_html(t(de(r, "hora", ""))) +
         " · tamaño: " + escapar_html(tamano) + "</p>";
}

}  // namespace

// Each input byte is looked at once, so the "&" of a reference just written is not escaped again.
// The bytes of a UTF-8 character outside ASCII match no case and pass through unchanged.
std::string escapar_html(std::string_view texto) {
  std::string s;
  s.reserve(texto.size());
  for (char c : texto) {
    switch (c) {
      case '&': s += "&amp;"; break;
      case '<': s += "&lt;"; break;
      case '>': s += "&gt;"; break;
      case '"': s += "&quot;"; break;
      case '\'': s += "&#x27;"; break;
      default: s += c;
    }
  }
  return s;
}

std::string valores_sensibilidad(const Json& parametro) {
  std::string s;
  for (const Json& v : comun::campo(parametro, "valores")) {
    if (!s.empty()) s += " · ";
    // The factor becomes a change against 1: factor 1.1 with neto -3.4 gives (1.1 - 1) * 100 = 10,
    // hence "+10%: -3.4 %". The "%%" in the format prints one percent sign.
    s += formato("%+.0f%%", (comun::a_double(comun::campo(v, "factor")) - 1) * 100) + ": " +
         formato("%+.1f", comun::a_double(comun::campo(v, "neto"))) + " %";
  }
  return s;
}

// Nothing is read or computed from outside: the page follows from the three arguments alone, so
// the caller must have put the detail into `r` already.
std::string hoja_estrategia(const std::string& ident, const Json& r, const Json& exportado) {
  const Json& detalle = comun::campo(r, "detalle");
  // The blocks are checked before any HTML is put together; from here on the row helpers can look
  // up keys without asking again whether they hold a map.
  const Json lectura = mapa_o_vacio(de(detalle, "lectura"), "lectura");
  const Json estres = mapa_o_vacio(de(detalle, "estres"), "estres");
  const Json reglas = mapa_o_vacio(de(r, "reglas"), "reglas");
  const Json examen = mapa_o_vacio(de(r, "examen"), "examen");
  const Json reserva = mapa_o_vacio(de(r, "reserva"), "reserva");
  const Json eleccion = mapa_o_vacio(de(r, "eleccion"), "eleccion");
  const Json ciegas = mapa_o_vacio(de(r, "ciegas"), "ciegas");
  const Json exp = mapa_o_vacio(exportado, "exportado");
  const auto lec = lineas_lectura(lectura);
  const auto est = lineas_estres(estres);
  // The elements stand in page order and some tables span several of them: the results table opens
  // with "Elección" and closes after "Nota". Moving one element alone would break the markup.
  std::vector<std::string> l = {
      "<!doctype html><html lang=\"es\"><head><meta charset=\"utf-8\"><title>Ficha " + escapar_html(ident) +
          "</title><style>",
      "body{font:14px/1.5 -apple-system,Inter,sans-serif;color:#1d2433;background:#fff;max-width:900px;margin:24px "
      "auto;padding:0 16px}",
      "h1{font-size:22px;margin:0} h2{font-size:16px;border-bottom:2px solid #2f6fed;padding-bottom:4px;margin-top:28px}",
      "table{border-collapse:collapse;width:100%} th,td{text-align:left;padding:4px 8px;border-bottom:1px solid "
      "#e3e7ee;vertical-align:top} th{width:42%;color:#5b6477;font-weight:500}",
      ".v{display:inline-block;padding:4px 10px;border-radius:6px;background:#eef3ff;font-weight:600} "
      "pre{background:#f5f7fa;padding:10px;font-size:11px;white-space:pre-wrap}",
      ".b{margin:12px 0} button{padding:6px 12px} @media print{.b{display:none} pre{font-size:9px}}</style></head><body>",
      "<div class=\"b\"><button onclick=\"print()\">Imprimir o guardar en PDF</button></div>",
      cabecera(ident, r),
      "<h2>1 · Reglas</h2><table>" + filas_reglas(reglas) + "</table>",
      "<h2>2 · Resultados</h2><table>" + fila("Elección (70 %)", tramo(eleccion)),
      fila("A ciegas (30 %)", tramo(ciegas)) + fila("Nota", t(de(r, "nota"))) + "</table>",
      lec[0], lec[1], lec[2],
      est[0], est[1], est[2], est[3], est[4], est[5],
      "<h2>5 · Examen y reserva</h2><table>" + examen_y_reserva(examen, reserva) + "</table>",
      "<h2>6 · Reglas para programarla</h2><pre>" + escapar_html(t(de(exp, "texto", ""))) +
          "</pre><p style=\"color:#5b6477\">Generada con Trivela. Solo para estudio: no es una recomendación de "
          "inversión y ningún resultado pasado asegura los futuros.</p></body></html>"};
  std::string html;
  // The line break goes between elements and not before the first, so the page begins with its
  // doctype.
  for (size_t i = 0; i < l.size(); ++i) html += (i ? "\n" : "") + l[i];
  return html;
}

std::optional<std::string> ficha(const std::string& ident) {
  // The sheet prints no trade rows, so a limited number of them is enough here, whereas
  // detalle_calculado asks for all.
  const Json r = detalle_guardada(ident, generador::FILAS_DETALLE);
  if (!comun::py_truthy(r)) return std::nullopt;
  // The export is requested only once the record is known to exist; a null export leaves the last
  // block empty.
  return hoja_estrategia(ident, r, generador::exportar(ident));
}

}  // namespace servidor
