// The printable sheet of a bank strategy: rules, results, reading in R,
// stress test, exam and reserve marks and the rules for programming it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "comun/comun.hpp"

namespace servidor {

using comun::Json;

// The text with & < > " ' written as the references &amp; &lt; &gt; &quot; &#x27;.
std::string escapar_html(std::string_view texto);

// The values of one parameter of the sensitivity test: for each of its
// "valores", the change of the factor as a signed whole percentage, ": ", the
// net result signed with one decimal and " %" ("-20%: +2.0 %"), joined by " · ".
std::string valores_sensibilidad(const Json& parametro);

// The sheet's HTML for the record `registro` (a bank entry with its computed
// "detalle") and the rule export `exportado` (null or {} when there is none).
// Every value that comes from the files is escaped. A record without
// "mercado", "tf", "lado" or "detalle", or a stress block that holds something
// else where a map or a list belongs, throws.
std::string hoja_estrategia(const std::string& ident, const Json& registro, const Json& exportado);

// The sheet of strategy `ident`, from the bank or, once it has left it, from
// its archive line: its detail computed now and its rule export written now.
// nullopt when neither holds it. Failures pass on.
std::optional<std::string> ficha(const std::string& ident);

// Why a strategy can no longer be found: the searcher replaced it and its
// line is in no archive either (tested ones stay in the archive of tested
// strategies, shown under "Probadas").
inline constexpr const char* NO_ESTA_EN_NINGUNA =
    "Esta estrategia ya no está en el banco ni en el archivo: el buscador la ha sustituido por otra mejor.";

// The page for a strategy that is nowhere to be found.
inline const std::string FICHA_NO_ESTA =
    std::string("<p style='font:16px sans-serif;margin:40px'>") + NO_ESTA_EN_NINGUNA + "</p>";

}  // namespace servidor
