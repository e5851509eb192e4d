# ---------------------------------------------------------------------------
# Lógica de operación del robot. Sin argumentos opera en vivo contra TWS o IB
# Gateway en 127.0.0.1; con «--comprobar velas.csv» opera ese histórico sin
# conectar con nada e imprime sus operaciones. Decide al cierre de cada vela
# con las mismas reglas de ejecución que el backtest de Trivela: entrada en la
# apertura siguiente o con una orden stop o límite que vence a las «vence»
# velas, stop y objetivo en ATR de la vela de la señal, stop de arrastre,
# breakeven, señal contraria, máximo de velas y cierre al final del día de
# Nueva York.
import datetime as _fechas
import sys as _sistema

# velas de cada tamaño de barra de IB en un día de bolsa y en uno de 24 horas
_BARRAS_DIA = {
    True: {"1 min": 390, "5 mins": 78, "10 mins": 39, "15 mins": 26, "30 mins": 13, "1 hour": 7, "1 day": 1},
    False: {"1 min": 1440, "5 mins": 288, "10 mins": 144, "15 mins": 96, "30 mins": 48, "1 hour": 24, "1 day": 1},
}


# velas de cada temporalidad de la estrategia en un día de bolsa y en uno de 24 horas
_VELAS_DIA = {
    True: {"1m": 390, "5m": 78, "10m": 39, "15m": 26, "30m": 13, "1h": 7, "3h": 3, "4h": 2, "1d": 1},
    False: {"1m": 1440, "5m": 288, "10m": 144, "15m": 96, "30m": 48, "1h": 24, "3h": 8, "4h": 6, "1d": 1},
}

# Las monedas que hacen de base en los pares de divisas de IB, de más a menos
# prioridad (EUR.GBP, GBP.USD, USD.CHF…); las demás van detrás de todas.
_MONEDAS_BASE = ("EUR", "GBP", "AUD", "NZD", "USD", "CAD", "CHF")


# precio de las barras que se piden a IB según el tipo de contrato
_PRECIO_IB = {"CASH": "MIDPOINT", "CMDTY": "MIDPOINT", "CFD": "MIDPOINT", "CRYPTO": "AGGTRADES"}


class RobotError(Exception):
    """Un fallo que el robot explica al usuario y que termina la ejecución."""

    def __init__(self, texto, codigo=2):
        super().__init__(texto)
        self.codigo = codigo


def reglas_de_salida(gen=None):
    """Las reglas de ejecución del genoma, leídas una vez como el backtest."""
    g = ESTRATEGIA["gen"] if gen is None else gen
    en = g.get("entrada")
    if not (isinstance(en, dict) and en.get("tipo") in ("stop", "limite")):
        en = None
    else:
        en = {"tipo": en["tipo"], "k": float(en["k"]), "vence": int(en["vence"])}
    salida = g.get("salida")
    modo = salida if salida in ("arrastre", "contraria") else "fija"
    be = g.get("be")
    return {
        "stop": float(g["stop"]),
        "barras": int(g["barras"]),
        "modo": modo,
        # sin objetivo (0) salvo una salida fija con «tp» por encima de 0: con
        # «tp» 0 o sin él, un objetivo en el precio de entrada cerraría la
        # operación nada más entrar
        "tp": max(float(g.get("tp") or 0), 0.0) if modo == "fija" else 0.0,
        "be": float(be) if be else None,
        "sesion": bool(g.get("sesion")),
        "entrada": en,
    }


def fin_de_dia(V):
    """Para cada vela, la posición de la última vela de su día de Nueva York."""
    d = V["dia"]
    fs = np.empty(len(d), dtype=np.int64)
    for j in range(len(d) - 1, -1, -1):
        fs[j] = fs[j + 1] if j + 1 < len(d) and d[j] == d[j + 1] else j
    return fs


