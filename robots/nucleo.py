# ---------------------------------------------------------------------------
# Núcleo de cálculo del robot: las velas de la estrategia rehechas con las que
# da Interactive Brokers (velas_robot) y las entradas del genoma en ellas
# (mascara_entrada), con las mismas fórmulas que el backtest de Trivela. Lee
# ESTRATEGIA y nunca la cambia.
#
# Las velas V son un dict de arrays de numpy: t (segundos UTC), o, h, l, c, v,
# y sus medias atr (ATR 14) y e200. Cada señal recibe V, sus parámetros p y el
# lado (> 0 compra); cada filtro, V y el filtro del genoma. Dan una máscara
# booleana con una posición por vela, cierta donde la señal salta (o el filtro
# deja pasar) al cierre de esa vela. Una comparación con NaN es falsa: sin
# historia suficiente no hay señal.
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


def _supertrend(V, n, mult):
    """Dirección del Supertrend: 1, -1, o 0 sin ATR todavía."""
    h, l, c = V["h"], V["l"], V["c"]
    atr = talib.ATR(h, l, c, n)
    mid = (h + l) / 2
    fu, fl = mid + mult * atr, mid - mult * atr
    d = np.zeros(len(c), dtype=np.int8)
    for i in range(1, len(c)):
        if math.isnan(atr[i]):
            continue
        # las bandas finales solo se estrechan
        if not (math.isnan(fu[i - 1]) or fu[i] < fu[i - 1] or c[i - 1] > fu[i - 1]):
            fu[i] = fu[i - 1]
        if not (math.isnan(fl[i - 1]) or fl[i] > fl[i - 1] or c[i - 1] < fl[i - 1]):
            fl[i] = fl[i - 1]
        d[i] = 1 if c[i] > fu[i - 1] else -1 if c[i] < fl[i - 1] else d[i - 1]
    return d


def _medio(V, w):
    return (_extremo(V["h"], w, True) + _extremo(V["l"], w, False)) / 2


def _ichimoku(V):
    conversion, base = _medio(V, 9), _medio(V, 26)
    return conversion, base, _ant((conversion + base) / 2, 26), _ant(_medio(V, 52), 26)


def _ant(x, n=1):
    """x movido n velas más tarde (NaN delante)."""
    r = np.full(len(x), np.nan)
    if n < len(x):
        r[n:] = np.asarray(x, dtype=float)[:len(x) - n]
    return r


def _dias(V):
    """Las velas agrupadas por día de Nueva York: (inicio, fin) de cada día."""
    if "dias" not in V:
        d = V["dia"]
        cortes = np.flatnonzero(d[1:] != d[:-1]) + 1
        inicios = np.concatenate(([0], cortes))
        V["dias"] = list(zip(inicios.tolist(), np.concatenate((cortes, [len(d)])).tolist()))
    return V["dias"]


def _diario(V):
    """Máximo, mínimo y cierre del día anterior de Nueva York en cada vela."""
    h, l, c = V["h"], V["l"], V["c"]
    alto, bajo, cierre = (np.full(len(c), np.nan) for _ in range(3))
    ha = la = ca = np.nan
    for a, b in _dias(V):
        alto[a:b], bajo[a:b], cierre[a:b] = ha, la, ca
        hs, ls, cs = h[a:b], l[a:b], c[a:b]
        ha = np.nanmax(hs) if not np.all(np.isnan(hs)) else np.nan
        la = np.nanmin(ls) if not np.all(np.isnan(ls)) else np.nan
        cs = cs[~np.isnan(cs)]
        ca = cs[-1] if len(cs) else np.nan
    return alto, bajo, cierre


def _vwap(V):
    h, l, c, v = V["h"], V["l"], V["c"], V["v"]
    r = np.full(len(c), np.nan)
    for a, b in _dias(V):
        spv = sv = 0.0
        for i in range(a, b):
            pv = (h[i] + l[i] + c[i]) / 3 * v[i]
            cpv = cv = np.nan
            if not math.isnan(pv):
                spv += pv
                cpv = spv
            if not math.isnan(v[i]):
                sv += v[i]
                cv = sv
            if cv > 0:
                r[i] = cpv / cv
    return r


def _s_supertrend(V, p, lado):
    return _gira(_supertrend(V, _ent(p, 0), float(p[1]) / 10), lado)


def _s_ichimoku(V, p, lado):
    conversion, base, a, b = _ichimoku(V)
    return _cruce(conversion, base, lado)


