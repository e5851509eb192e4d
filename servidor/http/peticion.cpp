#include "servidor/http/peticion.hpp"

#include <limits>

namespace servidor::http {

namespace {

int valor_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding with "+" as a blank, then UTF-8 with replacement.
std::string descifrar(std::string_view s) {
  std::string bytes;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      bytes += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && valor_hex(s[i + 1]) >= 0 && valor_hex(s[i + 2]) >= 0) {
      bytes += static_cast<char>(valor_hex(s[i + 1]) * 16 + valor_hex(s[i + 2]));
      i += 2;
    } else {
      bytes += s[i];
    }
  }
  return utf8_reemplazado(bytes);
}

// Length of the valid UTF-8 sequence at s[i], or the length of the maximal
// invalid subpart to replace (negated).
int secuencia(std::string_view s, size_t i) {
  auto u = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = u(i);
  if (c < 0x80) return 1;
  int n;
  unsigned char bajo = 0x80, alto = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) bajo = 0xA0;
    if (c == 0xED) alto = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) bajo = 0x90;
    if (c == 0xF4) alto = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k < n; ++k) {
    if (i + k >= s.size()) return -k;
    unsigned char d = u(i + k);
    if (d < (k == 1 ? bajo : 0x80) || d > (k == 1 ? alto : 0xBF)) return -k;
  }
  return n;
}

}  // namespace

void enviar(httplib::Response& res, int cod, std::string cuerpo, const std::string& tipo) {
  res.status = cod;
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Frame-Options", "DENY");
  res.set_content(std::move(cuerpo), tipo);
}

std::string json(const Json& valor, bool ascii) {
  comun::OpcionesJson op;
  op.ensure_ascii = ascii;
  op.nan_como_null = true;
  return comun::dumps(valor, op);
}

Destino partir(std::string_view objetivo) {
  size_t q = objetivo.find('?');
  if (q == std::string_view::npos) return {std::string(objetivo), ""};
  return {std::string(objetivo.substr(0, q)), std::string(objetivo.substr(q + 1))};
}

std::string valor_consulta(std::string_view consulta, std::string_view clave, const std::string& defecto) {
  size_t i = 0;
  while (i <= consulta.size()) {
    size_t fin = consulta.find('&', i);
    if (fin == std::string_view::npos) fin = consulta.size();
    std::string_view par = consulta.substr(i, fin - i);
    size_t igual = par.find('=');
    if (igual != std::string_view::npos && igual + 1 < par.size() && descifrar(par.substr(0, igual)) == clave)
      return descifrar(par.substr(igual + 1));
    i = fin + 1;
  }
  return defecto;
}

std::string utf8_reemplazado(std::string_view bytes, std::string_view sustituto) {
  std::string texto;
  texto.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    int n = secuencia(bytes, i);
    if (n > 0) {
      texto.append(bytes, i, static_cast<size_t>(n));
      i += static_cast<size_t>(n);
    } else {
      texto += sustituto;
      i += static_cast<size_t>(-n);
    }
  }
  return texto;
}

bool utf8_valido(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    // Runs of ASCII, the common case, skip the sequence check.
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    if (i >= bytes.size()) break;
    int n = secuencia(bytes, i);
    if (n <= 0) return false;
    i += static_cast<size_t>(n);
  }
  return true;
}

bool host_local(const httplib::Request& req, int puerto) {
  if (!req.has_header("Host")) return false;
  std::string host = req.get_header_value("Host");
  std::string p = std::to_string(puerto);
  return host == "127.0.0.1:" + p || host == "localhost:" + p;
}

bool mismo_origen(const httplib::Request& req) {
  if (req.has_header("Sec-Fetch-Site")) {
    std::string sitio = req.get_header_value("Sec-Fetch-Site");
    if (sitio != "same-origin" && sitio != "none") return false;
  }
  if (req.has_header("Origin")) return req.get_header_value("Origin") == "http://" + req.get_header_value("Host");
  return true;
}

bool token_igual(std::string_view dado, std::string_view token) {
  // The length is no secret (always 32); the content is compared whole.
  if (token.empty() || dado.size() != token.size()) return false;
  unsigned char diferencia = 0;
  for (size_t i = 0; i < dado.size(); ++i)
    diferencia |= static_cast<unsigned char>(static_cast<unsigned char>(dado[i]) ^ static_cast<unsigned char>(token[i]));
  return diferencia == 0;
}

std::optional<uint64_t> longitud(const httplib::Request& req) {
  if (!req.has_header("Content-Length")) return 0;
  std::string v = req.get_header_value("Content-Length");
  if (v.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (n > (std::numeric_limits<uint64_t>::max() - d) / 10) n = std::numeric_limits<uint64_t>::max();
    else n = n * 10 + d;
  }
  return n;
}

}  // namespace servidor::http