def llenado(V, i, lado, en):
    """Vela y precio donde se llena la orden pendiente puesta al cierre de la
    vela i, o None si el ATR no es positivo o la orden vence sin llenarse."""
    a = V["atr"][i]
    if not a > 0:
        return None
    s = 1.0 if lado > 0 else -1.0
    stop = en["tipo"] == "stop"
    nivel = V["c"][i] + s * en["k"] * a if stop else V["c"][i] - s * en["k"] * a
    por_arriba = stop == (lado > 0)
    n = len(V["c"])
    ultima = i if en["vence"] <= 0 else n - 1 if en["vence"] >= n - 1 - i else i + en["vence"]
    for j in range(i + 1, ultima + 1):
        if por_arriba and V["h"][j] >= nivel:
            return j, max(V["o"][j], nivel)
        if not por_arriba and V["l"][j] <= nivel:
            return j, min(V["o"][j], nivel)
    return None


def operar_una(V, i, lado, R, opuesta, fs):
    """La operación de la señal al cierre de la vela i: (vela de entrada,
    precio de entrada, vela de salida, precio de salida), o None."""
    o, h, l, c = V["o"], V["h"], V["l"], V["c"]
    n = len(c)
    e = i + 1
    if e >= n:
        return None
    dist = R["stop"] * V["atr"][i]
    if not dist > 0:
        return None
    pe = o[e]
    if R["entrada"]:
        x = llenado(V, i, lado, R["entrada"])
        if x is None:
            return None
        e, pe = x
    ultima = n - 1 if R["barras"] >= n - 1 - e else e + R["barras"]
    if R["sesion"]:
        ultima = min(int(fs[e]), ultima)
    largo = lado > 0
    vistas = min(ultima, len(opuesta))
    objetivo = pe + lado * R["tp"] * dist
    sl, mejor, movido = pe - lado * dist, pe, False
    for j in range(e, ultima + 1):
        # dentro de una vela el stop va primero; si abre más allá, sale en la apertura
        if (l[j] <= sl) if largo else (h[j] >= sl):
            return e, pe, j, sl if j == e else (min(o[j], sl) if largo else max(o[j], sl))
        if R["entrada"] and j == e:
            continue
        if R["tp"] > 0 and ((h[j] >= objetivo) if largo else (l[j] <= objetivo)):
            return e, pe, j, objetivo if j == e else (max(o[j], objetivo) if largo else min(o[j], objetivo))
        if R["modo"] == "contraria" and j < vistas and opuesta[j]:
            return e, pe, j + 1, o[j + 1]
        mejor = max(mejor, h[j]) if largo else min(mejor, l[j])
        if R["modo"] == "arrastre":
            sl = max(sl, mejor - dist) if largo else min(sl, mejor + dist)
        if R["be"] is not None and not movido and lado * (mejor - pe) >= R["be"] * dist:
            sl = max(sl, pe) if largo else min(sl, pe)
            movido = True
    return e, pe, ultima, c[ultima]


def operaciones(V, gen=None, lado=None):
    """Las operaciones del genoma en las velas V, una posición a la vez, como
    las cuenta el backtest: (señal, lado, entrada, precio, salida, precio)."""
    gen = ESTRATEGIA["gen"] if gen is None else gen
    lado = (1 if ESTRATEGIA["lado"] > 0 else -1) if lado is None else lado
    R = reglas_de_salida(gen)
    m = mascara_entrada(V, gen, lado)
    opuesta = mascara_entrada(V, gen, -lado) if R["modo"] == "contraria" else np.zeros(0, dtype=bool)
    fs = fin_de_dia(V)
    e200 = V["e200"]
    res = []
    bloqueo = -1  # una orden o una posición a la vez
    for k in range(len(m)):
        if k <= bloqueo or not m[k] or math.isnan(e200[k]):
            continue
        x = operar_una(V, k, lado, R, opuesta, fs)
        if x is None:
            if R["entrada"]:
                # la orden esperó sus velas sin llegar a operar
                bloqueo = max(bloqueo, k + R["entrada"]["vence"])
            continue
        res.append((k, lado) + tuple(x))
        bloqueo = x[2]
    return res


# --- comprobación sobre un histórico -----------------------------------------

