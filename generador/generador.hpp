// The generator module's public names. Each topic has its own header here.
#pragma once

#include "generador/banco.hpp"
#include "generador/vida.hpp"
