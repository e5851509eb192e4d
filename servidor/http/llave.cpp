#include "servidor/http/llave.hpp"

#include "servidor/http/peticion.hpp"

namespace servidor::http {

namespace {

std::string_view recortar(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

Llave::Llave(std::string token, std::string secreto, std::string galleta, int puerto)
    : token_(std::move(token)), galleta_(std::move(galleta)), puerto_(puerto), secreto_(std::move(secreto)) {}

std::string Llave::direccion() const {
  std::lock_guard<std::mutex> g(m_);
  return "http://127.0.0.1:" + std::to_string(puerto_) + "/?t=" + secreto_;
}

std::string Llave::galleta() const { return "trivela_" + std::to_string(puerto_); }

bool Llave::presenta(const httplib::Request& req) const {
  if (req.has_header("X-Token") && token_igual(req.get_header_value("X-Token"), token_)) return true;
  const std::string nombre = galleta();
  size_t cuantas = req.get_header_value_count("Cookie");
  for (size_t i = 0; i < cuantas; ++i) {
    const std::string linea = req.get_header_value("Cookie", i);
    std::string_view resto = linea;
    while (!resto.empty()) {
      size_t fin = resto.find(';');
      std::string_view par = recortar(resto.substr(0, fin));
      resto = fin == std::string_view::npos ? std::string_view() : resto.substr(fin + 1);
      size_t igual = par.find('=');
      if (igual == std::string_view::npos || recortar(par.substr(0, igual)) != nombre) continue;
      if (token_igual(recortar(par.substr(igual + 1)), galleta_)) return true;
    }
  }
  return false;
}

bool Llave::canjear(std::string_view secreto) {
  std::lock_guard<std::mutex> g(m_);
  if (!token_igual(secreto, secreto_)) return false;
  secreto_.clear();
  return true;
}

std::string Llave::ficha_galleta() const {
  return galleta() + "=" + galleta_ + "; Path=/; Max-Age=" + std::to_string(DIAS_GALLETA * 86400) +
         "; HttpOnly; SameSite=Strict";
}

}  // namespace servidor::http
