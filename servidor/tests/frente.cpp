// The HTTP front through real sockets: the checks, the route table, the
// bodies, the static files, slow clients, start-up and shutdown.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

#include "servidor/tests/ayuda.hpp"

using namespace prueba_servidor;
using pruebas::Cabeceras;

namespace {

const std::string RECHAZO = R"({"ok": false, "texto": "Petici\u00f3n rechazada."})";
const std::string DESCONOCIDA = R"({"ok": false, "texto": "Acción desconocida."})";

std::string ok_texto(bool ok, const std::string& texto) {
  return std::string(R"({"ok": )") + (ok ? "true" : "false") + R"(, "texto": ")" + texto + R"("})";
}

// A catalogue row with text outside ASCII, which goes out as it is.
void con_catalogo(servidor::OpcionesServidor& op) {
  op.servicios.descargar.catalogo = [] {
    return Json::parse(R"([{"id": "duka:forex:EURUSD:1h", "nombre": "Euro/Dólar"}])");
  };
}

struct Caso {
  const char* nombre;
  std::string metodo, objetivo;
  // "$H" stands for "127.0.0.1:PORT", "$P" for the port, "$T" for the token.
  Cabeceras cabeceras;
  std::string cuerpo;
  int estado;
  std::string esperado;  // the whole body, or "~text": a body that starts with text
};

// An open TCP connection to the server, or -1.
int conectar(int puerto) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(puerto));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  ::close(fd);
  return -1;
}

std::string sustituir(std::string s, const ServidorDePrueba& srv) {
  for (auto [marca, valor] : {std::pair<std::string, std::string>{"$H", srv.host()},
                              {"$P", std::to_string(srv.puerto())},
                              {"$T", srv.token()}}) {
    for (size_t p = s.find(marca); p != std::string::npos; p = s.find(marca, p + valor.size()))
      s.replace(p, marca.size(), valor);
  }
  return s;
}

}  // namespace