# --- rupturas -----------------------------------------------------------------

def _s_squeeze(V, p, lado):
    c = V["c"]
    U, M, L = talib.BBANDS(c, 20, 2, 2, 0)
    E, A = talib.EMA(c, 20), talib.ATR(V["h"], V["l"], c, 20)
    dentro = (U < E + 1.5 * A) & (L > E - 1.5 * A)
    previa = np.zeros(len(c), dtype=bool)
    for i in range(5, len(c)):
        previa[i] = dentro[i - 5:i].any()
    return (_cruza(c, U) if lado > 0 else _cruza(L, c)) & previa


def _s_nr7(V, p, lado):
    h, l, c = V["h"], V["l"], V["c"]
    R = h - l
    estrecha = R <= _extremo(R, 7, False)
    r = np.zeros(len(c), dtype=bool)
    r[1:] = estrecha[:-1] & ((c[1:] > h[:-1]) if lado > 0 else (c[1:] < l[:-1]))
    return r


def _s_hueco(V, p, lado):
    o, h, l = V["o"], V["h"], V["l"]
    r = np.zeros(len(o), dtype=bool)
    r[1:] = (o[1:] > h[:-1]) if lado > 0 else (o[1:] < l[:-1])
    return r


def _s_dia_anterior(V, p, lado):
    alto, bajo, cierre = _diario(V)
    return _cruza(V["c"], alto) if lado > 0 else _cruza(bajo, V["c"])


def _s_rango_apertura(V, p, lado):
    n = _ent(p, 0)
    c = V["c"]
    x = V["h"] if lado > 0 else V["l"]
    r = np.zeros(len(c), dtype=bool)
    for a, b in _dias(V):
        desde = a if n <= 0 else min(n, b - a) + a
        vistos = x[a:desde][~np.isnan(x[a:desde])]
        extremo = np.nan if not len(vistos) else vistos.max() if lado > 0 else vistos.min()
        for i in range(max(desde, 1), b):
            if lado > 0:
                r[i] = c[i] > extremo and c[i - 1] <= extremo
            else:
                r[i] = c[i] < extremo and c[i - 1] >= extremo
    return r


# --- volumen ------------------------------------------------------------------

def _s_obv(V, p, lado):
    B = talib.OBV(V["c"], V["v"])
    return _cruce(B, talib.EMA(B, _ent(p, 0)), lado)


def _s_mfi(V, p, lado):
    nivel = float(p[1])
    return _sale_de_zona(talib.MFI(V["h"], V["l"], V["c"], V["v"], _ent(p, 0)), nivel, 100 - nivel, lado)


def _volumen_alto(V, veces):
    return V["v"] > veces * talib.SMA(V["v"], 20)


def _s_ruptura_volumen(V, p, lado):
    w = _ent(p, 0)
    alto = _volumen_alto(V, float(p[1]) / 10)
    c = V["c"]
    if lado > 0:
        return alto & (c > _ant(_extremo(V["h"], w, True)))
    return alto & (c < _ant(_extremo(V["l"], w, False)))


def _s_vela_volumen(V, p, lado):
    alto = _volumen_alto(V, float(p[0]) / 10)
    return alto & ((V["c"] > V["o"]) if lado > 0 else (V["c"] < V["o"]))


def _s_chaikin(V, p, lado):
    return _cruce(talib.ADOSC(V["h"], V["l"], V["c"], V["v"], 3, 10), 0.0, lado)


def _s_vwap(V, p, lado):
    return _cruce(V["c"], _vwap(V), lado)


# --- niveles ------------------------------------------------------------------

FIB = (0.382, 0.5, 0.618, 0.786)