def leer_velas_csv(ruta):
    """Velas de un archivo con la forma de los de Trivela: por línea, tiempo
    UTC en segundos, apertura, máximo, mínimo, cierre y volumen, sin cabecera
    (una línea que no empieza por un número se salta)."""
    filas = []
    try:
        with open(ruta, encoding="utf-8-sig") as f:
            for n, linea in enumerate(f, 1):
                partes = linea.strip().split(",")
                if not partes[0] or not (partes[0][0].isdigit() or partes[0][0] == "-"):
                    continue
                if len(partes) < 6:
                    raise RobotError("%s, línea %d: hacen falta 6 columnas (tiempo, apertura, máximo, mínimo, "
                                     "cierre, volumen)" % (ruta, n))
                try:
                    filas.append((int(float(partes[0])),) + tuple(float(x) for x in partes[1:6]))
                except ValueError:
                    raise RobotError("%s, línea %d: hay un valor que no es un número" % (ruta, n)) from None
    except OSError as e:
        raise RobotError("No se puede leer %s: %s" % (ruta, e.strerror or e)) from None
    if not filas:
        raise RobotError("%s no tiene velas." % ruta)
    filas.sort(key=lambda x: x[0])
    return tuple(np.array(col) for col in zip(*filas))


def velas_del_archivo(t, o, h, l, c, v):
    """Las velas de la estrategia desde las de un archivo: las de su propia
    temporalidad tal cual; las más finas (minutos para una estrategia de una
    hora, horas para una de 4 horas o de un día), agrupadas como el backtest."""
    tf = ESTRATEGIA["tf"]
    if tf in SEGUNDOS_TF and len(t) > 2 and np.median(np.diff(t)) < SEGUNDOS_TF[tf]:
        return velas_de(*remuestrear(t, o, h, l, c, v, SEGUNDOS_TF[tf]))
    return velas_de(t, o, h, l, c, v)


def _hora(t):
    return _fechas.datetime.fromtimestamp(int(t), _fechas.timezone.utc).strftime("%Y-%m-%d %H:%M")


def comprobar(ruta):
    V = velas_del_archivo(*leer_velas_csv(ruta))
    ops = operaciones(V)
    print("Trivela %s · %s · velas de %s: %d velas, %d operaciones (horas UTC)"
          % (ESTRATEGIA["id"], ESTRATEGIA["mercado"], ESTRATEGIA["tf"], len(V["t"]), len(ops)))
    total = 1.0
    for k, lado, e, pe, s, ps in ops:
        r = lado * (ps / pe - 1.0)
        total *= 1.0 + r
        print("%s  señal %s  entrada %s a %.10g  salida %s a %.10g  %+.3f %%"
              % ("compra" if lado > 0 else "venta ", _hora(V["t"][k]), _hora(V["t"][e]), pe, _hora(V["t"][s]), ps,
                 100 * r))
    print("Resultado bruto compuesto: %+.2f %% (sin costes)" % (100 * (total - 1.0)))


# --- tamaños y precios --------------------------------------------------------

def _decimales(paso):
    texto = repr(float(paso))
    if "e-" in texto:
        base, exp = texto.split("e-")
        return int(exp) + (len(base.split(".")[1]) if "." in base else 0)
    return len(texto.split(".")[1].rstrip("0")) if "." in texto else 0


def a_tick(precio):
    """El precio en pasos del tick del contrato."""
    tick = float(CONTRATO["tick"])
    return round(round(precio / tick) * tick, _decimales(tick))


