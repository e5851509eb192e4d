// The HTTP front through real sockets: the checks, the route table, the
// bodies, the static files, slow clients, start-up and shutdown.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <regex>

#include "fondeo/fondeo.hpp"
#include "servidor/api/datos.hpp"
#include "servidor/http/guardia.hpp"
#include "servidor/tests/ayuda.hpp"

using namespace prueba_servidor;
using pruebas::Cabeceras;
using pruebas::conectar;

namespace {

const std::string RECHAZO = R"({"ok": false, "texto": "Petici\u00f3n rechazada."})";
const std::string DESCONOCIDA = R"({"ok": false, "texto": "Acción desconocida."})";

// Pastes texto between the quotes without escaping it, so it must hold no quote or backslash. The
// spaces after the colons and the comma count, because callers compare the whole body.
std::string ok_texto(bool ok, const std::string& texto) {
  return std::string(R"({"ok": )") + (ok ? "true" : "false") + R"(, "texto": ")" + texto + R"("})";
}

// A catalogue row with text outside ASCII, which goes out as it is.
void con_catalogo(servidor::OpcionesServidor& op) {
  op.servicios.descargar.catalogo = [] {
    return Json::parse(R"([{"id": "duka:forex:EURUSD:1h", "nombre": "Euro/Dólar"}])");
  };
}

// One request and the reply it must get. Only the header values go through sustituir(), so a
// marker written in objetivo, cuerpo or esperado would be used literally.
struct Caso {
  const char* nombre;
  std::string metodo, objetivo;
  // "$H" stands for "127.0.0.1:PORT", "$P" for the port, "$T" for the token,
  // "$G" for this start's cookie ("trivela_PORT=value"), "$V" for its value.
  Cabeceras cabeceras;
  std::string cuerpo;
  int estado;
  std::string esperado;  // the whole body, or "~text": a body that starts with text
};

// Gives "$t", the token in the wrong letter case. The cast to unsigned char is needed because
// toupper() is undefined for negative char values.
std::string mayusculas(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Replaces every marker in one header value. Markers are case-sensitive, so "$T" and "$t" are
// different ones, and text that matches none of them passes through unchanged.
std::string sustituir(std::string s, ServidorDePrueba& srv) {
  std::vector<std::pair<std::string, std::string>> marcas = {
      {"$H", srv.host()}, {"$P", std::to_string(srv.puerto())}, {"$T", srv.token()}, {"$t", mayusculas(srv.token())}};
  // Only asked for when used: buying the cookie spends the start-up address.
  if (s.find("$G") != std::string::npos || s.find("$V") != std::string::npos) {
    const std::string& g = srv.galleta();
    // The value is whatever follows the first '='. With port 8080 and the cookie
    // "trivela_8080=ab", "$V" is "ab", and "trivela_$P=x$V" becomes "trivela_8080=xab", a cookie
    // with the right name and a wrong value.
    marcas.insert(marcas.end(), {{"$G", g}, {"$V", g.substr(g.find('=') + 1)}});
  }
  for (const auto& [marca, valor] : marcas) {
    // The search goes on after the inserted text, so a value that happened to contain its own
    // marker could not make this loop run forever.
    for (size_t p = s.find(marca); p != std::string::npos; p = s.find(marca, p + valor.size()))
      s.replace(p, marca.size(), valor);
  }
  return s;
}

}  // namespace

// Runs the whole table against one server, so a case must not leave anything behind that changes
// the reply of a later one.
TEST(Frente, TablaDeCasosDeRutasYComprobaciones) {
  ServidorDePrueba srv([](servidor::OpcionesServidor& op) {
    con_catalogo(op);
    op.espera_http = std::chrono::milliseconds(500);  // the cut upload waits this long for its bytes
  });
  const std::string pagina = "<p></p>\n<i></i>";
  const std::string accion = R"({"accion": "nada"})";
  // The usual valid request: the right host plus the token. HT is the same set under another name,
  // used in the POST rows.
  const Cabeceras H = {{"Host", "$H"}, {"X-Token", "$T"}};
  const Cabeceras HT = H;
  // No token here, so the cookie alone has to open the door. An unrelated cookie goes first, which
  // makes the server look for its own among several.
  const Cabeceras G = {{"Host", "$H"}, {"Cookie", "otra=1; $G"}};
  // Valid JSON, but too long: 25 characters before the run of 'a', 20000 in it and 2 after make
  // 20027 bytes against a limit of 20000.
  std::string cortado = R"({"accion": "nada", "x": ")" + std::string(20000, 'a') + R"("})";
  // The 18 bytes of accion are padded with spaces to 20000, then "basura" makes 20006. Cut to
  // 20000 it sits exactly on the limit and is accepted; whole, it must give an "Error: " reply and
  // not the size message.
  std::string relleno = accion + std::string(20000 - accion.size(), ' ') + "basura";
  // Refusals take three forms: text for the page without a key, "{}" for other GETs, and RECHAZO
  // for POSTs. The refusal comes before the route check, so a POST to a GET route is 403 without
  // the token and 404 with it. The declared lengths 1048577 and 419430401 are one byte past 1 MB
  // and 400 MB (400 x 1048576 = 419430400).
  std::vector<Caso> casos = {
      {"pagina", "GET", "/", H, "", 200, pagina},
      {"pagina por localhost", "GET", "/", {{"Host", "localhost:$P"}, {"X-Token", "$T"}}, "", 200, pagina},
      {"la consulta no cuenta", "GET", "/?x=1", H, "", 200, pagina},
      {"host en mayusculas", "GET", "/", {{"Host", "LOCALHOST:$P"}, {"X-Token", "$T"}}, "", 403, "{}"},
      {"host sin puerto", "GET", "/", {{"Host", "127.0.0.1"}, {"X-Token", "$T"}}, "", 403, "{}"},
      {"host ipv6", "GET", "/", {{"Host", "[::1]:$P"}, {"X-Token", "$T"}}, "", 403, "{}"},
      {"otro nombre", "GET", "/", {{"Host", "trivela.example:$P"}, {"X-Token", "$T"}}, "", 403, "{}"},
      {"sin host", "GET", "/", {{"X-Token", "$T"}}, "", 403, "{}"},
      {"el primer host manda", "GET", "/", {{"Host", "otro:1"}, {"Host", "$H"}, {"X-Token", "$T"}}, "", 403, "{}"},
      {"desde otro sitio", "GET", "/", {{"Host", "$H"}, {"X-Token", "$T"}, {"Sec-Fetch-Site", "cross-site"}}, "", 403, "{}"},
      {"desde otro puerto", "GET", "/", {{"Host", "$H"}, {"X-Token", "$T"}, {"Sec-Fetch-Site", "same-site"}}, "", 403, "{}"},
      {"misma pagina", "GET", "/", {{"Host", "$H"}, {"X-Token", "$T"}, {"Sec-Fetch-Site", "same-origin"}}, "", 200, pagina},
      {"escrita a mano", "GET", "/", {{"Host", "$H"}, {"X-Token", "$T"}, {"Sec-Fetch-Site", "none"}}, "", 200, pagina},
      {"origen ajeno", "GET", "/", {{"Host", "$H"}, {"X-Token", "$T"}, {"Origin", "http://malo.example"}}, "", 403, "{}"},
      {"origen con otro nombre", "GET", "/", {{"Host", "$H"}, {"X-Token", "$T"}, {"Origin", "http://localhost:$P"}}, "", 403, "{}"},
      {"origen propio", "GET", "/", {{"Host", "$H"}, {"X-Token", "$T"}, {"Origin", "http://$H"}}, "", 200, pagina},
      {"sin llave", "GET", "/", {{"Host", "$H"}}, "", 403, "~Acceso denegado: abra Trivela"},
      {"sin llave con secreto falso", "GET", "/?t=0123456789abcdef0123456789abcdef", {{"Host", "$H"}}, "", 403,
       "~Acceso denegado"},
      {"token en otra letra", "GET", "/", {{"Host", "$H"}, {"X-Token", "$t"}}, "", 403, "~Acceso denegado"},
      {"galleta", "GET", "/", G, "", 200, pagina},
      {"galleta con el token", "GET", "/", {{"Host", "$H"}, {"Cookie", "trivela_$P=$T"}}, "", 403, "~Acceso denegado"},
      {"galleta de otro puerto", "GET", "/", {{"Host", "$H"}, {"Cookie", "trivela_1=$V"}}, "", 403, "~Acceso denegado"},
      {"galleta mala", "GET", "/", {{"Host", "$H"}, {"Cookie", "trivela_$P=x$V"}}, "", 403, "~Acceso denegado"},
      {"galleta como token", "GET", "/api/catalogo", {{"Host", "$H"}, {"X-Token", "$V"}}, "", 403, "{}"},
      {"post galleta con el token", "POST", "/api/accion", {{"Host", "$H"}, {"Cookie", "trivela_$P=$T"}}, accion, 403,
       RECHAZO},
      {"api sin llave", "GET", "/api/catalogo", {{"Host", "$H"}}, "", 403, "{}"},
      {"icono sin llave", "GET", "/icono.png", {{"Host", "$H"}}, "", 403, "{}"},
      {"api con galleta", "GET", "/api/catalogo", G, "", 200,
       R"([{"id": "duka:forex:EURUSD:1h", "nombre": "Euro/Dólar"}])"},
      {"post con galleta", "POST", "/api/accion", G, accion, 200, DESCONOCIDA},
      {"post galleta mala", "POST", "/api/accion", {{"Host", "$H"}, {"Cookie", "trivela_$P="}}, accion, 403, RECHAZO},
      {"icono", "GET", "/icono.png", H, "", 200, ICONO},
      {"favicon", "GET", "/favicon.ico", H, "", 200, ICONO},
      {"catalogo", "GET", "/api/catalogo", H, "", 200, R"([{"id": "duka:forex:EURUSD:1h", "nombre": "Euro/Dólar"}])"},
      {"barra final", "GET", "/api/catalogo/", H, "", 404, "{}"},
      {"mayusculas", "GET", "/API/CATALOGO", H, "", 404, "{}"},
      {"sin descifrar", "GET", "/api/%63atalogo", H, "", 404, "{}"},
      {"ruta desconocida", "GET", "/nada", H, "", 404, "{}"},
      {"post bueno", "POST", "/api/accion", HT, accion, 200, DESCONOCIDA},
      {"post por localhost", "POST", "/api/accion", {{"Host", "localhost:$P"}, {"X-Token", "$T"}}, accion, 200,
       DESCONOCIDA},
      {"post con consulta", "POST", "/api/accion?x=1", HT, accion, 200, DESCONOCIDA},
      {"post host sin puerto", "POST", "/api/accion", {{"Host", "localhost"}, {"X-Token", "$T"}}, accion, 403,
       RECHAZO},
      {"post sin host", "POST", "/api/accion", {{"X-Token", "$T"}}, accion, 403, RECHAZO},
      {"post sin token", "POST", "/api/accion", {{"Host", "$H"}}, accion, 403, RECHAZO},
      {"post token vacio", "POST", "/api/accion", {{"Host", "$H"}, {"X-Token", ""}}, accion, 403, RECHAZO},
      {"post token corto", "POST", "/api/accion", {{"Host", "$H"}, {"X-Token", "ab"}}, accion, 403, RECHAZO},
      {"post de otro sitio", "POST", "/api/accion", {{"Host", "$H"}, {"X-Token", "$T"}, {"Origin", "null"}}, accion,
       403, RECHAZO},
      {"post a ruta get", "POST", "/api/estado", HT, accion, 404, "{}"},
      {"post a ruta get sin token", "POST", "/api/estado", {{"Host", "$H"}}, accion, 403, RECHAZO},
      {"post sin cuerpo", "POST", "/api/accion", HT, "", 200, "~{\"ok\": false, \"texto\": \"Error: "},
      {"post no objeto", "POST", "/api/accion", HT, "[1]", 200, "~{\"ok\": false, \"texto\": \"Error: TypeError: "},
      {"post de 20000", "POST", "/api/accion", HT, relleno.substr(0, 20000), 200, DESCONOCIDA},
      {"post de mas", "POST", "/api/accion", HT, cortado, 200,
       ok_texto(false, "La petición es demasiado grande (" + std::to_string(cortado.size()) +
                           " bytes; el máximo es 20000).")},
      {"post de mas con basura", "POST", "/api/accion", HT, relleno, 200,
       "~{\"ok\": false, \"texto\": \"Error: "},
      {"post de mas sin leer", "POST", "/api/accion",
       {{"Host", "$H"}, {"X-Token", "$T"}, {"Content-Length", "1048577"}}, "", 200,
       ok_texto(false, "La petición es demasiado grande (1048577 bytes; el máximo es 1048576).")},
      {"post longitud negativa", "POST", "/api/accion", {{"Host", "$H"}, {"X-Token", "$T"}, {"Content-Length", "-1"}},
       accion, 200, "~{\"ok\": false, \"texto\": \"Error: ValueError: Content-Length"},
      {"post longitud basura", "POST", "/api/accion", {{"Host", "$H"}, {"X-Token", "$T"}, {"Content-Length", "1e3"}},
       accion, 200, "~{\"ok\": false, \"texto\": \"Error: ValueError: Content-Length"},
      {"subida de mas", "POST", "/api/importar", {{"Host", "$H"}, {"X-Token", "$T"}, {"Content-Length", "419430401"}},
       "", 200, ok_texto(false, "El archivo pasa de 400 MB.")},
      {"subida enorme", "POST", "/api/importar",
       {{"Host", "$H"}, {"X-Token", "$T"}, {"Content-Length", "99999999999999999999999"}}, "", 200,
       ok_texto(false, "El archivo pasa de 400 MB.")},
      {"subida negativa", "POST", "/api/importar", {{"Host", "$H"}, {"X-Token", "$T"}, {"Content-Length", "-5"}}, "",
       200, "~{\"ok\": false, \"texto\": \"Error al importar: Content-Length"},
      {"subida incompleta", "POST", "/api/importar", {{"Host", "$H"}, {"X-Token", "$T"}, {"Content-Length", "50"}},
       "a,b", 200, "~{\"ok\": false, \"texto\": \"Error al importar: "},
      {"head", "HEAD", "/", H, "", 501, ""},
      {"put", "PUT", "/api/accion", HT, accion, 501, "~"},
      {"delete", "DELETE", "/", H, "", 501, "~"},
      {"options", "OPTIONS", "/", {}, "", 501, "~"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Cabeceras cab;
    // Markers are resolved as each case runs, so the cookie is not bought until the first row that
    // needs it. Appending keeps order and repeats, which the row with two Host headers depends on.
    for (const auto& [k, v] : c.cabeceras) cab.emplace_back(k, sustituir(v, srv));
    auto r = pruebas::pedir(srv.puerto(), c.metodo, c.objetivo, cab, c.cuerpo);
    EXPECT_EQ(r.estado, c.estado);
    // "~Acceso denegado" compares only the first 15 bytes of the reply. A lone "~" compares two
    // empty strings, so it accepts any body.
    if (c.esperado.rfind("~", 0) == 0) EXPECT_EQ(r.cuerpo.substr(0, c.esperado.size() - 1), c.esperado.substr(1));
    else EXPECT_EQ(r.cuerpo, c.esperado);
    // Replies to unsupported methods are checked for status and body only; the header rules below
    // are not asked of them.
    if (r.estado == 501) continue;
    EXPECT_EQ(r.cabecera("Cache-Control"), "no-store");
    EXPECT_EQ(r.cabecera("X-Frame-Options"), "DENY");
    // The length is in bytes, not characters: the "ó" of "Euro/Dólar" counts as two.
    EXPECT_EQ(r.cabecera("Content-Length"), std::to_string(r.cuerpo.size()));
    EXPECT_EQ(r.cabecera("Content-Encoding"), "");
    // The expected type is worked out from the expected body, not from the route. Whatever is not
    // the page, the icon or the denied text counts as JSON, so a new case with another kind of
    // body needs its own branch here.
    std::string tipo = c.esperado == pagina                        ? "text/html; charset=utf-8"
                       : c.esperado == ICONO                       ? "image/png"
                       : c.esperado.rfind("~Acceso denegado", 0) == 0 ? "text/plain; charset=utf-8"
                                                                   : "application/json; charset=utf-8";
    EXPECT_EQ(r.cabecera("Content-Type"), tipo);
  }
}

TEST(Frente, SubidaConSuConsultaYSinElla) {
  ServidorDePrueba srv;
  // Covers the decoding of the query: "%2F" becomes "/", "+" becomes a space, the first of two sim
  // values wins, and an empty zona falls back to UTC. The semicolon also ends the \xff escape,
  // which would swallow any hex digit after it.
  auto r = srv.post("/api/importar?clase=forex&sim=EUR%2FUSD+x&sim=otro&velas=1h&zona=", "t,o\n\xff;");
  EXPECT_EQ(r.cuerpo, ok_texto(true, "EUR/USD x importado"));
  // Neither query nor body: the name is empty, so the message starts with a space, and the zone is
  // still UTC.
  r = srv.post("/api/importar", "");
  EXPECT_EQ(r.cuerpo, ok_texto(true, " importado"));
  // Held while the recorded imports are read. As g is declared after srv, it is released before
  // the server is torn down.
  std::lock_guard<std::mutex> g(srv.falsos().m);
  // Bytes that are not UTF-8 reach the import as Windows-1252 text (0xFF is "ÿ").
  EXPECT_EQ(srv.falsos().importadas,
            (std::vector<std::string>{"forex|EUR/USD x|1h|UTC|t,o\n\xc3\xbf;", "|||UTC|"}));
}

TEST(Frente, SinPaginaNoHayRespuestaYElServidorSigue) {
  ServidorDePrueba srv;
  // Removed once the server is up, so the test depends on the page being read from disk for each
  // request.
  fs::remove(srv.web() / "index.html");
  testing::internal::CaptureStderr();
  auto r = srv.get("/");
  std::string err = testing::internal::GetCapturedStderr();
  // Status 0 is how the client helper reports that no reply came; the reason is expected on stderr
  // only.
  EXPECT_EQ(r.estado, 0);
  EXPECT_NE(err.find("GET /: OSError"), std::string::npos) << err;
  EXPECT_EQ(srv.get("/favicon.ico").cuerpo, ICONO);
  // /favicon.ico is served from icono.png, so removing that one file must leave it without a reply
  // while /api/estado keeps answering.
  fs::remove(srv.web() / "icono.png");
  EXPECT_EQ(srv.get("/favicon.ico").estado, 0);
  EXPECT_EQ(srv.get("/api/estado").estado, 200);
}

// Serves a few good files first, then asks for many paths that must all look alike from outside:
// 404 with "{}", whether the file is missing, hidden or out of bounds.
TEST(Frente, ArchivosDeLaInterfazSoloDeSuCarpeta) {
  pruebas::CarpetaTemporal fuera;
  pruebas::escribir(fuera.ruta() / "secreto.txt", "secreto");
  ServidorDePrueba srv;
  pruebas::escribir(srv.web() / "app.js", "let a = 1;");
  pruebas::escribir(srv.web() / "css" / "estilo.css", "p{}");
  pruebas::escribir(srv.web() / ".oculto.js", "x");
  pruebas::escribir(srv.web() / "programa.exe", "x");
  // Two links lead out of the folder, one to a file and one to a directory. The third points to a
  // file inside it and has to keep working.
  fs::create_symlink(fuera.ruta() / "secreto.txt", srv.web() / "fuera.txt");
  fs::create_symlink(fuera.ruta(), srv.web() / "otra");
  fs::create_symlink(srv.web() / "app.js", srv.web() / "enlace.js");
  auto r = srv.get("/web/app.js");
  EXPECT_EQ(r.cuerpo, "let a = 1;");
  EXPECT_EQ(r.cabecera("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(r.cabecera("X-Frame-Options"), "DENY");
  r = srv.get("/web/css/estilo.css");
  EXPECT_EQ(r.cuerpo, "p{}");
  EXPECT_EQ(r.cabecera("Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(srv.get("/web/icono.png").cabecera("Content-Type"), "image/png");
  EXPECT_EQ(srv.get("/web/enlace.js").cuerpo, "let a = 1;");  // a link that stays inside
  std::string secreto = (fuera.ruta() / "secreto.txt").string();
  // Some of these, such as "/web/css/../app.js" and "/web/./app.js", would resolve to a file that
  // is served under its plain path; they are refused for their form, not for where they lead.
  // secreto is an absolute path, so joining it to "/web/" gives a double slash.
  for (const std::string& objetivo : std::vector<std::string>{"/web/../secreto.txt", "/web/%2e%2e/secreto.txt", "/web/css%2f..%2f..%2fsecreto.txt", "/web/css/../app.js",
        "/web/./app.js", "/web//app.js", "/web/" + secreto, "/web/fuera.txt", "/web/otra/secreto.txt", "/web/app.js%00",
        "/web/app%00.js", "/web/css", "/web/css/", "/web/", "/web", "/web/index.html", "/web/.oculto.js",
        "/web/programa.exe", "/web/no_existe.js", "/web/app.js?x=1/../../x", "/web\\app.js", "/WEB/app.js"}) {
    SCOPED_TRACE(objetivo);
    r = srv.get(objetivo);
    if (objetivo == "/web/app.js?x=1/../../x") {
      EXPECT_EQ(r.cuerpo, "let a = 1;");  // the query is no part of the path
      continue;
    }
    EXPECT_EQ(r.estado, 404);
    EXPECT_EQ(r.cuerpo, "{}");
  }
}

TEST(Frente, ElTokenNoVaEnNingunaPagina) {
  ServidorDePrueba srv;
  // Files under /web go out untouched, so the marker must come back exactly as written. In the
  // main page below, neither the marker nor the token may appear.
  pruebas::escribir(srv.web() / "app.js", "const t = '__TOKEN__';");
  EXPECT_EQ(srv.get("/web/app.js").cuerpo, "const t = '__TOKEN__';");
  std::string pagina = srv.get("/").cuerpo;
  EXPECT_EQ(pagina.find("__TOKEN__"), std::string::npos);
  EXPECT_EQ(pagina.find(srv.token()), std::string::npos);
}

TEST(Frente, LaDireccionDeArranqueDaLaGalletaUnaSolaVez) {
  // Declared before srv because the callback writes to it by reference; it has to outlive the
  // server.
  std::string direccion;
  ServidorDePrueba srv([&direccion](servidor::OpcionesServidor& op) {
    op.abierta = [&direccion](const std::string& d) { direccion = d; };
  });
  ASSERT_EQ(direccion.substr(0, direccion.find('?')), "http://" + srv.host() + "/");
  // Keeps "/?t=..." as the request target, secret included.
  const std::string objetivo = direccion.substr(direccion.find("/?"));
  const Cabeceras sin_llave = {{"Host", srv.host()}};
  // A wrong secret leaves the right one usable.
  EXPECT_EQ(pruebas::pedir(srv.puerto(), "GET", "/?t=" + std::string(32, '0'), sin_llave).estado, 403);
  // As the owner's forwarding page opens it: a page load that a file started,
  // which the browser reports as coming from another site.
  auto r = pruebas::pedir(srv.puerto(), "GET", objetivo,
                          {{"Host", srv.host()}, {"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "navigate"},
                           {"Sec-Fetch-Dest", "document"}});
  EXPECT_EQ(r.estado, 200);
  EXPECT_EQ(r.cuerpo, "<p></p>\n<i></i>");
  const std::string ficha = r.cabecera("Set-Cookie");
  const std::string nombre = "trivela_" + std::to_string(srv.puerto()) + "=";
  // Stops the test here on a mismatch, since the next line cuts the value out by the length of
  // this prefix.
  ASSERT_EQ(ficha.substr(0, nombre.size()), nombre);
  // From "trivela_8080=ab; Path=/" this takes "ab": everything after the prefix up to the first
  // semicolon.
  const std::string valor = ficha.substr(nombre.size(), ficha.find(';') - nombre.size());
  // The cookie's value is this start's own, never the token of the data folder.
  EXPECT_TRUE(std::regex_match(valor, std::regex("[0-9a-f]{32}"))) << valor;
  EXPECT_NE(valor, srv.token());
  // The attributes must match in full and in this order. Max-Age is 365 days in seconds (365 x
  // 86400).
  EXPECT_EQ(ficha.substr(ficha.find(';')), "; Path=/; Max-Age=31536000; HttpOnly; SameSite=Strict");
  // No token is sent: the new cookie on its own must open the API.
  EXPECT_EQ(pruebas::pedir(srv.puerto(), "GET", "/api/catalogo", {{"Host", srv.host()}, {"Cookie", nombre + valor}}).estado,
            200);
  // The same address a second time: the secret is spent, so the reply is the denied text and no
  // new cookie is handed out.
  r = pruebas::pedir(srv.puerto(), "GET", objetivo, sin_llave);
  EXPECT_EQ(r.estado, 403);
  EXPECT_EQ(r.cuerpo, std::string(servidor::http::SIN_LLAVE) + "\n");
  EXPECT_EQ(r.cabecera("Set-Cookie"), "");
}

TEST(Frente, ElSecretoSeGastaConLaPrimeraPeticionQueLoLleve) {
  // Whatever else that first request holds, a request without any key that
  // carries the secret afterwards (another account that read it) gets nothing.
  struct Caso {
    const char* nombre;
    Cabeceras cabeceras;  // "$H" stands for the Host, "$T" for the token
    int estado;
  };
  // Do not use "$G" or "$V" in these rows: sustituir() would buy the cookie first and spend the
  // very secret under test. In the second row the cookie holds the token, which opens nothing by
  // itself, so its 200 comes from the secret in the address.
  const std::vector<Caso> casos = {
      {"con el token", {{"Host", "$H"}, {"X-Token", "$T"}}, 200},
      {"con la galleta de un arranque anterior", {{"Host", "$H"}, {"Cookie", "trivela_$P=$T"}}, 200},
      {"con otro host", {{"Host", "otro.example:$P"}}, 403},
      {"desde un script de otro sitio", {{"Host", "$H"}, {"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "cors"}},
       403},
      {"en un marco", {{"Host", "$H"}, {"Sec-Fetch-Site", "same-origin"}, {"Sec-Fetch-Dest", "iframe"}}, 403},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    std::string direccion;
    // Each case needs a server of its own, because a start has a single secret and the first
    // request uses it up.
    ServidorDePrueba srv([&direccion](servidor::OpcionesServidor& op) {
      op.abierta = [&direccion](const std::string& d) { direccion = d; };
    });
    const std::string objetivo = direccion.substr(direccion.find("/?"));
    Cabeceras cab;
    for (const auto& [k, v] : c.cabeceras) cab.emplace_back(k, sustituir(v, srv));
    auto r = pruebas::pedir(srv.puerto(), "GET", objetivo, cab);
    EXPECT_EQ(r.estado, c.estado);
    // Only the Host goes along this time, so the secret is the one thing that could let the
    // request in. It must fail even where the first request was refused.
    r = pruebas::pedir(srv.puerto(), "GET", objetivo, {{"Host", srv.host()}});
    EXPECT_EQ(r.estado, 403);
    EXPECT_EQ(r.cabecera("Set-Cookie"), "");
  }
}

// The head's limit cuts the slow client: nothing else would before the
// test ends (the whole request's limit is far off, the head far from done),
// so a busy machine that answers late cannot pass for the cut.
TEST(Frente, ClienteLentoCortadoMientrasLaPaginaResponde) {
  ServidorDePrueba srv([](servidor::OpcionesServidor& op) {
    // The short limit is the one under test; the ten-minute limit for the whole request is there
    // so that it cannot be what cuts the client.
    op.espera_http = std::chrono::milliseconds(2000);
    op.plazo_http = std::chrono::minutes(10);
  });
  int fd = conectar(srv.puerto());
  ASSERT_GE(fd, 0);
  // Over 1000 bytes and no closing blank line. At one byte per 100 ms or more, sending it takes
  // above 100 seconds, well past the 60 allowed below.
  std::string cabeza = "GET / HTTP/1.1\r\nHost: " + srv.host() + "\r\nX-Relleno: " + std::string(1000, 'x');
  auto inicio = std::chrono::steady_clock::now();
  bool cortado = false;
  for (char c : cabeza) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; without it the signal would
    // kill the test process.
    if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) {
      cortado = true;
      break;
    }
    // A full page request between one slow byte and the next shows that the unfinished head does
    // not hold up other clients.
    EXPECT_EQ(srv.get("/").estado, 200);
    char b;
    // A return of 0 means the server closed its side. With nothing to read the call gives -1 at
    // once, and the loop goes on.
    if (::recv(fd, &b, 1, MSG_DONTWAIT) == 0) {
      cortado = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  ::close(fd);
  EXPECT_TRUE(cortado);
  EXPECT_LT(segundos, 60.0);
}

TEST(Frente, ConexionesOciosasNoQuitanElHiloAlSondeo) {
  // Another account holds 100 connections open, some silent, some with half a
  // request line, for longer than the poll could wait: the status still answers.
  ServidorDePrueba srv([](servidor::OpcionesServidor& op) { op.espera_http = std::chrono::minutes(2); });
  // The sockets are kept open until the status requests are done; closing one earlier would free
  // whatever it occupies in the server.
  std::vector<int> ociosas;
  for (int i = 0; i < 100; ++i) {
    int fd = conectar(srv.puerto());
    ASSERT_GE(fd, 0);
    // Odd turns send the first 18 bytes of a request line and even turns send nothing, so there
    // are 50 connections of each kind.
    if (i % 2) ::send(fd, "GET /api/estado HT", 18, MSG_NOSIGNAL);
    ociosas.push_back(fd);
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(srv.get("/api/estado").estado, 200);
  for (int fd : ociosas) ::close(fd);
}

TEST(Frente, TrescientasPlantillasCabenEnSuAccion) {
  ServidorDePrueba srv;
  const Json& p = fondeo::PLANTILLAS();
  Json lista = Json::array();
  // Repeats the built-in templates in turn, which needs at least one of them, as i % 0 is
  // undefined. r is a copy, so the shared list stays as it was, and id, empresa and cuenta change
  // with i to make 300 different companies and accounts.
  for (size_t i = 0; i < 300; ++i) {
    Json r = p[i % p.size()];
    r["id"] = "cuenta_de_prueba_numero_" + std::to_string(i);
    r["empresa"] = "Empresa de fondeo con un nombre bastante largo " + std::to_string(i);
    r["programa"] = "Programa de evaluación en dos fases con reglas propias";
    r["cuenta"] = "Cuenta de " + std::to_string(100 + i) + "K";
    r["nombre"] = r["empresa"].get<std::string>() + " · " + r["programa"].get<std::string>() + " · " +
                  r["cuenta"].get<std::string>();
    r["fases"] = Json::array({10.0, 5.0, 2.5});
    lista.push_back(r);
  }
  // As the interface sends it: the list as its editor holds it, indented.
  comun::OpcionesJson op;
  op.indent = 2;
  std::string cuerpo = R"({"accion": "fondeo_reglas_guardar", "reglas": )" + comun::dumps(lista, op) + "}";
  // Makes sure the body is far above the 20000 bytes other actions are allowed; otherwise the test
  // would pass without proving that this action has a larger limit.
  EXPECT_GT(cuerpo.size(), 150000u);
  auto r = srv.post("/api/accion", cuerpo);
  EXPECT_EQ(r.cuerpo, ok_texto(true, "Reglas guardadas (300 empresas, 300 cuentas). Se usan en los próximos cálculos."));
  // Another action of that size is refused for its size.
  std::string otra = R"({"accion": "nada", "reglas": )" + comun::dumps(lista, op) + "}";
  // The same list under another action name, so the only thing that can change the outcome is the
  // limit tied to the action.
  EXPECT_EQ(srv.post("/api/accion", otra).cuerpo,
            ok_texto(false, "La petición es demasiado grande (" + std::to_string(otra.size()) +
                                " bytes; el máximo es 20000)."));
}

TEST(Frente, PeticionLentaCortadaAlPlazoYCabeceraAcotada) {
  ServidorDePrueba srv([](servidor::OpcionesServidor& op) {
    // Each read may wait 5 seconds but the whole request only 1.5. A byte every 200 ms meets the
    // first limit and breaks the second.
    op.espera_http = std::chrono::milliseconds(5000);
    op.plazo_http = std::chrono::milliseconds(1500);
  });
  // A body that keeps coming, a byte every 200 ms: every read is on time
  // (even on a busy machine), the whole request is not. Without the whole
  // request's limit nothing cuts it before the test gives up.
  int fd = conectar(srv.puerto());
  ASSERT_GE(fd, 0);
  // Of the 1000 bytes announced only "{" is sent now. The other 999, at 200 ms each, would take
  // about 200 seconds, so the body cannot be complete before the loop gives up at 90.
  std::string cabeza = "POST /api/accion HTTP/1.1\r\nHost: " + srv.host() + "\r\nX-Token: " + srv.token() +
                       "\r\nContent-Length: 1000\r\n\r\n{";
  ::send(fd, cabeza.data(), cabeza.size(), MSG_NOSIGNAL);
  auto inicio = std::chrono::steady_clock::now();
  std::string respuesta;
  double segundos = 0;
  while (std::chrono::steady_clock::now() - inicio < std::chrono::seconds(90)) {
    char b[4096];
    // Looks for a reply without blocking, so that the bytes keep flowing while there is none.
    ssize_t k = ::recv(fd, b, sizeof b, MSG_DONTWAIT);
    if (k > 0) {
      // The reply has begun: the rest of it follows at once.
      segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
      respuesta.append(b, static_cast<size_t>(k));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      while ((k = ::recv(fd, b, sizeof b, MSG_DONTWAIT)) > 0) respuesta.append(b, static_cast<size_t>(k));
      break;
    }
    // A close without a reply, or a failed send, ends the loop with respuesta empty, and the last
    // check then fails.
    if (k == 0 || ::send(fd, " ", 1, MSG_NOSIGNAL) != 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // Still zero when no reply arrived; the time until the loop ended is taken instead.
  if (segundos == 0) segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  ::close(fd);
  EXPECT_LT(segundos, 60.0);
  EXPECT_NE(respuesta.find("\"texto\": \"Error: "), std::string::npos) << respuesta;

  // The request line and headers: 64 KB at most.
  auto con_relleno = [&](int lineas) {
    std::string crudo = "GET /api/catalogo HTTP/1.1\r\nHost: " + srv.host() + "\r\nX-Token: " + srv.token() + "\r\n";
    // Each line is about 4015 bytes. Fifteen make some 60 KB and fit, seventeen make some 68 KB
    // and do not.
    for (int i = 0; i < lineas; ++i) crudo += "X-Relleno-" + std::to_string(i) + ": " + std::string(4000, 'x') + "\r\n";
    return pruebas::analizar_respuesta(pruebas::intercambio_crudo(srv.puerto(), crudo + "\r\n")).estado;
  };
  EXPECT_EQ(con_relleno(15), 200);
  EXPECT_EQ(con_relleno(17), 400);
  // About 8 MB of headers: the 400 must still reach a client that has far more to send than the
  // server will accept.
  EXPECT_EQ(con_relleno(2000), 400);
}

TEST(Frente, UnaSubidaALaVezDesdeUnArchivoTemporal) {
  ServidorDePrueba srv;
  int fd = conectar(srv.puerto());
  ASSERT_GE(fd, 0);
  // Announces 10 bytes and sends 4, which leaves the upload open. The 6 bytes of "1,2\n3,"
  // complete it later.
  std::string cabeza = "POST /api/importar?sim=A HTTP/1.1\r\nHost: " + srv.host() + "\r\nX-Token: " + srv.token() +
                       "\r\nContent-Length: 10\r\n\r\nt,o\n";
  ::send(fd, cabeza.data(), cabeza.size(), MSG_NOSIGNAL);
  // The first upload's body waits in a temporary file of the data folder.
  auto temporales = [&] {
    // Counts the upload files by their name prefix, whatever follows it.
    int n = 0;
    for (const auto& e : fs::directory_iterator(rutas::USUARIO()))
      if (e.path().filename().string().starts_with("subida.")) ++n;
    return n;
  };
  // The server creates the file in its own time. Without this wait the second upload could arrive
  // first and be the one accepted.
  pruebas::hasta([&] { return temporales() > 0; });
  EXPECT_EQ(temporales(), 1);
  EXPECT_EQ(srv.post("/api/importar?sim=B", "t,o\n1,2\n").cuerpo, ok_texto(false, servidor::api::SUBIDA_EN_CURSO));
  ::send(fd, "1,2\n3,", 6, MSG_NOSIGNAL);
  std::string crudo;
  char b[4096];
  // Reads until the server closes the connection, so it depends on the reply being followed by a
  // close.
  for (ssize_t k; (k = ::recv(fd, b, sizeof b, 0)) > 0;) crudo.append(b, static_cast<size_t>(k));
  ::close(fd);
  EXPECT_EQ(pruebas::analizar_respuesta(crudo).cuerpo, ok_texto(true, "A importado"));
  // The file must be gone by the time the client has its reply, and the next upload must be let in
  // again.
  EXPECT_EQ(temporales(), 0);
  EXPECT_EQ(srv.post("/api/importar?sim=B", "t,o\n").cuerpo, ok_texto(true, "B importado"));
  std::lock_guard<std::mutex> g(srv.falsos().m);
  // Just two entries: the refused upload of B never reached the import, and the body of A arrived
  // whole although it came in two pieces.
  EXPECT_EQ(srv.falsos().importadas, (std::vector<std::string>{"|A||UTC|t,o\n1,2\n3,", "|B||UTC|t,o\n"}));
}

TEST(Frente, CuerpoSinLeerLaRespuestaLlegaIgual) {
  // A refused upload whose body the server never reads: the client that is
  // still sending gets the refusal, not a reset.
  ServidorDePrueba srv;
  std::string cabeza = "POST /api/importar HTTP/1.1\r\nHost: " + srv.host() + "\r\nX-Token: " + srv.token() +
                       "\r\nContent-Length: 419430401\r\n\r\n";
  // Sends 4 MB (4 << 20 bytes) of the 400 announced, enough for the client to be still writing
  // when the refusal comes.
  auto r = pruebas::analizar_respuesta(pruebas::intercambio_crudo(srv.puerto(), cabeza + std::string(4 << 20, 'x')));
  EXPECT_EQ(r.cuerpo, ok_texto(false, "El archivo pasa de 400 MB."));
  // Here the body is sent in full but the token is missing, so the 403 is decided without needing
  // any of it.
  r = pruebas::analizar_respuesta(
      pruebas::intercambio_crudo(srv.puerto(), "POST /api/accion HTTP/1.1\r\nHost: " + srv.host() +
                                                   "\r\nContent-Length: 3000000\r\n\r\n" + std::string(3000000, 'x')));
  EXPECT_EQ(r.estado, 403);
  EXPECT_EQ(r.cuerpo, RECHAZO);
  // A client that waits for "100 Continue" gets the refusal instead, before sending its body.
  std::string crudo = pruebas::intercambio_crudo(
      srv.puerto(), "POST /api/accion HTTP/1.1\r\nHost: " + srv.host() +
                        "\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
  // These 22 characters must open the reply: an interim "100 Continue" ahead of the refusal would
  // fail the check.
  EXPECT_EQ(crudo.substr(0, 22), "HTTP/1.1 403 Forbidden") << crudo;
  EXPECT_EQ(pruebas::analizar_respuesta(crudo).cuerpo, RECHAZO);
}

TEST(Frente, SalirRespondeParaLasTareasYTermina) {
  ServidorDePrueba srv([](servidor::OpcionesServidor& op) {
    // The shutdown waits this long, hence the lower bound of 0.5 seconds below. The two-minute
    // limit makes the upper bound mean something: a shutdown held up by the idle connection would
    // take far more than 60.
    op.espera_apagado = std::chrono::milliseconds(500);
    op.espera_http = std::chrono::minutes(2);
  });
  // A connection opened ahead and never used does not hold the shutdown up
  // (until a slow client's limit).
  int ociosa = conectar(srv.puerto());
  ASSERT_GE(ociosa, 0);
  double segundos = srv.salir();
  ::close(ociosa);
  EXPECT_GE(segundos, 0.5);
  EXPECT_LT(segundos, 60.0);
  std::lock_guard<std::mutex> g(srv.falsos().m);
  // The tasks are told to stop exactly once.
  EXPECT_EQ(srv.falsos().paradas, 1);
}

TEST(Frente, ArranqueMigracionYLineaDeInicio) {
  struct Caso {
    // Returns how many strategies came back from the archive. Zero prints nothing, and an
    // exception becomes a line of output without preventing the start.
    std::function<int()> migracion;
    // Used as the beginning of a regular expression, so a special character in a new case would
    // need escaping.
    std::string lineas;  // before the start-up line
  } casos[] = {
      {[] { return 0; }, ""},
      {[] { return 3; }, "banco: 3 estrategias que ganaban a ciegas vuelven del archivo\n"},
      {[]() -> int { throw comun::ValueError("archivo roto"); }, "migración del banco: ValueError: archivo roto\n"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.lineas);
    // Must begin before the server exists, because the lines under test are printed while it
    // starts.
    testing::internal::CaptureStdout();
    std::string salida;
    {
      ServidorDePrueba srv([&c](servidor::OpcionesServidor& op) {
        op.servicios.banco.migrar_banco_ciegas = c.migracion;
      });
      EXPECT_EQ(servidor::estado().PUERTO, srv.puerto());
      // Stops the server before the output is collected, so nothing it prints on the way out is
      // missed.
      srv.salir();
      salida = testing::internal::GetCapturedStdout();
      // The match covers the whole output, so an extra line, or the lines in another order, fails
      // the test.
      EXPECT_TRUE(std::regex_match(salida, std::regex(c.lineas + "Trivela 1\\.0\\.3 en http://127\\.0\\.0\\.1:" +
                                                      std::to_string(srv.puerto()) + "/\\?t=[0-9a-f]{32} · datos en " +
                                                      rutas::USUARIO().string() + "\n")))
          << salida;
      std::lock_guard<std::mutex> g(srv.falsos().m);
      // Holds for the three cases: the fill runs once even when the migration threw.
      EXPECT_EQ(srv.falsos().rellenos, 1);
    }
  }
}

TEST(Frente, PuertoOcupadoNiLineaNiBanco) {
  // Another program listens there, as a second Trivela would, sharing ports if it could.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int si = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &si, sizeof si);
  // The port stays 0, so the system picks a free one; getsockname() then tells which it was.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Listening, not just bound, so that the port is truly in use when the server tries it.
  ASSERT_EQ(::listen(fd, 4), 0);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  int puerto = ntohs(a.sin_port);

  pruebas::DatosTemporales datos;
  servidor::cargar();
  Falsos falsos;
  servidor::OpcionesServidor op;
  op.servicios = falsos.servicios();
  std::promise<void> arrancado;
  op.listo = [&arrancado](int) { arrancado.set_value(); };
  testing::internal::CaptureStdout();
  // Runs on another thread because iniciar() does not return while it serves. An exception it
  // throws is kept in hilo until get(). Being declared after op and arrancado, hilo waits for the
  // thread before either of them is destroyed.
  auto hilo = std::async(std::launch::async, [&op, puerto] { servidor::iniciar(puerto, op); });
  auto listo = arrancado.get_future();
  // Ends when iniciar() returns or throws, which is the expected course. The rest of the loop
  // deals with a server that did start.
  while (hilo.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    if (!listo.valid() || listo.wait_for(std::chrono::seconds(0)) != std::future_status::ready) continue;
    ADD_FAILURE() << "started on a taken port";
    // Leaves the future invalid, so the failure is noted and the request to quit sent only once.
    listo = {};
    // Without this request a server that had started would keep running, and the loop would never
    // end.
    pruebas::pedir(puerto, "POST", "/api/accion",
                   {{"Host", "127.0.0.1:" + std::to_string(puerto)}, {"X-Token", servidor::estado().TOKEN}},
                   R"({"accion": "salir"})");
  }
  try {
    // Rethrows here what iniciar() threw on its thread. Reaching the next line means there was no
    // error, which is itself a failure.
    hilo.get();
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    // The message has to name the port, so that the user can tell which one is taken.
    EXPECT_NE(std::string(e.what()).find(std::to_string(puerto)), std::string::npos) << e.what();
  }
  // The port must be claimed before anything else happens: no start-up line, no migration, no fill
  // and no task launched.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(falsos.migraciones, 0);
  EXPECT_EQ(falsos.rellenos, 0);
  EXPECT_TRUE(falsos.lanzadas.empty());
  ::close(fd);
}
