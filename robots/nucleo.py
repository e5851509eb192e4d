# ---------------------------------------------------------------------------
# Núcleo de cálculo del robot: las señales de entrada con las mismas fórmulas
# que el backtest de Trivela. Lee ESTRATEGIA (y nunca la cambia). Cada regla
# recibe las velas V (un dict de arrays de numpy: o, h, l, c, v y sus medias
# atr y e200), los parámetros p de la señal y el lado (> 0 compra) y devuelve
# una máscara booleana con una posición por vela, cierta donde la señal salta
# al cierre de esa vela. Una comparación con NaN es falsa: sin historia
# suficiente no hay señal.
import math

import numpy as np
import pandas as pd
import talib


def _ent(p, k):
    """Parámetro k como número entero (un periodo)."""
    return int(p[k])


def _anterior(x):
    r = np.empty(len(x))
    r[:1] = np.nan
    r[1:] = x[:-1]
    return r


def _cruza(a, b):
    """a cruza b de abajo arriba: a > b en esta vela y a <= b en la anterior."""
    a, b = np.broadcast_arrays(np.asarray(a, dtype=float), np.asarray(b, dtype=float))
    r = np.zeros(len(a), dtype=bool)
    r[1:] = (a[1:] > b[1:]) & (a[:-1] <= b[:-1])
    return r


def _cruce(a, b, lado):
    return _cruza(a, b) if lado > 0 else _cruza(b, a)


def _sale_de_zona(x, bajo, alto, lado):
    r = np.zeros(len(x), dtype=bool)
    if lado > 0:
        r[1:] = (x[:-1] < bajo) & (x[1:] >= bajo)
    else:
        r[1:] = (x[:-1] > alto) & (x[1:] <= alto)
    return r


def _gira(x, lado):
    r = np.zeros(len(x), dtype=bool)
    if lado > 0:
        r[1:] = (x[1:] > 0) & (x[:-1] <= 0)
    else:
        r[1:] = (x[1:] < 0) & (x[:-1] >= 0)
    return r


def _comienzos(al):
    """Primera vela de cada racha de al (antes de la vela 0 cuenta falso)."""
    al = np.asarray(al, dtype=bool)
    r = al.copy()
    r[1:] = al[1:] & ~al[:-1]
    return r


def _cambios(x, lado):
    """Comienzo de una racha de x cierta (compra) o falsa (venta)."""
    x = np.asarray(x, dtype=bool)
    antes = np.zeros(len(x), dtype=bool)
    antes[1:] = x[:-1]
    return (x & ~antes) if lado > 0 else (~x & antes)


def _extremo(x, w, mayor):
    """Máximo o mínimo de las w velas que acaban en cada una; NaN sin w velas."""
    w = int(w)
    if w < 0:
        raise ValueError("window must be an integer 0 or greater")
    if w == 0 or w > len(x):
        return np.full(len(x), np.nan)
    s = pd.Series(x).rolling(w)
    return (s.max() if mayor else s.min()).to_numpy()


# --- señales que el motor calcula por sí mismo -------------------------------

def _s_rsi(V, p, lado):
    R = talib.RSI(V["c"], _ent(p, 0))
    v = float(p[1])
    return _sale_de_zona(R, v, 100 - v, lado)


def _s_boll(V, p, lado):
    k = float(p[1])
    U, M, L = talib.BBANDS(V["c"], _ent(p, 0), k, k, 0)
    c = V["c"]
    r = np.zeros(len(c), dtype=bool)
    if lado > 0:
        r[1:] = (c[:-1] < L[:-1]) & (c[1:] >= L[1:])
    else:
        r[1:] = (c[:-1] > U[:-1]) & (c[1:] <= U[1:])
    return r


def _s_donchian(V, p, lado):
    per = _ent(p, 0)
    c = V["c"]
    r = np.zeros(len(c), dtype=bool)
    if lado > 0:
        r[1:] = c[1:] > _extremo(V["h"], per, True)[:-1]
    else:
        r[1:] = c[1:] < _extremo(V["l"], per, False)[:-1]
    return r


def _s_ema(V, p, lado):
    return _cambios(talib.EMA(V["c"], _ent(p, 0)) > talib.EMA(V["c"], _ent(p, 1)), lado)


def _s_momento(V, p, lado):
    return _cambios(talib.ROC(V["c"], _ent(p, 0)) > 0, lado)


def _s_keltner(V, p, lado):
    # el ancho de la banda es el ATR 14 de las velas, sea cual sea el periodo
    c, E = V["c"], talib.EMA(V["c"], _ent(p, 0))
    b = float(p[1]) * V["atr"]
    r = np.zeros(len(c), dtype=bool)
    if lado > 0:
        r[1:] = (c[1:] > E[1:] + b[1:]) & (c[:-1] <= E[:-1] + b[:-1])
    else:
        r[1:] = (c[1:] < E[1:] - b[1:]) & (c[:-1] >= E[:-1] - b[:-1])
    return r