def cantidad(capital, precio, dist, cambio=1.0):
    """El tamaño de la orden según AJUSTES, redondeado hacia abajo al paso del
    contrato; 0 cuando no llega a un paso. El capital va en la moneda de la
    cuenta; el precio y la distancia al stop, en la del contrato; «cambio» es
    lo que vale en la moneda de la cuenta una unidad de la del contrato."""
    paso = float(CONTRATO["paso"])
    modo = AJUSTES["modo_tamano"]
    if modo == "fijo":
        q = float(AJUSTES["cantidad_fija"])
    else:
        if not (capital > 0 and precio > 0 and cambio > 0):
            return 0
        parte = 1.0
        if modo == "riesgo":
            if not dist > 0:
                return 0
            parte = min(float(AJUSTES["riesgo_pct"]) / 100.0 / (dist / precio), float(ESTRATEGIA["apalancamiento"]))
        q = capital * float(ESTRATEGIA["fraccion"]) * parte / (precio * cambio)
    pasos = math.floor(q / paso + 1e-9)
    if pasos <= 0:
        return 0
    q = round(pasos * paso, _decimales(paso))
    return int(q) if float(q).is_integer() else q


# --- operación en vivo -------------------------------------------------------

def velas_minimas():
    """Las velas de la estrategia que hacen falta antes de operar: las que el
    genoma necesita para calentar sus indicadores con un 10 % de margen (1500
    como poco). «historia_base» es esa cifra, más 50 velas, pasada a barras de
    IB y con 100 barras más."""
    bolsa = bool(ESTRATEGIA["bolsa"])
    razon = max(1.0, _BARRAS_DIA[bolsa][ESTRATEGIA["barra_ib"]] / _VELAS_DIA[bolsa][ESTRATEGIA["tf"]])
    return int(round((ESTRATEGIA["historia_base"] - 100) / razon)) - 50


def pares_de_cambio(de, a):
    """Los pares de divisas de IB que dan el cambio de la moneda «de» a la
    moneda «a», primero el que IB cotiza de costumbre: (símbolo, moneda, si el
    cambio es el inverso del precio)."""
    def rango(m):
        return _MONEDAS_BASE.index(m) if m in _MONEDAS_BASE else len(_MONEDAS_BASE)
    directo, inverso = (de, a, False), (a, de, True)
    return [directo, inverso] if rango(de) <= rango(a) else [inverso, directo]


def duracion_historia():
    """El periodo que se pide a IB para tener «historia_base» barras."""
    dias = math.ceil(ESTRATEGIA["historia_base"] / _BARRAS_DIA[bool(ESTRATEGIA["bolsa"])][ESTRATEGIA["barra_ib"]])
    naturales = math.ceil(dias * 7 / 5) + 3  # los fines de semana no tienen barras
    return "%d D" % naturales if naturales <= 365 else "%d Y" % math.ceil(naturales / 365)


def cuenta_de_operacion(cuentas):
    """La cuenta en la que opera el robot, o RobotError. Una cuenta de
    demostración de IB tiene un id que empieza por «D»; el puerto no dice nada."""
    cuentas = [c for c in cuentas if c]
    if not cuentas:
        raise RobotError("TWS no ha informado de ninguna cuenta; no se opera.")
    pedida = str(AJUSTES["cuenta"] or "").strip()
    if pedida and pedida not in cuentas:
        raise RobotError("La cuenta %s no está entre las de esta sesión de TWS (%s)." % (pedida, ", ".join(cuentas)))
    usadas = [pedida] if pedida else cuentas
    reales = [c for c in usadas if not c.upper().startswith("D")]
    if reales and not AJUSTES["permitir_cuenta_real"]:
        raise RobotError("La cuenta %s es REAL: el robot solo opera en cuentas de demostración salvo que pongas "
                         "permitir_cuenta_real en True en AJUSTES." % ", ".join(reales))
    return pedida or cuentas[0]


def contrato_ib(ib_async):
    tipo = CONTRATO["tipo"]
    c = ib_async.Contract(secType=tipo, symbol=CONTRATO["simbolo"], exchange=CONTRATO["bolsa"],
                          currency=CONTRATO["moneda"])
    if tipo == "FUT":
        if not CONTRATO.get("vencimiento") or not CONTRATO.get("bolsa"):
            raise RobotError("Para un futuro escribe en CONTRATO su «vencimiento» (AAAAMM) y su «bolsa».")
        c.lastTradeDateOrContractMonth = str(CONTRATO["vencimiento"])
    return c


