// The action that starts a professional robustness test: a branch of the
// action dispatcher.
#pragma once

#include "servidor/estado/accion.hpp"

namespace servidor::acciones {

// "pro": starts the task "robustez" on the request's "id" (blanks around it
// dropped, upper case), the quick test when "rapido" is true, with its whole
// output going to the report file, created empty here. One test at a time.
RespuestaAccion pro(const Json& peticion, const ContextoAccion& ctx);

}  // namespace servidor::acciones
