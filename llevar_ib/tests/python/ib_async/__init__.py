"""Stand-in for the Interactive Brokers client package in the tests: nothing
here connects. Without TRIVELA_IB_GUION, connect() is refused; with it, the
JSON file it names scripts the session: "cuentas" (the accounts TWS reports),
"capital" (NetLiquidation), "moneda" (the account's currency, USD when
absent), "cambios" (the currency pairs IDEALPRO quotes, each "EURGBP": its
mid price; when present, a CASH contract of any other pair does not qualify,
and a history request of one of them that does not keep up to date answers
one bar at that price), "posiciones" (each
[account, symbol, secType, position]; none when absent), "barras" (the history, each [t, o, h, l, c, v] in
UTC seconds; the last one still forming) and "pasos" (what each wait brings:
{"nueva": bar} appends a bar, {"cambia": bar} replaces the forming one; the
connection drops once they run out). Every call the robot makes is appended
to the file TRIVELA_IB_REGISTRO as one JSON line, with the step it came in."""
import datetime
import json
import os


def _guion():
    ruta = os.environ.get("TRIVELA_IB_GUION")
    if not ruta:
        return None
    with open(ruta, encoding="utf-8") as f:
        return json.load(f)


class Contract:
    def __init__(self, **kw):
        self.secType = self.symbol = self.exchange = self.currency = self.lastTradeDateOrContractMonth = ""
        for k, v in kw.items():
            setattr(self, k, v)


class Order:
    def __init__(self, orderType, action, totalQuantity, lmtPrice=None, auxPrice=None):
        self.orderType, self.action, self.totalQuantity = orderType, action, totalQuantity
        self.lmtPrice, self.auxPrice = lmtPrice, auxPrice
        self.orderId = 0
        self.parentId = 0
        self.account = self.tif = self.ocaGroup = ""
        self.ocaType = 0
        self.transmit = True


def MarketOrder(action, totalQuantity, **kw):
    return Order("MKT", action, totalQuantity)


def LimitOrder(action, totalQuantity, lmtPrice, **kw):
    return Order("LMT", action, totalQuantity, lmtPrice=lmtPrice)


def StopOrder(action, totalQuantity, stopPrice, **kw):
    return Order("STP", action, totalQuantity, auxPrice=stopPrice)


class OrderStatus:
    def __init__(self):
        self.status = "Submitted"
        self.avgFillPrice = 0.0


class Trade:
    def __init__(self, contract, order):
        self.contract, self.order, self.orderStatus = contract, order, OrderStatus()


class BarData:
    def __init__(self, fila):
        self.date = datetime.datetime.fromtimestamp(int(fila[0]), datetime.timezone.utc)
        self.open, self.high, self.low, self.close, self.volume = (float(x) for x in fila[1:6])


class AccountValue:
    def __init__(self, account, tag, value, currency):
        self.account, self.tag, self.value, self.currency = account, tag, value, currency


class Position:
    def __init__(self, account, contract, position, avgCost=0.0):
        self.account, self.contract, self.position, self.avgCost = account, contract, position, avgCost


class _Cliente:
    def __init__(self):
        self._id = 1000

    def getReqId(self):
        self._id += 1
        return self._id


class IB:
    def __init__(self):
        self._g = _guion()
        self._conectado = False
        self._paso = 0
        self._barras = []
        self.client = _Cliente()

    def _anotar(self, que, **datos):
        ruta = os.environ.get("TRIVELA_IB_REGISTRO")
        if ruta:
            with open(ruta, "a", encoding="utf-8") as f:
                f.write(json.dumps(dict(que=que, paso=self._paso, **datos)) + "\n")

    def connect(self, host="127.0.0.1", port=7497, clientId=1, **kw):
        if self._g is None:
            raise ConnectionRefusedError("las pruebas no conectan con Interactive Brokers")
        self._anotar("connect", host=host, port=port, clientId=clientId)
        self._conectado = True
        return self

    def isConnected(self):
        return self._conectado

    def disconnect(self):
        self._conectado = False

    def managedAccounts(self):
        return list(self._g["cuentas"])

    def accountSummary(self, account=""):
        moneda = self._g.get("moneda", "USD")
        return [AccountValue(c, "NetLiquidation", str(self._g["capital"]), moneda) for c in self._g["cuentas"]]

    def positions(self, account=""):
        return [Position(p[0], Contract(symbol=p[1], secType=p[2]), p[3]) for p in self._g.get("posiciones", [])
                if not account or p[0] == account]

    def _cambio(self, c):
        """The mid price of a currency pair the script quotes, or None."""
        if c.secType != "CASH" or "cambios" not in self._g:
            return None
        return self._g["cambios"].get(c.symbol + c.currency)

    def qualifyContracts(self, *contracts):
        self._anotar("qualifyContracts", contratos=[vars(c) for c in contracts])
        return [c for c in contracts if c.secType != "CASH" or "cambios" not in self._g or self._cambio(c) is not None]

    def reqHistoricalData(self, contract, endDateTime, durationStr, barSizeSetting, whatToShow, useRTH,
                          formatDate=1, keepUpToDate=False, **kw):
        self._anotar("reqHistoricalData", endDateTime=endDateTime, durationStr=durationStr,
                     barSizeSetting=barSizeSetting, whatToShow=whatToShow, useRTH=useRTH, formatDate=formatDate,
                     keepUpToDate=keepUpToDate, contrato=contract.symbol + "." + contract.currency)
        precio = self._cambio(contract)
        if precio is not None and not keepUpToDate:
            return [BarData([self._g["barras"][-1][0]] + [precio] * 4 + [0])]
        self._barras = [BarData(b) for b in self._g["barras"]]
        return self._barras

    def waitOnUpdate(self, timeout=0):
        pasos = self._g.get("pasos", [])
        if self._paso >= len(pasos):
            self._conectado = False
            return False
        p = pasos[self._paso]
        self._paso += 1
        if "nueva" in p:
            self._barras.append(BarData(p["nueva"]))
        else:
            self._barras[-1] = BarData(p["cambia"])
        return True

    def placeOrder(self, contract, order):
        self._anotar("placeOrder", orden=vars(order))
        return Trade(contract, order)

    def cancelOrder(self, order):
        self._anotar("cancelOrder", orden=vars(order))