TEST(Frente, TablaDeCasosDeRutasYComprobaciones) {
  ServidorDePrueba srv([](servidor::OpcionesServidor& op) {
    con_catalogo(op);
    op.espera_http = std::chrono::milliseconds(500);  // the cut upload waits this long for its bytes
  });
  const std::string pagina = "<p>" + srv.token() + "</p>\n<i>" + srv.token() + "</i>";
  const std::string accion = R"({"accion": "nada"})";
  const Cabeceras H = {{"Host", "$H"}};
  const Cabeceras HT = {{"Host", "$H"}, {"X-Token", "$T"}};
  std::string cortado = R"({"accion": "nada", "x": ")" + std::string(20000, 'a') + R"("})";
  std::string relleno = accion + std::string(20000 - accion.size(), ' ') + "basura";
  std::vector<Caso> casos = {
      {"pagina", "GET", "/", H, "", 200, pagina},
      {"pagina por localhost", "GET", "/", {{"Host", "localhost:$P"}}, "", 200, pagina},
      {"la consulta no cuenta", "GET", "/?x=1", H, "", 200, pagina},
      {"host en mayusculas", "GET", "/", {{"Host", "LOCALHOST:$P"}}, "", 403, "{}"},
      {"host sin puerto", "GET", "/", {{"Host", "127.0.0.1"}}, "", 403, "{}"},
      {"host ipv6", "GET", "/", {{"Host", "[::1]:$P"}}, "", 403, "{}"},
      {"otro nombre", "GET", "/", {{"Host", "trivela.example:$P"}}, "", 403, "{}"},
      {"sin host", "GET", "/", {}, "", 403, "{}"},
      {"el primer host manda", "GET", "/", {{"Host", "otro:1"}, {"Host", "$H"}}, "", 403, "{}"},
      {"desde otro sitio", "GET", "/", {{"Host", "$H"}, {"Sec-Fetch-Site", "cross-site"}}, "", 403, "{}"},
      {"desde otro puerto", "GET", "/", {{"Host", "$H"}, {"Sec-Fetch-Site", "same-site"}}, "", 403, "{}"},
      {"misma pagina", "GET", "/", {{"Host", "$H"}, {"Sec-Fetch-Site", "same-origin"}}, "", 200, pagina},
      {"escrita a mano", "GET", "/", {{"Host", "$H"}, {"Sec-Fetch-Site", "none"}}, "", 200, pagina},
      {"origen ajeno", "GET", "/", {{"Host", "$H"}, {"Origin", "http://malo.example"}}, "", 403, "{}"},
      {"origen con otro nombre", "GET", "/", {{"Host", "$H"}, {"Origin", "http://localhost:$P"}}, "", 403, "{}"},
      {"origen propio", "GET", "/", {{"Host", "$H"}, {"Origin", "http://$H"}}, "", 200, pagina},
      {"icono", "GET", "/icono.png", H, "", 200, ICONO},
      {"favicon", "GET", "/favicon.ico", H, "", 200, ICONO},
      {"catalogo", "GET", "/api/catalogo", H, "", 200, R"([{"id": "duka:forex:EURUSD:1h", "nombre": "Euro/Dólar"}])"},
      {"barra final", "GET", "/api/catalogo/", H, "", 404, "{}"},
      {"mayusculas", "GET", "/API/CATALOGO", H, "", 404, "{}"},
      {"sin descifrar", "GET", "/api/%63atalogo", H, "", 404, "{}"},
      {"ruta aun no hecha", "GET", "/api/fondeo_reglas?x=1", H, "", 404, "{}"},
      {"ruta desconocida", "GET", "/nada", H, "", 404, "{}"},
      {"post bueno", "POST", "/api/accion", HT, accion, 200, DESCONOCIDA},
      {"post por localhost", "POST", "/api/accion", {{"Host", "localhost:$P"}, {"X-Token", "$T"}}, accion, 200,
       DESCONOCIDA},
      {"post con consulta", "POST", "/api/accion?x=1", HT, accion, 200, DESCONOCIDA},
      {"post host sin puerto", "POST", "/api/accion", {{"Host", "localhost"}, {"X-Token", "$T"}}, accion, 403,
       RECHAZO},
      {"post sin host", "POST", "/api/accion", {{"X-Token", "$T"}}, accion, 403, RECHAZO},
      {"post sin token", "POST", "/api/accion", H, accion, 403, RECHAZO},
      {"post token vacio", "POST", "/api/accion", {{"Host", "$H"}, {"X-Token", ""}}, accion, 403, RECHAZO},
      {"post token corto", "POST", "/api/accion", {{"Host", "$H"}, {"X-Token", "ab"}}, accion, 403, RECHAZO},
      {"post de otro sitio", "POST", "/api/accion", {{"Host", "$H"}, {"X-Token", "$T"}, {"Origin", "null"}}, accion,
       403, RECHAZO},
      {"post a ruta get", "POST", "/api/estado", HT, accion, 404, "{}"},
      {"post a ruta get sin token", "POST", "/api/estado", H, accion, 403, RECHAZO},
      {"post sin cuerpo", "POST", "/api/accion", HT, "", 200, "~{\"ok\": false, \"texto\": \"Error: "},
      {"post no objeto", "POST", "/api/accion", HT, "[1]", 200, "~{\"ok\": false, \"texto\": \"Error: TypeError: "},
      {"post cortado en 20000", "POST", "/api/accion", HT, cortado, 200, "~{\"ok\": false, \"texto\": \"Error: "},
      {"post leido hasta 20000", "POST", "/api/accion", HT, relleno, 200, DESCONOCIDA},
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
       200, "~{\"ok\": false, \"texto\": \"Error al importar: ValueError: Content-Length"},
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
    for (const auto& [k, v] : c.cabeceras) cab.emplace_back(k, sustituir(v, srv));
    auto r = pruebas::pedir(srv.puerto(), c.metodo, c.objetivo, cab, c.cuerpo);
    EXPECT_EQ(r.estado, c.estado);
    if (c.esperado.rfind("~", 0) == 0) EXPECT_EQ(r.cuerpo.substr(0, c.esperado.size() - 1), c.esperado.substr(1));
    else EXPECT_EQ(r.cuerpo, c.esperado);
    if (r.estado == 501) continue;
    EXPECT_EQ(r.cabecera("Cache-Control"), "no-store");
    EXPECT_EQ(r.cabecera("X-Frame-Options"), "DENY");
    EXPECT_EQ(r.cabecera("Content-Length"), std::to_string(r.cuerpo.size()));
    EXPECT_EQ(r.cabecera("Content-Encoding"), "");
    std::string tipo = c.esperado == pagina  ? "text/html; charset=utf-8"
                       : c.esperado == ICONO ? "image/png"
                                             : "application/json; charset=utf-8";
    EXPECT_EQ(r.cabecera("Content-Type"), tipo);
  }
}