def _segundos(fecha):
    if isinstance(fecha, _fechas.datetime):
        if fecha.tzinfo is None:
            fecha = fecha.replace(tzinfo=_fechas.timezone.utc)
        return int(fecha.timestamp())
    if isinstance(fecha, _fechas.date):
        # una barra diaria: su día a medianoche UTC
        return int(_fechas.datetime(fecha.year, fecha.month, fecha.day, tzinfo=_fechas.timezone.utc).timestamp())
    return int(fecha)


def _columnas(barras):
    t = np.array([_segundos(b.date) for b in barras], dtype=np.int64)
    cols = [np.array([float(getattr(b, k)) for b in barras]) for k in ("open", "high", "low", "close", "volume")]
    return (t, *cols)


class Vivo:
    """El robot conectado: estado de la orden o posición del robot y las
    órdenes que manda al cierre de cada vela."""

    def __init__(self, ib, ib_async, contrato, cuenta):
        self.ib, self.ia, self.contrato, self.cuenta = ib, ib_async, contrato, cuenta
        self.lado = 1 if ESTRATEGIA["lado"] > 0 else -1
        self.R = reglas_de_salida()
        self.pos = None  # la orden o posición abierta por el robot
        self.ultima_cerrada = None  # hora de la última vela decidida
        self.libre_desde = None  # tras una salida, señales solo de velas posteriores
        self.minimo = velas_minimas()
        self.historia_corta = False  # sin velas bastantes no se abre nada

    def aviso(self, texto):
        print(_fechas.datetime.now(_fechas.timezone.utc).strftime("%Y-%m-%d %H:%M:%S"), texto, flush=True)

    def capital(self):
        """El valor de la cuenta y su moneda (0 y "" si TWS no los da)."""
        for v in self.ib.accountSummary(self.cuenta):
            if v.tag == "NetLiquidation" and (not self.cuenta or v.account == self.cuenta):
                try:
                    return float(v.value), str(v.currency or "")
                except ValueError:
                    pass
        return 0.0, ""

    def cambio(self, moneda_cuenta):
        """Lo que vale en la moneda de la cuenta una unidad de la moneda del
        contrato, con el último precio medio del par de divisas que da TWS;
        None si no hay manera de saberlo."""
        moneda = str(CONTRATO["moneda"])
        if moneda == moneda_cuenta:
            return 1.0
        if not moneda_cuenta or moneda_cuenta == "BASE":
            return None
        for simbolo, contra, invertido in pares_de_cambio(moneda, moneda_cuenta):
            par = self.ia.Contract(secType="CASH", symbol=simbolo, currency=contra, exchange="IDEALPRO")
            if not self.ib.qualifyContracts(par):
                continue
            barras = self.ib.reqHistoricalData(par, endDateTime="", durationStr="1 W", barSizeSetting="1 hour",
                                               whatToShow="MIDPOINT", useRTH=False, formatDate=2)
            precio = float(barras[-1].close) if barras else 0.0
            if precio > 0:
                return 1.0 / precio if invertido else precio
        return None

    def orden(self, clase, accion, q, *args, **extra):
        o = getattr(self.ia, clase)(accion, q, *args)
        o.account = self.cuenta
        o.tif = "GTC"
        for k, x in extra.items():
            setattr(o, k, x)
        return o

    def velas(self, barras):
        """Las velas cerradas de la estrategia con las barras de IB (la última
        barra sigue formándose): todas menos la última vela rehecha."""
        t, o, h, l, c, v = _columnas(barras)
        todas = velas_robot(t, o, h, l, c, v)
        if len(todas["t"]) < 2:
            return None
        dentro = t < todas["t"][-1]
        return velas_robot(t[dentro], o[dentro], h[dentro], l[dentro], c[dentro], v[dentro])

    def al_cierre(self, barras):
        V = self.velas(barras)
        if V is None or len(V["t"]) == 0:
            return
        j = len(V["t"]) - 1
        if self.ultima_cerrada is not None and V["t"][j] <= self.ultima_cerrada:
            return  # la vela de la estrategia aún no ha cerrado
        primera = self.ultima_cerrada is None
        self.ultima_cerrada = V["t"][j]
        corta = len(V["t"]) < self.minimo
        if corta != self.historia_corta:
            self.historia_corta = corta
            if corta:
                self.aviso("AVISO: IB solo ha dado %d velas de %s y la estrategia necesita %d para calcular sus "
                           "indicadores como el backtest. El robot no abre operaciones hasta tenerlas (pide más "
                           "historia o espera)." % (len(V["t"]), ESTRATEGIA["tf"], self.minimo))
            else:
                self.aviso("Ya hay %d velas de %s: el robot empieza a operar." % (len(V["t"]), ESTRATEGIA["tf"]))
        if primera:
            return  # al arrancar no se opera una señal que pudo saltar hace rato
        if self.pos is not None:
            self.gestionar(V, j)
        if self.pos is None and not corta and (self.libre_desde is None or V["t"][j] > self.libre_desde):
            self.entrar(V, j)

    def posicion_ajena(self):
        """Si la cuenta ya tiene posición en este contrato (de otra sesión del
        robot o de otra mano): entonces el robot no abre otra."""
        for p in self.ib.positions(self.cuenta):
            c = p.contract
            mismo = (c.conId == self.contrato.conId) if getattr(c, "conId", 0) and getattr(self.contrato, "conId", 0) \
                else (c.symbol, c.secType) == (self.contrato.symbol, self.contrato.secType)
            if mismo and p.position:
                return True
        return False

    def entrar(self, V, j):
        m = mascara_entrada(V, ESTRATEGIA["gen"], self.lado)
        if not m[j] or math.isnan(V["e200"][j]):
            return
        if self.posicion_ajena():
            self.aviso("Señal al cierre de %s, pero la cuenta ya tiene posición en %s: no se opera."
                       % (_hora(V["t"][j]), CONTRATO["simbolo"]))
            return
        dist = self.R["stop"] * V["atr"][j]
        if not dist > 0:
            return
        en = self.R["entrada"]
        ref = V["c"][j]
        if en:
            s = self.lado
            ref = ref + s * en["k"] * V["atr"][j] if en["tipo"] == "stop" else ref - s * en["k"] * V["atr"][j]
        capital, moneda_cuenta = self.capital()
        cambio = 1.0 if AJUSTES["modo_tamano"] == "fijo" else self.cambio(moneda_cuenta)
        if cambio is None:
            self.aviso("Señal al cierre de %s, pero TWS no da el cambio de %s a la moneda de la cuenta (%s) para "
                       "calcular el tamaño: no se opera." % (_hora(V["t"][j]), CONTRATO["moneda"],
                                                             moneda_cuenta or "desconocida"))
            return
        q = cantidad(capital, ref, dist, cambio)
        if not q:
            self.aviso("Señal al cierre de %s, pero el tamaño no llega a un paso de %s: no se opera."
                       % (_hora(V["t"][j]), CONTRATO["paso"]))
            return
        compra = "BUY" if self.lado > 0 else "SELL"
        vende = "SELL" if self.lado > 0 else "BUY"
        if en is None:
            padre = self.orden("MarketOrder", compra, q, transmit=False)
        elif en["tipo"] == "stop":
            padre = self.orden("StopOrder", compra, q, a_tick(ref), transmit=False)
        else:
            padre = self.orden("LimitOrder", compra, q, a_tick(ref), transmit=False)
        padre.orderId = self.ib.client.getReqId()
        stop = self.orden("StopOrder", vende, q, a_tick(ref - self.lado * dist), parentId=padre.orderId,
                          transmit=not self.R["tp"] > 0)
        hijas = [stop]
        if self.R["tp"] > 0:
            objetivo = a_tick(ref + self.lado * self.R["tp"] * dist)
            hijas.append(self.orden("LimitOrder", vende, q, objetivo, parentId=padre.orderId, transmit=True))
        oca = "Trivela_%s_%d" % (ESTRATEGIA["id"], padre.orderId)
        for h in hijas:
            h.ocaGroup, h.ocaType = oca, 1
        t_padre = self.ib.placeOrder(self.contrato, padre)
        t_hijas = [self.ib.placeOrder(self.contrato, h) for h in hijas]
        self.pos = {"padre": t_padre, "stop": t_hijas[0], "objetivo": t_hijas[1] if len(t_hijas) > 1 else None,
                    "q": q, "dist": dist, "senal": j, "t_senal": V["t"][j], "ref": ref, "dentro": False,
                    "entrada": None, "sl": ref - self.lado * dist, "mejor": None, "movido": False}
        self.aviso("Señal al cierre de %s: %s %s %s (stop %s%s)." % (
            _hora(V["t"][j]), "compra" if self.lado > 0 else "venta", q, CONTRATO["simbolo"], a_tick(self.pos["sl"]),
            ", objetivo %s" % hijas[1].lmtPrice if len(hijas) > 1 else ""))

    def _hecha(self, trade):
        return trade is not None and trade.orderStatus.status == "Filled"

    def gestionar(self, V, j):
        p, lado = self.pos, self.lado
        k = int(np.searchsorted(V["t"], p["t_senal"]))
        if not p["dentro"]:
            if self._hecha(p["padre"]):
                p["dentro"] = True
                p["entrada"] = k + 1 if self.R["entrada"] is None else j
                precio = p["padre"].orderStatus.avgFillPrice or p["ref"]
                p["pe"] = precio
                p["mejor"] = precio
                # el stop y el objetivo se miden desde el precio de entrada
                p["sl"] = precio - lado * p["dist"]
                self.mover(p["stop"], p["sl"])
                if p["objetivo"] is not None:
                    self.mover(p["objetivo"], precio + lado * self.R["tp"] * p["dist"], "lmtPrice")
            elif self.R["entrada"] and j - k >= self.R["entrada"]["vence"]:
                self.ib.cancelOrder(p["padre"].order)
                self.aviso("La orden de entrada ha vencido sin llenarse: cancelada.")
                self.pos, self.libre_desde = None, V["t"][j]
                return
            else:
                return
        if self._hecha(p["stop"]) or self._hecha(p["objetivo"]):
            self.aviso("Posición cerrada por su %s." % ("stop" if self._hecha(p["stop"]) else "objetivo"))
            self.pos, self.libre_desde = None, V["t"][j]
            return
        e = p["entrada"]
        fin = e + self.R["barras"]
        motivo = None
        if j >= fin:
            motivo = "máximo de %d velas" % self.R["barras"]
        elif self.R["sesion"] and self.ultima_del_dia(V, j):
            motivo = "cierre de la sesión"
        elif self.R["modo"] == "contraria" and mascara_entrada(V, ESTRATEGIA["gen"], -lado)[j]:
            motivo = "señal contraria"
        if motivo:
            self.cerrar(motivo, V["t"][j])
            return
        if self.R["entrada"] and j == e:
            return  # en la vela en que se llenó la orden pendiente solo cuenta el stop
        p["mejor"] = max(p["mejor"], V["h"][j]) if lado > 0 else min(p["mejor"], V["l"][j])
        sl = p["sl"]
        if self.R["modo"] == "arrastre":
            sl = max(sl, p["mejor"] - p["dist"]) if lado > 0 else min(sl, p["mejor"] + p["dist"])
        if self.R["be"] is not None and not p["movido"] and lado * (p["mejor"] - p["pe"]) >= self.R["be"] * p["dist"]:
            sl = max(sl, p["pe"]) if lado > 0 else min(sl, p["pe"])
            p["movido"] = True
        if a_tick(sl) != a_tick(p["sl"]):
            self.mover(p["stop"], sl)
            self.aviso("Stop movido a %s." % a_tick(sl))
        p["sl"] = sl

    def ultima_del_dia(self, V, j):
        """Si la vela j es la última de su día de Nueva York: la siguiente vela
        de la estrategia empezaría otro día (o tras el cierre de la bolsa)."""
        paso = SEGUNDOS_TF.get(ESTRATEGIA["tf"], 3600)
        local = pd.to_datetime([V["t"][j], V["t"][j] + paso], unit="s", utc=True).tz_convert("America/New_York")
        if ESTRATEGIA["bolsa"] and local[1].hour * 60 + local[1].minute >= 16 * 60:
            return True
        return local[0].date() != local[1].date()

    def mover(self, trade, precio, campo="auxPrice"):
        setattr(trade.order, campo, a_tick(precio))
        self.ib.placeOrder(self.contrato, trade.order)

    def cerrar(self, motivo, t):
        p = self.pos
        for h in (p["stop"], p["objetivo"]):
            if h is not None:
                self.ib.cancelOrder(h.order)
        accion = "SELL" if self.lado > 0 else "BUY"
        self.ib.placeOrder(self.contrato, self.orden("MarketOrder", accion, p["q"], tif="DAY"))
        self.aviso("Posición cerrada a mercado: %s." % motivo)
        self.pos, self.libre_desde = None, t


