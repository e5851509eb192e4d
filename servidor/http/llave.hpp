// The keys of the local door. A program of the user sends the interface token
// (the data folder's `.token`) in X-Token; a browser holds a cookie whose value
// is drawn anew at every start, so a cookie seen anywhere dies with the server
// that gave it; the one-time secret of the start-up address is what a browser
// trades for that cookie. Another account of the same machine can reach
// 127.0.0.1 but knows none of them.
#pragma once

#include <httplib.h>

#include <mutex>
#include <string>
#include <string_view>

namespace servidor::http {

// Days the browser keeps the cookie: reopening the browser while the same
// server runs needs no new address (the value is of no use to a later start).
inline constexpr int DIAS_GALLETA = 365;

class Llave {
 public:
  // `secreto`: the one-time secret of this start; `galleta`: the cookie's
  // value for this start (both 32 hexadecimal digits, never the token).
  Llave(std::string token, std::string secreto, std::string galleta, int puerto);

  // The start-up address: "http://127.0.0.1:P/?t=" and the secret.
  std::string direccion() const;
  // The cookie's name: one per port, so two servers of two data folders
  // never overwrite each other's.
  std::string galleta() const;
  // The request carries the token in X-Token, or this start's cookie.
  bool presenta(const httplib::Request& req) const;
  // True once, for the right secret; from then on the secret opens nothing.
  bool canjear(std::string_view secreto);
  // The Set-Cookie value that hands this start's cookie to the browser: out
  // of the reach of the page's scripts and never sent along from another site.
  std::string ficha_galleta() const;

 private:
  std::string token_;
  std::string galleta_;
  int puerto_;
  mutable std::mutex m_;
  std::string secreto_;  // empty once traded
};

}  // namespace servidor::http