TEST(Frente, SubidaConSuConsultaYSinElla) {
  ServidorDePrueba srv;
  auto r = srv.post("/api/importar?clase=forex&sim=EUR%2FUSD+x&sim=otro&velas=1h&zona=", "t,o\n\xff;");
  EXPECT_EQ(r.cuerpo, ok_texto(true, "EUR/USD x importado"));
  r = srv.post("/api/importar", "");
  EXPECT_EQ(r.cuerpo, ok_texto(true, " importado"));
  std::lock_guard<std::mutex> g(srv.falsos().m);
  EXPECT_EQ(srv.falsos().importadas,
            (std::vector<std::string>{"forex|EUR/USD x|1h|UTC|t,o\n\xef\xbf\xbd;", "|||UTC|"}));
}

TEST(Frente, SinPaginaNoHayRespuestaYElServidorSigue) {
  ServidorDePrueba srv;
  fs::remove(srv.web() / "index.html");
  testing::internal::CaptureStderr();
  auto r = srv.get("/");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.estado, 0);
  EXPECT_NE(err.find("GET /: OSError"), std::string::npos) << err;
  EXPECT_EQ(srv.get("/favicon.ico").cuerpo, ICONO);
  fs::remove(srv.web() / "icono.png");
  EXPECT_EQ(srv.get("/favicon.ico").estado, 0);
  EXPECT_EQ(srv.get("/api/estado").estado, 200);
}

