// The checks that run before any route and before any body byte is read.
#pragma once

#include <httplib.h>

#include "servidor/http/llave.hpp"

namespace servidor::http {

// The sentence of the page "/" opened without the key.
inline constexpr const char* SIN_LLAVE =
    "Acceso denegado: abra Trivela con la dirección que muestra al arrancar, que sirve una sola vez "
    "(para otro navegador, vuelva a arrancar Trivela).";

// Writes the refusal and returns true when the request may not go on:
//   a method other than GET and POST: 501;
//   GET with a foreign Host, or sent from another site's page: 403 "{}";
//   GET "/" whose query "t" holds the one-time secret: spent at once, and
//   traded for the cookie when the request is the browser's own page load on
//   a local Host (even one that a file opened, which counts as another site);
//   GET without the token (cookie or X-Token): 403 "{}", except the page "/",
//   which answers 403 with the sentence SIN_LLAVE;
//   POST with a foreign Host, without the token, or sent from another site's
//   page: 403 {"ok": false, "texto": "Petición rechazada."}.
bool rechazar(const httplib::Request& req, httplib::Response& res, int puerto, Llave& llave);

}  // namespace servidor::http
