// The checks that run before any route and before any body byte is read.
#pragma once

#include <httplib.h>

#include <string_view>

namespace servidor::http {

// Writes the refusal and returns true when the request may not go on:
//   a method other than GET and POST: 501;
//   GET with a foreign Host, or sent from another site's page: 403 "{}";
//   POST with a foreign Host, without the exact token in X-Token, or sent
//   from another site's page: 403 {"ok": false, "texto": "Petición rechazada."}.
bool rechazar(const httplib::Request& req, httplib::Response& res, int puerto, std::string_view token);

}  // namespace servidor::http
