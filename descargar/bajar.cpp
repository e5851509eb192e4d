// One HTTPS fetch from a public source, with retries and growing waits.
//
// Every call makes its own libcurl handle (no connection reuse, cookies or
// cache) and follows redirects itself, so that each hop passes the same checks
// as the first address: https, or http on the loopback address only; at most
// five hops; and, under TRIVELA_SOLO_LOCAL=1 (every test), loopback hosts only.
// Certificate and host checks are always on.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "descargar/interno.hpp"
#include "rutas/rutas.hpp"

namespace descargar {

namespace {

// 64 << 20 is 67108864 bytes. The limit is applied twice, to the length a server declares and to
// the bytes that arrive.
constexpr size_t MAX_CUERPO = size_t{64} << 20;
constexpr int MAX_SALTOS = 5;

// libcurl's global set-up has to come before its other calls and may not be safe to run from
// several threads at once, so call_once makes later callers wait for the first.
void iniciar_curl() {
  static std::once_flag hecho;
  std::call_once(hecho, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Guards the pointer below, which one thread may replace while another is about to wait.
std::mutex cerrojo_dormir;
std::shared_ptr<const Dormir> dormir_instalado;

// Takes its own reference under the lock and calls the function after releasing it. A long wait
// therefore blocks nobody, and the function stays alive even if it is replaced meanwhile.
void dormir(double segundos) {
  std::shared_ptr<const Dormir> f;
  {
    std::lock_guard<std::mutex> l(cerrojo_dormir);
    f = dormir_instalado;
  }
  if (f && *f)
    (*f)(segundos);
  else
    std::this_thread::sleep_for(std::chrono::duration<double>(segundos));
}

// Changes A to Z by hand, so the result does not depend on the locale and the bytes of UTF-8
// characters stay untouched.
std::string minusculas_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Compares whole names, so "localhost.example" does not pass. The bracketed form is there because
// the address parser returns an IPv6 host with its brackets.
bool es_bucle_local(const std::string& host) {
  const std::string h = minusculas_ascii(host);
  return h == "127.0.0.1" || h == "::1" || h == "[::1]" || h == "localhost";
}

bool solo_local() {
  const char* v = std::getenv("TRIVELA_SOLO_LOCAL");
  // Just the exact value "1" turns the restriction on; unset, empty or "true" leave it off.
  return v && std::string_view(v) == "1";
}

struct Direccion {
  std::string esquema, host;
};

// Splits the address with libcurl's own parser, the library that also makes the request, so the
// checks and the transfer read it alike. No scheme is guessed: "example.com/x" throws a
// ValueError.
Direccion analizar(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    throw comun::ValueError("dirección no válida: " + url);
  Direccion d;
  for (auto [parte, destino] : {std::pair{CURLUPART_SCHEME, &d.esquema}, std::pair{CURLUPART_HOST, &d.host}}) {
    char* texto = nullptr;
    if (curl_url_get(u.get(), parte, &texto, 0) != CURLUE_OK) throw comun::ValueError("dirección no válida: " + url);
    *destino = texto;
    // The text belongs to libcurl's allocator, so it is copied first and then released with
    // curl_free.
    curl_free(texto);
  }
  d.esquema = minusculas_ascii(d.esquema);
  return d;
}

// Relies on analizar having put the scheme in lower case. Plain http passes for loopback hosts
// alone.
bool esquema_permitido(const Direccion& d) {
  return d.esquema == "https" || (d.esquema == "http" && es_bucle_local(d.host));
}

// Refuses, before any connection, an address this program must not fetch.
void comprobar_direccion(const std::string& url) {
  const Direccion d = analizar(url);
  const bool local = es_bucle_local(d.host);
  if (!esquema_permitido(d)) throw comun::ValueError("dirección no permitida (solo https): " + url);
  // Added on top of the scheme rule: with the setting on, even an https address is refused unless
  // its host is local.
  if (solo_local() && !local)
    throw comun::ValueError("TRIVELA_SOLO_LOCAL: solo se permiten direcciones locales, no " + url);
}

// The CA file of the setting "ca" when it is set and can be read; otherwise
// the system's store is used.
std::optional<std::string> archivo_ca() {
  Json fuentes = rutas::ajustes().value("fuentes", Json::object());
  if (!fuentes.is_object() || !fuentes.contains(std::string("ca")) || !fuentes["ca"].is_string()) return std::nullopt;
  std::string ruta = fuentes["ca"].get<std::string>();
  if (ruta.empty() || !std::ifstream(ruta).good()) return std::nullopt;
  return ruta;
}

// Cuerpo ends the fetch with a body, Salto asks for another request to `destino`, and Fallo ends
// this attempt but lets a later one try again.
enum class Fin { Cuerpo, Fallo, Salto };
// `fin` starts as Fallo, so a path that sets nothing counts as a failure. An `estado` of 0 means
// that no HTTP status was received.
struct Respuesta {
  Fin fin = Fin::Fallo;
  bool sin_conexion = false;  // the failure: the name did not resolve or nobody took the connection
  bool agotado = false;       // the failure: no answer within the time-out
  long estado = 0;
  std::string cuerpo;
  std::string destino;  // the next address of a redirect
};

// What the write callback fills in during a transfer. `excedido` records why it stopped, which
// libcurl's result code alone does not tell.
struct Recepcion {
  std::string cuerpo;
  bool excedido = false;
};

// libcurl passes 1 as the unnamed size, so n is the number of bytes. Returning less than n aborts
// the transfer, and the check comes before the append so that the stored body stays within the
// limit.
size_t recibir(char* datos, size_t, size_t n, void* usuario) {
  auto* r = static_cast<Recepcion*>(usuario);
  if (r->cuerpo.size() + n > MAX_CUERPO) {
    r->excedido = true;
    return 0;
  }
  r->cuerpo.append(datos, n);
  return n;
}

// Network and TLS failures that a later attempt may not meet again.
bool transitorio(CURLcode c) {
  switch (c) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SSL_CONNECT_ERROR:
    // Certificate failures end the attempt like a lost connection, without an exception. They do
    // not count as "no connection", since pedir sets that for resolve and connect errors alone.
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
      return true;
    // All other codes are treated as permanent, and pedir turns them into an exception through
    // error_curl.
    default:
      return false;
  }
}

[[noreturn]] void error_curl(CURLcode c, const Recepcion& r, const std::string& url, const char* detalle) {
  // libcurl may leave the detail buffer empty; the general text for the code is used then.
  const std::string que = std::string(detalle[0] ? detalle : curl_easy_strerror(c));
  // Tested first, because an abort by the write callback arrives as a plain write error and would
  // otherwise get the last, vague message.
  if (r.excedido || c == CURLE_FILESIZE_EXCEEDED) throw comun::ValueError("la respuesta pasa de 64 MiB: " + url);
  // bajar_con recognises a cut answer by this type name, so the two texts have to change together.
  if (c == CURLE_PARTIAL_FILE) throw comun::ErrorPy("IncompleteRead", "respuesta cortada (" + que + "): " + url);
  if (c == CURLE_URL_MALFORMAT || c == CURLE_UNSUPPORTED_PROTOCOL)
    throw comun::ValueError("dirección no válida (" + que + "): " + url);
  throw comun::ErrorPy("HTTPException", "respuesta no válida (" + que + "): " + url);
}

// The handle keeps the addresses of `r` and `detalle`, so both must outlive the transfer. The
// caller owns them on its stack for that reason.
void opciones(CURL* h, const std::string& url, int tiempo, const std::optional<std::string>& ca, Recepcion& r,
              char* detalle) {
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, UA);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect then comes back as an ordinary answer, which lets intento check the next address
  // before anything connects to it.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its time-outs, which is needed in a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Loopback requests go direct even when the environment names a proxy, which could not reach
  // this machine's own servers.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(tiempo));
  // "Each wait for data": an attempt fails when fewer than 1 byte/s came in `tiempo` s.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // No limit is set on the whole transfer: a large file that keeps arriving may take far longer
  // than `tiempo`, while a stalled one ends as a time-out.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(tiempo));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 demands that the certificate names the host asked for.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (ca) {
    curl_easy_setopt(h, CURLOPT_CAINFO, ca->c_str());
    // Clears the built-in certificate folder, which would otherwise be consulted beside the given
    // file.
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  // Stops early when the declared length is too large. A server that declares none is stopped by
  // recibir as the bytes come in.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MAX_CUERPO));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, recibir);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &r);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detalle);
}

// One request to one address, no redirect followed.
Respuesta pedir(const std::string& url, int tiempo, const std::optional<std::string>& ca) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
  if (!h) throw std::runtime_error("curl_easy_init failed");
  Recepcion r;
  char detalle[CURL_ERROR_SIZE] = {0};
  opciones(h.get(), url, tiempo, ca, r, detalle);
  const CURLcode c = curl_easy_perform(h.get());
  Respuesta res;
  if (c != CURLE_OK) {
    res.sin_conexion =
        c == CURLE_COULDNT_RESOLVE_HOST || c == CURLE_COULDNT_RESOLVE_PROXY || c == CURLE_COULDNT_CONNECT;
    res.agotado = c == CURLE_OPERATION_TIMEDOUT;
    // Returned with `fin` still Fallo and `estado` 0, so the caller may try again; the remaining
    // codes throw on the next line.
    if (transitorio(c)) return res;
    error_curl(c, r, url, detalle);
  }
  curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &res.estado);
  if (res.estado >= 200 && res.estado < 300) {
    res.fin = Fin::Cuerpo;
    res.cuerpo = std::move(r.cuerpo);
  } else if (res.estado == 404) {
    // A 404 is a final answer, not a failure: the caller gets an empty body and no further attempt
    // is made.
    res.fin = Fin::Cuerpo;
  } else if (res.estado == 301 || res.estado == 302 || res.estado == 303 || res.estado == 307 || res.estado == 308) {
    char* destino = nullptr;
    curl_easy_getinfo(h.get(), CURLINFO_REDIRECT_URL, &destino);
    // The handle owns this text, so it is copied before the handle goes. A redirect without a
    // target stays a Fallo that carries its status.
    if (destino) {
      res.fin = Fin::Salto;
      res.destino = destino;
    }
  } else {
    // For example, a 503 stays a Fallo with `estado` 503 and its body, which bajar_con turns into
    // the error text.
    res.cuerpo = std::move(r.cuerpo);  // what the source said with its error status
  }
  return res;
}