TEST(Frente, ArchivosDeLaInterfazSoloDeSuCarpeta) {
  pruebas::CarpetaTemporal fuera;
  pruebas::escribir(fuera.ruta() / "secreto.txt", "secreto");
  ServidorDePrueba srv;
  pruebas::escribir(srv.web() / "app.js", "let a = 1;");
  pruebas::escribir(srv.web() / "css" / "estilo.css", "p{}");
  pruebas::escribir(srv.web() / ".oculto.js", "x");
  pruebas::escribir(srv.web() / "programa.exe", "x");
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

TEST(Frente, ElTokenSoloVaEnLaPagina) {
  ServidorDePrueba srv;
  pruebas::escribir(srv.web() / "app.js", "const t = '__TOKEN__';");
  EXPECT_EQ(srv.get("/web/app.js").cuerpo, "const t = '__TOKEN__';");
  EXPECT_EQ(srv.get("/").cuerpo.find("__TOKEN__"), std::string::npos);
}

TEST(Frente, ClienteLentoCortadoMientrasLaPaginaResponde) {
  ServidorDePrueba srv([](servidor::OpcionesServidor& op) { op.espera_http = std::chrono::milliseconds(800); });
  int fd = conectar(srv.puerto());
  ASSERT_GE(fd, 0);
  std::string cabeza = "GET / HTTP/1.1\r\nHost: " + srv.host() + "\r\nX-Relleno: " + std::string(100, 'x');
  auto inicio = std::chrono::steady_clock::now();
  bool cortado = false;
  for (char c : cabeza) {
    if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) {
      cortado = true;
      break;
    }
    EXPECT_EQ(srv.get("/").estado, 200);
    char b;
    if (::recv(fd, &b, 1, MSG_DONTWAIT) == 0) {
      cortado = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  ::close(fd);
  EXPECT_TRUE(cortado);
  EXPECT_LT(segundos, 3.0);
}

TEST(Frente, CuerpoSinLeerLaRespuestaLlegaIgual) {
  // A refused upload whose body the server never reads: the client that is
  // still sending gets the refusal, not a reset.
  ServidorDePrueba srv;
  std::string cabeza = "POST /api/importar HTTP/1.1\r\nHost: " + srv.host() + "\r\nX-Token: " + srv.token() +
                       "\r\nContent-Length: 419430401\r\n\r\n";
  auto r = pruebas::analizar_respuesta(pruebas::intercambio_crudo(srv.puerto(), cabeza + std::string(4 << 20, 'x')));
  EXPECT_EQ(r.cuerpo, ok_texto(false, "El archivo pasa de 400 MB."));
  r = pruebas::analizar_respuesta(
      pruebas::intercambio_crudo(srv.puerto(), "POST /api/accion HTTP/1.1\r\nHost: " + srv.host() +
                                                   "\r\nContent-Length: 3000000\r\n\r\n" + std::string(3000000, 'x')));
  EXPECT_EQ(r.estado, 403);
  EXPECT_EQ(r.cuerpo, RECHAZO);
  // A client that waits for "100 Continue" gets the refusal instead, before sending its body.
  std::string crudo = pruebas::intercambio_crudo(
      srv.puerto(), "POST /api/accion HTTP/1.1\r\nHost: " + srv.host() +
                        "\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
  EXPECT_EQ(crudo.substr(0, 22), "HTTP/1.1 403 Forbidden") << crudo;
  EXPECT_EQ(pruebas::analizar_respuesta(crudo).cuerpo, RECHAZO);
}

TEST(Frente, SalirRespondeParaLasTareasYTermina) {
  ServidorDePrueba srv([](servidor::OpcionesServidor& op) { op.espera_apagado = std::chrono::milliseconds(500); });
  // A connection opened ahead and never used does not hold the shutdown up.
  int ociosa = conectar(srv.puerto());
  ASSERT_GE(ociosa, 0);
  double segundos = srv.salir();
  ::close(ociosa);
  EXPECT_GE(segundos, 0.5);
  EXPECT_LT(segundos, 1.2);
  std::lock_guard<std::mutex> g(srv.falsos().m);
  EXPECT_EQ(srv.falsos().paradas, 1);
}

TEST(Frente, ArranqueMigracionYLineaDeInicio) {
  struct Caso {
    std::function<int()> migracion;
    std::string lineas;  // before the start-up line
  } casos[] = {
      {[] { return 0; }, ""},
      {[] { return 3; }, "banco: 3 estrategias que ganaban a ciegas vuelven del archivo\n"},
      {[]() -> int { throw comun::ValueError("archivo roto"); }, "migración del banco: ValueError: archivo roto\n"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.lineas);
    testing::internal::CaptureStdout();
    std::string salida;
    {
      ServidorDePrueba srv([&c](servidor::OpcionesServidor& op) {
        op.servicios.banco.migrar_banco_ciegas = c.migracion;
      });
      EXPECT_EQ(servidor::estado().PUERTO, srv.puerto());
      srv.salir();
      salida = testing::internal::GetCapturedStdout();
      EXPECT_EQ(salida, c.lineas + "Trivela 1.0.3 en http://127.0.0.1:" + std::to_string(srv.puerto()) +
                            " · datos en " + rutas::USUARIO().string() + "\n");
      std::lock_guard<std::mutex> g(srv.falsos().m);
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
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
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
  auto hilo = std::async(std::launch::async, [&op, puerto] { servidor::iniciar(puerto, op); });
  auto listo = arrancado.get_future();
  while (hilo.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    if (!listo.valid() || listo.wait_for(std::chrono::seconds(0)) != std::future_status::ready) continue;
    ADD_FAILURE() << "started on a taken port";
    listo = {};
    pruebas::pedir(puerto, "POST", "/api/accion",
                   {{"Host", "127.0.0.1:" + std::to_string(puerto)}, {"X-Token", servidor::estado().TOKEN}},
                   R"({"accion": "salir"})");
  }
  try {
    hilo.get();
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find(std::to_string(puerto)), std::string::npos) << e.what();
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(falsos.migraciones, 0);
  EXPECT_EQ(falsos.rellenos, 0);
  EXPECT_TRUE(falsos.lanzadas.empty());
  ::close(fd);
}
