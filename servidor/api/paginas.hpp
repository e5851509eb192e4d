// The interface page and the icon.
#pragma once

#include "servidor/api/tabla.hpp"

namespace servidor::api {

// "/": index.html of the resource folder, read at every request, with every
// "__TOKEN__" left out (the token travels in the cookie only). A missing page
// is an error.
void pagina(const Llamada& ll, httplib::Response& res);
// "/icono.png" and "/favicon.ico": the bytes of icono.png.
void icono(const Llamada& ll, httplib::Response& res);

}  // namespace servidor::api