// One attempt: the address and its redirects. nullopt when it failed;
// `fallo` then tells why.
std::optional<std::string> intento(const std::string& url, int tiempo, const std::optional<std::string>& ca,
                                   Respuesta& fallo) {
  std::string actual = url;
  for (int salto = 0;; ++salto) {
    // Runs on every round, so a redirect from https to plain http or to a host that is not allowed
    // throws before the connection.
    comprobar_direccion(actual);
    Respuesta r = pedir(actual, tiempo, ca);
    if (r.fin == Fin::Cuerpo) return std::move(r.cuerpo);
    // The answer is stored for redirects too, because the next address is read from it below.
    fallo = std::move(r);
    if (fallo.fin == Fin::Fallo) return std::nullopt;
    // The count starts at 0 for the first address, so five redirects are followed and a sixth
    // throws after six requests.
    if (salto == MAX_SALTOS) throw comun::ValueError("demasiadas redirecciones: " + url);
    actual = fallo.destino;
  }
}

}  // namespace

// An empty function installs a null pointer, which brings back the real sleep. The object is built
// before the lock is taken, so the lock covers just the exchange.
void instalar_dormir(Dormir f) {
  auto nuevo = f ? std::make_shared<const Dormir>(std::move(f)) : nullptr;
  std::lock_guard<std::mutex> l(cerrojo_dormir);
  dormir_instalado = std::move(nuevo);
}

