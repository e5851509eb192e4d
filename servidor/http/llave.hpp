// The keys of the local door. The interface token is the value of the cookie
// the browser holds and of the X-Token header a program sends; the one-time
// secret of the start-up address is what a browser trades for that cookie.
// Another account of the same machine can reach 127.0.0.1 but knows neither.
#pragma once

#include <httplib.h>

#include <mutex>
#include <string>
#include <string_view>

namespace servidor::http {

// Days the browser keeps the cookie: reopening it later needs no new address.
inline constexpr int DIAS_GALLETA = 365;

class Llave {
 public:
  // `secreto`: the one-time secret of this start (32 hexadecimal digits).
  Llave(std::string token, std::string secreto, int puerto);

  // The start-up address: "http://127.0.0.1:P/?t=" and the secret.
  std::string direccion() const;
  // The cookie's name: one per port, so two servers of two data folders
  // never overwrite each other's.
  std::string galleta() const;
  // The request carries the token, in X-Token or in the cookie.
  bool presenta(const httplib::Request& req) const;
  // True once, for the right secret; from then on the secret opens nothing.
  bool canjear(std::string_view secreto);
  // The Set-Cookie value that hands the token to the browser: out of the
  // reach of the page's scripts and never sent along from another site.
  std::string ficha_galleta() const;

 private:
  std::string token_;
  int puerto_;
  mutable std::mutex m_;
  std::string secreto_;  // empty once traded
};

}  // namespace servidor::http
