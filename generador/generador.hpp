// The generator module's public names. Each topic has its own header here.
#pragma once

#include "generador/banco.hpp"
#include "generador/catalogo.hpp"
#include "generador/configuracion.hpp"
#include "generador/estres.hpp"
#include "generador/genoma.hpp"
#include "generador/mutacion.hpp"
#include "generador/reglas.hpp"
#include "generador/vida.hpp"
#include "generador/evaluacion.hpp"
#include "generador/cache_labs.hpp"
#include "generador/generar.hpp"
#include "generador/medidas.hpp"
#include "generador/editor.hpp"
#include "generador/examen.hpp"
#include "generador/detalle.hpp"
#include "generador/examinador.hpp"