namespace interno {

// Makes up to op.intentos attempts and returns at the first body. When all fail, the result has no
// body but keeps the last HTTP status received and its text.
Bajada bajar_con(const std::string& url, const OpcionesBajar& op) {
  iniciar_curl();
  const std::optional<std::string> ca = archivo_ca();
  Bajada b;
  // Stays true only if every attempt failed to connect; one attempt that got further clears it for
  // good. With zero attempts nothing was tried, so it starts false.
  b.sin_conexion = op.intentos > 0;
  for (int i = 0; i < op.intentos; ++i) {
    Respuesta fallo;
    try {
      if (auto cuerpo = intento(url, op.tiempo, ca, fallo)) return {std::move(cuerpo), false};
    } catch (const comun::ErrorPy& e) {
      // A cut answer is swallowed and retried only when the caller asked for it. Every other
      // ErrorPy, such as a refused address, leaves at once, since repeating it would not help.
      if (!op.reintentar_cortes || e.tipo() != "IncompleteRead") throw;
    }
    b.sin_conexion = b.sin_conexion && fallo.sin_conexion;
    // Attempts without a status leave the earlier one in place: a 503 followed by a lost
    // connection still reports 503.
    if (fallo.estado != 0) {
      b.estado = fallo.estado;
      b.error = comun::cortar(fallo.cuerpo, 2000);
    }
    // Returns before the wait, so a caller that wants to know quickly about a missing network is
    // not held up.
    if (op.parar_sin_conexion && fallo.sin_conexion) return b;
    // The callback gets the attempt's number counted from 0.
    if (fallo.agotado && op.al_agotar) op.al_agotar(i);
    // The wait grows in a straight line: with `espera` 2 it is 2 s after the first failure, 4 s
    // after the second and 6 s after the third.
    dormir(static_cast<double>(op.espera) * (i + 1));
  }
  return b;
}

std::string sin_conexion(const std::string& url) {
  std::string host;
  try {
    host = analizar(url).host;
  } catch (const comun::ErrorPy&) {
    // An address that cannot be parsed is shown whole, so building the message does not throw a
    // second error over the first.
    host = url;
  }
  return "Sin conexión a internet: no se pudo llegar a " + host;
}

}  // namespace interno

