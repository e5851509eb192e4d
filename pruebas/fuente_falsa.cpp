// The stand-in data source of the download tests: a scripted HTTP or HTTPS
// server on 127.0.0.1, and the test CA and certificate it uses.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

namespace pruebas {

namespace {

// ---------------------------------------------------------------------------
// Test certificates.
struct Llave {
  EVP_PKEY* p = nullptr;
  Llave() : p(EVP_EC_gen("P-256")) {
    if (!p) throw std::runtime_error("EVP_EC_gen failed");
  }
  ~Llave() { EVP_PKEY_free(p); }
};
struct Certificado {
  X509* x = X509_new();
  ~Certificado() { X509_free(x); }
};

void extension(X509* x, X509* emisor, int nid, const char* valor) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, emisor, x, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, valor);
  if (!ext || X509_add_ext(x, ext, -1) != 1) throw std::runtime_error("certificate extension failed");
  X509_EXTENSION_free(ext);
}

// A certificate for `llave` named `cn`, signed by `emisor` (itself when null).
void firmar(Certificado& c, const Llave& llave, const char* cn, long serie, const Certificado* emisor,
            const Llave& llave_emisor) {
  X509* x = c.x;
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serie);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 30L * 86400);
  X509_set_pubkey(x, llave.p);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                             -1, -1, 0);
  X509* firmante = emisor ? emisor->x : x;
  X509_set_issuer_name(x, X509_get_subject_name(firmante));
  extension(x, firmante, NID_subject_key_identifier, "hash");
  if (emisor) {
    extension(x, firmante, NID_authority_key_identifier, "keyid");
    extension(x, firmante, NID_basic_constraints, "critical,CA:FALSE");
    extension(x, firmante, NID_key_usage, "critical,digitalSignature");
    extension(x, firmante, NID_ext_key_usage, "serverAuth");
    extension(x, firmante, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  } else {
    extension(x, firmante, NID_basic_constraints, "critical,CA:TRUE");
    extension(x, firmante, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  if (X509_sign(x, llave_emisor.p, EVP_sha256()) == 0) throw std::runtime_error("X509_sign failed");
}

void escribir_pem(const fs::path& ruta, X509* x) {
  FILE* f = std::fopen(ruta.c_str(), "w");
  if (!f) throw std::runtime_error("cannot write " + ruta.string());
  const int ok = PEM_write_X509(f, x);
  std::fclose(f);
  if (ok != 1) throw std::runtime_error("PEM_write_X509 failed");
}

std::vector<std::pair<std::string, std::string>> cabeceras_de(const httplib::Headers& h) {
  return {h.begin(), h.end()};
}

}  // namespace

std::optional<std::string> PeticionFalsa::cabecera(std::string_view nombre) const {
  for (const auto& [k, v] : cabeceras)
    if (comun::minusculas(k) == comun::minusculas(nombre)) return v;
  return std::nullopt;
}

struct FuenteFalsa::Estado {
  CarpetaTemporal carpeta;
  fs::path ca;
  bool https = false;
  std::unique_ptr<httplib::Server> servidor;
  std::thread hilo;
  int puerto = 0;
  mutable std::mutex cerrojo;
  std::map<std::string, std::deque<RespuestaFalsa>> guion;
  std::vector<PeticionFalsa> registro;

  // The next scripted reply of a path; a 404 when there is none.
  RespuestaFalsa siguiente(const httplib::Request& req) {
    std::lock_guard<std::mutex> l(cerrojo);
    std::string consulta;
    if (auto q = req.target.find('?'); q != std::string::npos) consulta = req.target.substr(q + 1);
    registro.push_back({req.method, req.target, req.path, consulta, cabeceras_de(req.headers)});
    auto it = guion.find(req.path);
    if (it == guion.end() || it->second.empty()) return RespuestaFalsa{404, "", {}, 0, std::nullopt, 0};
    RespuestaFalsa r = it->second.front();
    if (it->second.size() > 1) it->second.pop_front();
    return r;
  }

  void contestar(const httplib::Request& req, httplib::Response& res) {
    const RespuestaFalsa r = siguiente(req);
    if (r.retraso > 0) std::this_thread::sleep_for(std::chrono::duration<double>(r.retraso));
    res.status = r.estado;
    for (const auto& [k, v] : r.cabeceras) res.set_header(k, v);
    const char* tipo = "application/octet-stream";
    if (r.trozos > 0) {
      res.set_chunked_content_provider(tipo, [r, n = size_t{0}](size_t, httplib::DataSink& sink) mutable {
        if (n++ < r.trozos) return sink.write(r.cuerpo.data(), r.cuerpo.size());
        sink.done();
        return true;
      });
    } else if (r.longitud) {
      res.set_content_provider(*r.longitud, tipo, [cuerpo = r.cuerpo](size_t desde, size_t, httplib::DataSink& sink) {
        if (desde >= cuerpo.size()) return false;  // the rest never comes: the connection is dropped
        return sink.write(cuerpo.data() + desde, cuerpo.size() - desde);
      });
    } else {
      res.set_content(r.cuerpo, tipo);
    }
  }
};

FuenteFalsa::FuenteFalsa(bool https) : e_(std::make_unique<Estado>()) {
  e_->https = https;
  if (https) {
    Llave llave_ca, llave;
    Certificado ca, hoja;
    firmar(ca, llave_ca, "Trivela CA de prueba", 1, nullptr, llave_ca);
    firmar(hoja, llave, "127.0.0.1", 2, &ca, llave_ca);
    e_->ca = e_->carpeta.ruta() / "ca.pem";
    escribir_pem(e_->ca, ca.x);
    e_->servidor = std::make_unique<httplib::SSLServer>(hoja.x, llave.p);
  } else {
    e_->servidor = std::make_unique<httplib::Server>();
  }
  Estado* e = e_.get();
  e->servidor->set_pre_routing_handler([e](const httplib::Request& req, httplib::Response& res) {
    e->contestar(req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  e->puerto = e->servidor->bind_to_any_port("127.0.0.1");
  if (e->puerto <= 0) throw std::runtime_error("the stand-in source cannot listen on 127.0.0.1");
  e->hilo = std::thread([e] { e->servidor->listen_after_bind(); });
  while (!e->servidor->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FuenteFalsa::~FuenteFalsa() {
  e_->servidor->stop();
  if (e_->hilo.joinable()) e_->hilo.join();
}

int FuenteFalsa::puerto() const { return e_->puerto; }

std::string FuenteFalsa::base() const {
  return std::string(e_->https ? "https" : "http") + "://127.0.0.1:" + std::to_string(e_->puerto);
}

const fs::path& FuenteFalsa::ca() const { return e_->ca; }

void FuenteFalsa::responder(const std::string& ruta, std::vector<RespuestaFalsa> respuestas) {
  std::lock_guard<std::mutex> l(e_->cerrojo);
  e_->guion[ruta] = std::deque<RespuestaFalsa>(respuestas.begin(), respuestas.end());
}

std::vector<PeticionFalsa> FuenteFalsa::peticiones() const {
  std::lock_guard<std::mutex> l(e_->cerrojo);
  return e_->registro;
}

int puerto_cerrado() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) throw std::runtime_error("socket failed");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    ::close(s);
    throw std::runtime_error("bind failed");
  }
  ::close(s);
  return ntohs(a.sin_port);
}

void poner_fuentes(const comun::Json& fuentes) {
  comun::Json a = comun::leer_json_o(rutas::AJUSTES(), comun::Json::object());
  if (!a.is_object()) a = comun::Json::object();
  a["fuentes"] = fuentes;
  comun::escribir_atomico(rutas::AJUSTES(), comun::dumps_utf8(a));
}

}  // namespace pruebas