def _retroceso(V, p, lado):
    n = _ent(p, 0)
    k = _ent(p, 1)
    if k < 0 or k >= len(FIB):
        raise IndexError("Fibonacci level %d is outside 0..%d" % (k, len(FIB) - 1))
    f = FIB[k]
    m = max(n // 2, 2)
    h, l = V["h"], V["l"]
    H1, L1 = _ant(_extremo(h, n - m, True), m + 1), _ant(_extremo(l, n - m, False), m + 1)
    H2, L2 = _ant(_extremo(h, m, True)), _ant(_extremo(l, m, False))
    if lado > 0:
        return (L1 < L2) & (H2 > H1), H2 - f * (H2 - L1)
    return (H1 > H2) & (L2 < L1), L2 + f * (H1 - L2)


def _s_fib_rebote(V, p, lado):
    impulso, F = _retroceso(V, p, lado)
    o, h, l, c = V["o"], V["h"], V["l"], V["c"]
    if lado > 0:
        return impulso & (l <= F) & (c > F) & (c > o)
    return impulso & (h >= F) & (c < F) & (c < o)


def _s_fib_ruptura(V, p, lado):
    impulso, F = _retroceso(V, p, lado)
    return _cruce(V["c"], F, lado) & impulso


def _s_pivote(V, p, lado):
    alto, bajo, cierre = _diario(V)
    P = (alto + bajo + cierre) / 3
    nivel = P if _ent(p, 0) == 0 else (2 * P - bajo) if lado > 0 else (2 * P - alto)
    return _cruce(V["c"], nivel, lado)


# --- gráfico ------------------------------------------------------------------

def _s_doble_suelo(V, p, lado):
    n = _ent(p, 0)
    tol = float(p[1]) / 1000
    k = max(n // 2, 3)
    x = V["l"] if lado > 0 else V["h"]
    M1 = _ant(_extremo(x, n - k, lado < 0), k + 1)
    M2 = _ant(_extremo(x, k, lado < 0))
    K = _ant(_extremo(V["h"], n, True) if lado > 0 else _extremo(V["l"], n, False))
    return _cruce(V["c"], K, lado) & (np.abs(M1 - M2) <= tol * M1)


# --- velas japonesas ----------------------------------------------------------

VELAS = {
    "envolvente": ("CDLENGULFING", "CDLENGULFING"),
    "vela_martillo": ("CDLHAMMER", "CDLSHOOTINGSTAR"),
    "vela_estrella": ("CDLMORNINGSTAR", "CDLEVENINGSTAR"),
    "vela_doji_estrella": ("CDLMORNINGDOJISTAR", "CDLEVENINGDOJISTAR"),
    "vela_soldados": ("CDL3WHITESOLDIERS", "CDL3BLACKCROWS"),
    "vela_harami": ("CDLHARAMI", "CDLHARAMI"),
    "vela_penetrante": ("CDLPIERCING", "CDLDARKCLOUDCOVER"),
    "vela_3dentro": ("CDL3INSIDE", "CDL3INSIDE"),
    "vela_3fuera": ("CDL3OUTSIDE", "CDL3OUTSIDE"),
    "vela_marubozu": ("CDLMARUBOZU", "CDLMARUBOZU"),
    "vela_cinturon": ("CDLBELTHOLD", "CDLBELTHOLD"),
    "vela_kicking": ("CDLKICKING", "CDLKICKING"),
}
# la familia antigua «patron»: su primer parámetro es una posición en esta lista
PATRONES = (("CDLHAMMER", "CDLSHOOTINGSTAR"), ("CDLMORNINGSTAR", "CDLEVENINGSTAR"),
            ("CDL3WHITESOLDIERS", "CDL3BLACKCROWS"), ("CDLHARAMI", "CDLHARAMI"), ("CDLPIERCING", "CDLDARKCLOUDCOVER"))
_PENETRACION = {"CDLMORNINGSTAR": 0.3, "CDLEVENINGSTAR": 0.3, "CDLMORNINGDOJISTAR": 0.3, "CDLEVENINGDOJISTAR": 0.3,
                "CDLDARKCLOUDCOVER": 0.5}


def _por_signo(V, alcista, bajista, lado):
    nombre = alcista if lado > 0 else bajista
    args = (V["o"], V["h"], V["l"], V["c"])
    if nombre in _PENETRACION:
        args += (_PENETRACION[nombre],)
    x = getattr(talib, nombre)(*args)
    return x > 0 if lado > 0 else x < 0


def _s_patron(V, p, lado):
    k = _ent(p, 0)
    if k < 0 or k >= len(PATRONES):
        raise IndexError("candle pattern %d is outside 0..%d" % (k, len(PATRONES) - 1))
    return _por_signo(V, *PATRONES[k], lado)


for _fam, (_alcista, _bajista) in VELAS.items():
    globals()["_s_" + _fam] = (lambda a, b: lambda V, p, lado: _por_signo(V, a, b, lado))(_alcista, _bajista)


# --- filtros -----------------------------------------------------------------
# Cada filtro f del genoma da una máscara de las velas donde deja pasar una
# entrada. "sobre" elige el sentido: ausente o cierto es el primero. Las reglas
# de una sola condición la niegan para el segundo sentido (sin valor todavía:
# falla el primero y pasa el segundo); las de dos condiciones propias fallan
# los dos sentidos sin valor.

def _sentido(f):
    return "sobre" not in f or bool(f["sobre"])


def _segun(s, m):
    return m if s else ~m


def _zona(x, f):
    lim = float(f["lim"])
    return x > lim if _sentido(f) else x < lim


def _mediana(x, w):
    """Mediana de las w velas que acaban en cada una; NaN sin w números."""
    w = int(w)
    r = np.full(len(x), np.nan)
    if w < 1:
        raise ValueError("window must be an integer 1 or greater")
    if w > len(x):
        return r
    ventanas = np.lib.stride_tricks.sliding_window_view(np.asarray(x, dtype=float), w)
    orden = np.sort(ventanas, axis=1)
    k = w // 2
    med = orden[:, k] if w % 2 == 1 else (orden[:, k - 1] + orden[:, k]) / 2.0
    med[np.isnan(ventanas).any(axis=1)] = np.nan
    r[w - 1:] = med
    return r


def _reloj(V):
    """Día de la semana (0 lunes), mes y minuto del día de Nueva York de cada vela."""
    if "reloj" not in V:
        local = pd.DatetimeIndex(pd.to_datetime(V["t"], unit="s", utc=True)).tz_convert("America/New_York")
        V["reloj"] = (local.dayofweek.to_numpy(), local.month.to_numpy(), (local.hour * 60 + local.minute).to_numpy())
    return V["reloj"]


def _lista(f, k, desde, n):
    v = f[k]
    if not isinstance(v, list):
        raise TypeError("'%s' must be a list, not %s" % (k, type(v).__name__))
    r = np.zeros(n, dtype=bool)
    for e in v:
        if isinstance(e, (int, float)):
            x = float(e) - desde
            if 0 <= x < n and x == math.floor(x):
                r[int(x)] = True
    return r


def _f_tendencia(V, f):
    return _segun(_sentido(f), V["c"] > talib.EMA(V["c"], int(f["n"])))


def _f_media_sube(V, f):
    e = talib.EMA(V["c"], int(f["n"]))
    return _segun(_sentido(f), e > _ant(e, 5))


def _f_medias_alineadas(V, f):
    a, b, c = (talib.EMA(V["c"], n) for n in (20, 50, 200))
    return (a > b) & (b > c) if _sentido(f) else (a < b) & (b < c)


def _f_di_dir(V, f):
    h, l, c = V["h"], V["l"], V["c"]
    return _segun(_sentido(f), talib.PLUS_DI(h, l, c, 14) > talib.MINUS_DI(h, l, c, 14))


def _f_macd_signo(V, f):
    return _segun(_sentido(f), talib.MACD(V["c"], 12, 26, 9)[2] > 0)


def _f_supertrend_dir(V, f):
    d = _supertrend(V, 10, 3.0)
    return d > 0 if _sentido(f) else d < 0


def _f_nube(V, f):
    _, _, a, b = _ichimoku(V)
    # un tramo que falta cede al otro; sin ninguno la vela falla
    return V["c"] > np.fmax(a, b) if _sentido(f) else V["c"] < np.fmin(a, b)


def _f_pendiente_f(V, f):
    return _segun(_sentido(f), talib.LINEARREG_SLOPE(V["c"], int(f["n"])) > 0)


def _f_roc(V, f):
    return _segun(_sentido(f), talib.ROC(V["c"], int(f["n"])) > 0)


def _f_rsi_zona(V, f):
    return _zona(talib.RSI(V["c"], int(f["n"])), f)


def _f_estoc_zona(V, f):
    return _zona(talib.STOCH(V["h"], V["l"], V["c"], int(f["n"]), 3, 0, 3, 0)[0], f)


def _f_cci_zona(V, f):
    return _zona(talib.CCI(V["h"], V["l"], V["c"], int(f["n"])), f)


def _f_adx(V, f):
    return _zona(talib.ADX(V["h"], V["l"], V["c"], 14), f)


def _f_mfi_zona(V, f):
    return _zona(talib.MFI(V["h"], V["l"], V["c"], V["v"], 14), f)


def _f_volatilidad(V, f):
    x = V["atr"] / V["c"]
    return _segun(_sentido(f), x > _mediana(x, 100))


def _f_bb_ancho(V, f):
    U, M, L = talib.BBANDS(V["c"], 20, 2, 2, 0)
    x = (U - L) / M
    return _segun(_sentido(f), x > _mediana(x, 100))


def _f_atr_sube(V, f):
    return _segun(_sentido(f), V["atr"] > _ant(V["atr"], 10))


def _f_vela_grande(V, f):
    return _segun(_sentido(f), V["h"] - V["l"] > V["atr"])


def _f_zona_fib(V, f):
    n = float(f["n"])
    H, L = _extremo(V["h"], n, True), _extremo(V["l"], n, False)
    r, c = H - L, V["c"]
    return (c <= H - 0.382 * r) & (c >= H - 0.618 * r)


def _f_cerca_maximo(V, f):
    n, pct = float(f["n"]), float(f["pct"])
    if _sentido(f):
        return V["c"] >= _extremo(V["h"], n, True) * (1 - pct / 100)
    return V["c"] <= _extremo(V["l"], n, False) * (1 + pct / 100)


def _f_sobre_pivote(V, f):
    alto, bajo, cierre = _diario(V)
    P = (alto + bajo + cierre) / 3
    return V["c"] > P if _sentido(f) else V["c"] < P


def _f_vela_previa(V, f):
    return _segun(_sentido(f), _ant(V["c"]) > _ant(V["o"]))


def _f_racha(V, f):
    n = max(int(f["n"]), 1)
    b = V["c"] > V["o"] if _sentido(f) else V["c"] < V["o"]
    m = np.zeros(len(b), dtype=bool)
    seguidas = 0
    for i, x in enumerate(b):
        seguidas = seguidas + 1 if x else 0
        m[i] = seguidas >= n
    return m


def _f_dia(V, f):
    return _lista(f, "dias", 0, 7)[_reloj(V)[0]]


def _f_mes(V, f):
    return _lista(f, "meses", 1, 12)[_reloj(V)[1] - 1]


def _f_hora(V, f):
    desde, hasta = float(f["desde"]), float(f["hasta"])
    h = (_reloj(V)[2] - 570) // 60  # horas desde las 9:30 de Nueva York
    return (desde <= h) & (h < hasta)


def _f_volumen_alto(V, f):
    media = talib.SMA(V["v"], 20)
    if not _sentido(f):
        return V["v"] < media
    return V["v"] > media * float(f["k"])


def _f_obv_tendencia(V, f):
    b = talib.OBV(V["c"], V["v"])
    return _segun(_sentido(f), b > talib.EMA(b, 20))


def _f_sobre_vwap(V, f):
    w = _vwap(V)
    return V["c"] > w if _sentido(f) else V["c"] < w


FILTROS_NUCLEO = {k[3:]: fn for k, fn in list(globals().items()) if k.startswith("_f_")}


def filtro(V, f):
    """La máscara de un filtro del genoma en las velas V (sin su "tf")."""
    # un tipo fuera del catálogo se lee como la ventana de horas "hora"
    return np.asarray(FILTROS_NUCLEO.get(f["t"], _f_hora)(V, f), dtype=bool)


# --- velas -------------------------------------------------------------------

# Reglas de las temporalidades que se construyen agrupando velas más finas:
# segundos de cada grupo, contados desde la medianoche UTC de la primera vela.
SEGUNDOS_TF = {"5m": 300, "10m": 600, "15m": 900, "30m": 1800, "1h": 3600, "3h": 10800, "4h": 14400, "1d": 86400}


def remuestrear(t, o, h, l, c, v, paso):
    """Velas de `paso` segundos: grupos cerrados por la izquierda, con la hora de
    su comienzo, contados desde la medianoche UTC de la primera vela; sin los
    grupos a los que les falta un precio. Los valores que faltan no cuentan."""
    t = np.asarray(t, dtype=np.int64)
    if not len(t):
        return t, *(np.zeros(0) for _ in range(5))
    origen = (t[0] // 86400) * 86400
    df = pd.DataFrame({"k": origen + (t - origen) // paso * paso, "o": o, "h": h, "l": l, "c": c, "v": v})
    r = df.groupby("k", sort=True).agg(o=("o", "first"), h=("h", "max"), l=("l", "min"), c=("c", "last"),
                                        v=("v", "sum"))
    r = r.dropna(subset=["o", "h", "l", "c"])
    return (r.index.to_numpy(dtype=np.int64), r["o"].to_numpy(), r["h"].to_numpy(), r["l"].to_numpy(),
            r["c"].to_numpy(), r["v"].to_numpy())


def horas_de_bolsa(t, o, h, l, c, v):
    """Velas de media hora de la sesión regular (desde las 9:30 de Nueva York)
    unidas en las velas horarias de la sesión: 9:30, 10:30… y la última, de las
    15:30, más corta. Cada vela lleva la hora de su primera media hora."""
    t = np.asarray(t, dtype=np.int64)
    local = pd.DatetimeIndex(pd.to_datetime(t, unit="s", utc=True)).tz_convert("America/New_York")
    dia = local.tz_localize(None).values.astype("datetime64[D]").astype(np.int64)
    hora = ((local.hour * 60 + local.minute).to_numpy() - 570) // 60
    df = pd.DataFrame({"d": dia, "n": hora, "t": t, "o": o, "h": h, "l": l, "c": c, "v": v})
    r = df.groupby(["d", "n"], sort=True).agg(t=("t", "first"), o=("o", "first"), h=("h", "max"), l=("l", "min"),
                                               c=("c", "last"), v=("v", "sum"))
    r = r.dropna(subset=["o", "h", "l", "c"])
    return (r["t"].to_numpy(dtype=np.int64), r["o"].to_numpy(), r["h"].to_numpy(), r["l"].to_numpy(),
            r["c"].to_numpy(), r["v"].to_numpy())


def velas_robot(t, o, h, l, c, v, velas=None, tf=None):
    """Las velas de la estrategia a partir de las que da Interactive Brokers,
    según la clase de velas del plan (ESTRATEGIA["velas"])."""
    velas = ESTRATEGIA["velas"] if velas is None else velas
    tf = ESTRATEGIA["tf"] if tf is None else tf
    x = (np.asarray(t, dtype=np.int64),) + tuple(np.asarray(a, dtype=float) for a in (o, h, l, c, v))
    if velas == "bolsa_1h":
        x = horas_de_bolsa(*x)
    if velas != "minutos" and tf != "1h":
        x = remuestrear(*x, SEGUNDOS_TF[tf])
    return velas_de(*x)


def _paso(t):
    """La separación habitual de las velas (mediana de las diferencias, en ns)."""
    if len(t) <= 2:
        return 0
    return int(np.median(np.diff(t.astype(np.int64) * 1_000_000_000)))


def filtro_sup(V, f):
    """Un filtro en las velas de su temporalidad superior f["tf"], visto desde
    cada vela: la última vela superior que ya ha cerrado al cierre de la vela."""
    tf = f["tf"]
    if tf not in SEGUNDOS_TF:
        raise KeyError(tf)
    sup = remuestrear(V["t"], V["o"], V["h"], V["l"], V["c"], V["v"], SEGUNDOS_TF[tf])
    g = {k: x for k, x in f.items() if k != "tf"}
    m = filtro(velas_de(*sup), g)
    cierres = sup[0] * 1_000_000_000 + SEGUNDOS_TF[tf] * 1_000_000_000
    vistas = np.searchsorted(cierres, V["t"] * 1_000_000_000 + _paso(V["t"]), side="right")
    return (vistas > 0) & m[np.maximum(vistas - 1, 0)]


def mascara_entrada(V, gen, lado):
    """Las velas donde el genoma entra en el lado dado: su señal y todos sus filtros."""
    m = senal(V, gen["fam"], gen["p"], lado).copy()
    for f in gen.get("filtros") or []:
        m &= filtro_sup(V, f) if isinstance(f, dict) and f.get("tf") else filtro(V, f)
    return m


SENALES_NUCLEO = {k[3:]: f for k, f in list(globals().items()) if k.startswith("_s_")}


def velas_de(t, o, h, l, c, v):
    """Las velas como las lee el backtest (t en segundos UTC), con su ATR 14, su
    media de 200 y el día de Nueva York de cada una."""
    V = {k: np.ascontiguousarray(x, dtype=float) for k, x in zip("ohlcv", (o, h, l, c, v))}
    V["v"] = np.nan_to_num(V["v"], nan=0.0)
    V["t"] = np.asarray(t, dtype=np.int64)
    local = pd.DatetimeIndex(pd.to_datetime(V["t"], unit="s", utc=True)).tz_convert("America/New_York")
    V["dia"] = local.tz_localize(None).values.astype("datetime64[D]")
    V["atr"] = talib.ATR(V["h"], V["l"], V["c"], 14)
    V["e200"] = talib.EMA(V["c"], 200)
    return V


def senal(V, fam, p, lado):
    """La máscara de la señal fam con parámetros p en el lado dado."""
    if fam not in SENALES_NUCLEO:
        raise ValueError("señal desconocida " + str(fam))
    return np.asarray(SENALES_NUCLEO[fam](V, p, lado), dtype=bool)