// Reduces the result to the body: nullopt after failed attempts, an empty string for a 404.
// Refused addresses and invalid answers still throw.
std::optional<std::string> bajar(const std::string& url, int intentos, int espera, int tiempo) {
  return interno::bajar_con(url, {intentos, espera, tiempo}).cuerpo;
}

std::string base(std::string_view nombre) {
  static constexpr std::pair<std::string_view, std::string_view> DEFECTO[] = {
      {"duka", "https://datafeed.dukascopy.com/datafeed/"},
      {"binance_archivo", "https://data.binance.vision/data/spot/monthly/klines/"},
      {"binance_api", "https://api.binance.com"},
      {"yahoo_grafico", "https://query1.finance.yahoo.com"},
      {"yahoo_busqueda", "https://query2.finance.yahoo.com"},
  };
  const auto* d =
      std::find_if(std::begin(DEFECTO), std::end(DEFECTO), [&](const auto& p) { return p.first == nombre; });
  // The table decides which names exist, so a name that is present in the settings alone is still
  // a KeyError.
  if (d == std::end(DEFECTO)) throw comun::KeyError(std::string(nombre));
  const std::string clave(nombre);
  Json fuentes = rutas::ajustes().value("fuentes", Json::object());
  if (!fuentes.is_object() || !fuentes.contains(clave)) return std::string(d->second);
  // A value that is set but unusable is an error, never replaced by the real source.
  const Json& v = fuentes[clave];
  const std::string aviso = "la fuente \"" + clave + "\" de ajustes.json no es una dirección https: ";
  if (!v.is_string()) throw comun::ValueError(aviso + comun::dumps_utf8(v));
  const std::string url = v.get<std::string>();
  // Stays false both when parsing throws and when the scheme is not allowed, so both cases reach
  // the same message, which names the setting at fault. An http address on loopback is accepted,
  // as in the fetch itself.
  bool valida = false;
  try {
    valida = esquema_permitido(analizar(url));
  } catch (const comun::ErrorPy&) {
  }
  if (!valida) throw comun::ValueError(aviso + url);
  return url;
}

}  // namespace descargar