def _s_interior(V, p, lado):
    per = _ent(p, 0)
    h, l, c = V["h"], V["l"], V["c"]
    alto, bajo = _extremo(h, per, True), _extremo(l, per, False)
    dentro = np.zeros(len(c), dtype=bool)
    dentro[2:] = (h[2:] < alto[:-2]) & (l[2:] > bajo[:-2])
    r = np.zeros(len(c), dtype=bool)
    if lado > 0:
        r[1:] = dentro[:-1] & (c[1:] > h[:-1])
    else:
        r[1:] = dentro[:-1] & (c[1:] < l[:-1])
    return r


# --- tendencia ----------------------------------------------------------------

def _s_medias_triple(V, p, lado):
    A, B, C = (talib.EMA(V["c"], _ent(p, k)) for k in range(3))
    return _comienzos((A > B) & (B > C) if lado > 0 else (A < B) & (B < C))


def _s_precio_media(V, p, lado):
    return _cruce(V["c"], talib.SMA(V["c"], _ent(p, 0)), lado)


def _s_macd(V, p, lado):
    M, G, H = talib.MACD(V["c"], _ent(p, 0), _ent(p, 1), 9)
    return _cruce(M, G, lado)


def _s_di(V, p, lado):
    n = _ent(p, 0)
    return _cruce(talib.PLUS_DI(V["h"], V["l"], V["c"], n), talib.MINUS_DI(V["h"], V["l"], V["c"], n), lado)


def _s_adx_sube(V, p, lado):
    h, l, c = V["h"], V["l"], V["c"]
    A, P, N = talib.ADX(h, l, c, 14), talib.PLUS_DI(h, l, c, 14), talib.MINUS_DI(h, l, c, 14)
    nivel = float(p[0])
    r = np.zeros(len(c), dtype=bool)
    r[1:] = (A[1:] > nivel) & (A[:-1] <= nivel) & ((P[1:] > N[1:]) if lado > 0 else (N[1:] > P[1:]))
    return r


def _s_sar(V, p, lado):
    return _cruce(V["c"], talib.SAR(V["h"], V["l"], float(p[0]) / 100, float(p[1]) / 100), lado)


def _s_aroon(V, p, lado):
    abajo, arriba = talib.AROON(V["h"], V["l"], _ent(p, 0))
    return _cruce(arriba, abajo, lado)


def _s_kama(V, p, lado):
    return _cruce(V["c"], talib.KAMA(V["c"], _ent(p, 0)), lado)


def _s_hull(V, p, lado):
    n = _ent(p, 0)
    mitad, suave = max(n // 2, 2), max(int(math.sqrt(n)), 2)
    x = 2 * talib.WMA(V["c"], mitad) - talib.WMA(V["c"], n)
    H = talib.WMA(x, suave)
    return _gira(H - _anterior(H), lado)


def _s_trix(V, p, lado):
    return _cruce(talib.TRIX(V["c"], _ent(p, 0)), 0.0, lado)


def _s_pendiente(V, p, lado):
    return _cruce(talib.LINEARREG_SLOPE(V["c"], _ent(p, 0)), 0.0, lado)


# --- osciladores --------------------------------------------------------------

def _s_stochrsi(V, p, lado):
    K, D = talib.STOCHRSI(V["c"], _ent(p, 0), 5, 3, 0)
    v = float(p[1])
    return _sale_de_zona(K, v, 100 - v, lado)


def _s_estocastico(V, p, lado):
    K, D = talib.STOCH(V["h"], V["l"], V["c"], _ent(p, 0), 3, 0, 3, 0)
    v = float(p[1])
    return _sale_de_zona(K, v, 100 - v, lado)


def _s_cci(V, p, lado):
    v = float(p[1])
    return _sale_de_zona(talib.CCI(V["h"], V["l"], V["c"], _ent(p, 0)), -v, v, lado)


def _s_williams(V, p, lado):
    # el %R va de -100 a 0
    v = float(p[1])
    return _sale_de_zona(talib.WILLR(V["h"], V["l"], V["c"], _ent(p, 0)), -100 + v, -v, lado)


def _s_ultosc(V, p, lado):
    v = float(p[0])
    return _sale_de_zona(talib.ULTOSC(V["h"], V["l"], V["c"]), v, 100 - v, lado)


def _s_cmo(V, p, lado):
    v = float(p[1])
    return _sale_de_zona(talib.CMO(V["c"], _ent(p, 0)), -v, v, lado)


SENALES_NUCLEO = {k[3:]: f for k, f in list(globals().items()) if k.startswith("_s_")}


def velas_de(o, h, l, c, v):
    """Las velas como las lee el backtest, con su ATR 14 y su media de 200."""
    V = {k: np.ascontiguousarray(x, dtype=float) for k, x in zip("ohlcv", (o, h, l, c, v))}
    V["v"] = np.nan_to_num(V["v"], nan=0.0)
    V["atr"] = talib.ATR(V["h"], V["l"], V["c"], 14)
    V["e200"] = talib.EMA(V["c"], 200)
    return V


def senal(V, fam, p, lado):
    """La máscara de la señal fam con parámetros p en el lado dado."""
    if fam not in SENALES_NUCLEO:
        raise ValueError("señal desconocida " + str(fam))
    return np.asarray(SENALES_NUCLEO[fam](V, p, lado), dtype=bool)
