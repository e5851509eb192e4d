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

// The sheet of the bank strategy `ident`: its detail computed now and its rule
// export written now. nullopt when the bank does not hold it. Failures pass on.
std::optional<std::string> ficha(const std::string& ident);

// The page for a strategy that is no longer in the bank.
inline constexpr const char* FICHA_NO_ESTA =
    "<p style='font:16px sans-serif;margin:40px'>Esta estrategia ya no está en el banco: el buscador la ha "
    "sustituido por otra mejor. Las que aprueban el examen no salen nunca del banco.</p>";

}  // namespace servidor