def en_vivo():
    try:
        import ib_async
    except ImportError:
        raise RobotError("Falta el paquete ib_async: pip install ib_async TA-Lib pandas numpy") from None
    ib = ib_async.IB()
    try:
        ib.connect("127.0.0.1", int(AJUSTES["puerto"]), clientId=int(AJUSTES["cliente"]))
    except (OSError, ConnectionError, TimeoutError) as e:
        raise RobotError("No se puede conectar con TWS o IB Gateway en 127.0.0.1:%s (%s). ¿Está abierto y con la API "
                         "activada?" % (AJUSTES["puerto"], e)) from None
    try:
        cuenta = cuenta_de_operacion(ib.managedAccounts())
        contrato = contrato_ib(ib_async)
        if not ib.qualifyContracts(contrato):
            raise RobotError("IB no reconoce el contrato %s: revisa CONTRATO." % CONTRATO)
        if isinstance(contrato, list):
            contrato = contrato[0]
        barras = ib.reqHistoricalData(contrato, endDateTime="", durationStr=duracion_historia(),
                                      barSizeSetting=ESTRATEGIA["barra_ib"],
                                      whatToShow=_PRECIO_IB.get(CONTRATO["tipo"], "TRADES"),
                                      useRTH=bool(ESTRATEGIA["solo_sesion_regular"]), formatDate=2,
                                      keepUpToDate=True)
        if not barras:
            raise RobotError("IB no ha dado historia de %s." % CONTRATO["simbolo"])
        robot = Vivo(ib, ib_async, contrato, cuenta)
        robot.aviso("Operando %s en la cuenta %s; decide al cierre de cada vela de %s. Ctrl+C para salir (el stop y "
                    "el objetivo quedan en IB)." % (ESTRATEGIA["mercado"], cuenta, ESTRATEGIA["tf"]))
        n = len(barras)
        robot.al_cierre(list(barras)[-ESTRATEGIA["historia_base"]:])
        while True:
            ib.waitOnUpdate(timeout=60)
            if not ib.isConnected():
                raise RobotError("Se ha perdido la conexión con TWS: el robot se detiene (las órdenes en IB siguen "
                                 "activas).", 3)
            if len(barras) != n:
                n = len(barras)
                robot.al_cierre(list(barras)[-ESTRATEGIA["historia_base"]:])
    finally:
        if ib.isConnected():
            ib.disconnect()


def principal(args):
    try:
        if args and args[0] == "--comprobar":
            if len(args) != 2:
                raise RobotError("Uso: python3 %s --comprobar velas.csv" % _sistema.argv[0])
            comprobar(args[1])
        elif args:
            raise RobotError("Argumento desconocido %s. Sin argumentos opera en vivo; «--comprobar velas.csv» prueba "
                             "un histórico." % args[0])
        else:
            en_vivo()
    except RobotError as e:
        print(e, file=_sistema.stderr)
        return e.codigo
    except KeyboardInterrupt:
        print("Robot detenido. El stop y el objetivo siguen como órdenes en IB.")
    return 0


if __name__ == "__main__":
    _sistema.exit(principal(_sistema.argv[1:]))
