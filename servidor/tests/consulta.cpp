// Reading the request target, the query and the body length.
#include <gtest/gtest.h>

#include "servidor/http/peticion.hpp"

using servidor::http::valor_consulta;

TEST(Consulta, ComoLaLeeElNavegador) {
  struct {
    const char* consulta;
    const char* clave;
    const char* esperado;
  } casos[] = {
      {"id=G1", "id", "G1"},
      {"id=G1&id=G2", "id", "G1"},           // the first value
      {"id=&id=G2", "id", "G2"},             // an empty value does not count
      {"id&id=G2", "id", "G2"},              // nor a key without "="
      {"q=a+b%20c", "q", "a b c"},
      {"q=%C3%A1", "q", "\xc3\xa1"},
      {"q=%FF", "q", "\xef\xbf\xbd"},        // an invalid byte becomes U+FFFD
      {"q=%zz%4", "q", "%zz%4"},             // a broken escape stays as it is
      {"q=a;b=c", "q", "a;b=c"},             // only "&" separates
      {"q=a=b", "q", "a=b"},
      {"%71=x", "q", "x"},                   // the key is decoded too
      {"x=1", "q", "<defecto>"},
      {"", "q", "<defecto>"},
  };
  for (const auto& c : casos)
    EXPECT_EQ(valor_consulta(c.consulta, c.clave, "<defecto>"), c.esperado) << c.consulta;
}

TEST(Consulta, PartirElDestino) {
  auto d = servidor::http::partir("/api/x?a=1?b");
  EXPECT_EQ(d.ruta, "/api/x");
  EXPECT_EQ(d.consulta, "a=1?b");
  EXPECT_EQ(servidor::http::partir("/%2e").ruta, "/%2e");
}

TEST(Consulta, Utf8ConReemplazo) {
  using servidor::http::utf8_reemplazado;
  const std::string R = "\xef\xbf\xbd";
  EXPECT_EQ(utf8_reemplazado("a\xc3\xb1o"), "a\xc3\xb1o");
  EXPECT_EQ(utf8_reemplazado("\xc3"), R);
  EXPECT_EQ(utf8_reemplazado("\xe2\x82z"), R + "z");          // one mark for the cut sequence
  EXPECT_EQ(utf8_reemplazado("\xed\xa0\x80"), R + R + R);     // a surrogate is three bad bytes
  EXPECT_EQ(utf8_reemplazado("\xf0\x9f\x98\x80"), "\xf0\x9f\x98\x80");
  EXPECT_EQ(utf8_reemplazado("\xc0\xaf"), R + R);
}
