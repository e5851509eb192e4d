"""Stand-in for the TA-Lib Python package in the tests: the same call shapes
(full-length arrays, NaN before the look-back, candle patterns as integers)
over the project's own build of the TA-Lib C library, found through the
environment variable TRIVELA_TALIB."""
import ctypes
import os

import numpy as np

_lib = ctypes.CDLL(os.environ["TRIVELA_TALIB"])
if _lib.TA_Initialize() != 0:
    raise RuntimeError("TA_Initialize failed")
_D = ctypes.POINTER(ctypes.c_double)
_I = ctypes.POINTER(ctypes.c_int)


def _comienzo(entradas):
    """First bar from which every input is a number, as the binding checks it."""
    inicio = 0
    for e in entradas:
        bien = np.flatnonzero(~np.isnan(e))
        inicio = max(inicio, int(bien[0]) if len(bien) else len(e))
    return inicio


def _funcion(nombre, n_entradas, opciones, n_salidas=1, entera=False):
    """A TA-Lib function: `opciones` are (name, type, default) in C order."""
    c = getattr(_lib, "TA_" + nombre)

    def f(*args, **kw):
        entradas = [np.ascontiguousarray(a, dtype=np.float64) for a in args[:n_entradas]]
        valores = list(args[n_entradas:]) + [kw.get(o[0], o[2]) for o in opciones[len(args) - n_entradas:]]
        n = len(entradas[0])
        inicio = _comienzo(entradas)
        tipo = np.int32 if entera else np.float64
        salidas = [np.full(n, 0 if entera else np.nan, dtype=tipo) for _ in range(n_salidas)]
        if inicio >= n:
            return salidas[0] if n_salidas == 1 else tuple(salidas)
        trozos = [np.zeros(n - inicio, dtype=tipo) for _ in range(n_salidas)]
        beg, nb = ctypes.c_int(0), ctypes.c_int(0)
        argumentos = [ctypes.c_int(0), ctypes.c_int(n - inicio - 1)]
        argumentos += [e[inicio:].ctypes.data_as(_D) for e in entradas]
        argumentos += [ctypes.c_double(v) if t == "d" else ctypes.c_int(int(v)) for (_, t, _), v in zip(opciones, valores)]
        argumentos += [ctypes.byref(beg), ctypes.byref(nb)]
        argumentos += [t.ctypes.data_as(_I if entera else _D) for t in trozos]
        rc = c(*argumentos)
        if rc != 0:
            raise Exception("TA_%s function failed with error code %d" % (nombre, rc))
        for s, t in zip(salidas, trozos):
            s[inicio + beg.value:inicio + beg.value + nb.value] = t[:nb.value]
        return salidas[0] if n_salidas == 1 else tuple(salidas)

    return f


def _periodo(defecto):
    return [("timeperiod", "i", defecto)]


for _n, _d in (("EMA", 30), ("SMA", 30), ("WMA", 30), ("KAMA", 30), ("ROC", 10), ("RSI", 14), ("CMO", 14),
               ("TRIX", 30), ("LINEARREG_SLOPE", 14)):
    globals()[_n] = _funcion(_n, 1, _periodo(_d))
for _n, _d in (("ATR", 14), ("ADX", 14), ("CCI", 14), ("WILLR", 14), ("PLUS_DI", 14), ("MINUS_DI", 14)):
    globals()[_n] = _funcion(_n, 3, _periodo(_d))
AROON = _funcion("AROON", 2, _periodo(14), 2)
MFI = _funcion("MFI", 4, _periodo(14))
OBV = _funcion("OBV", 2, [])
ADOSC = _funcion("ADOSC", 4, [("fastperiod", "i", 3), ("slowperiod", "i", 10)])
ULTOSC = _funcion("ULTOSC", 3, [("timeperiod1", "i", 7), ("timeperiod2", "i", 14), ("timeperiod3", "i", 28)])
SAR = _funcion("SAR", 2, [("acceleration", "d", 0.02), ("maximum", "d", 0.2)])
MACD = _funcion("MACD", 1, [("fastperiod", "i", 12), ("slowperiod", "i", 26), ("signalperiod", "i", 9)], 3)
BBANDS = _funcion("BBANDS", 1, [("timeperiod", "i", 5), ("nbdevup", "d", 2.0), ("nbdevdn", "d", 2.0),
                                ("matype", "i", 0)], 3)
STOCH = _funcion("STOCH", 3, [("fastk_period", "i", 5), ("slowk_period", "i", 3), ("slowk_matype", "i", 0),
                              ("slowd_period", "i", 3), ("slowd_matype", "i", 0)], 2)
STOCHRSI = _funcion("STOCHRSI", 1, [("timeperiod", "i", 14), ("fastk_period", "i", 5), ("fastd_period", "i", 3),
                                    ("fastd_matype", "i", 0)], 2)
for _n in ("3BLACKCROWS", "3INSIDE", "3OUTSIDE", "3WHITESOLDIERS", "BELTHOLD", "ENGULFING", "HAMMER", "HARAMI",
           "KICKING", "MARUBOZU", "PIERCING", "SHOOTINGSTAR"):
    globals()["CDL" + _n] = _funcion("CDL" + _n, 4, [], 1, True)
for _n in ("DARKCLOUDCOVER", "EVENINGDOJISTAR", "EVENINGSTAR", "MORNINGDOJISTAR", "MORNINGSTAR"):
    globals()["CDL" + _n] = _funcion("CDL" + _n, 4, [("penetration", "d", 0.3 if "DOJI" in _n or "STAR" in _n else 0.5)],
                                     1, True)
