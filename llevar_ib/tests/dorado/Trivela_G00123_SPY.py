"""Trivela 1.0.3 · robot de Interactive Brokers · G00123 · SPY · velas de 1d · ventas
Generado el 13/06/2026.

Entrada: VENDER EN CORTO en la apertura siguiente cuando el RSI de 14 baja por debajo de 70
Salida: stop a 2 ATR y objetivo a 6 ATR, o a las 24 velas
Cartera: la misma regla en SPY, QQQ-IB, IWM; este robot es el de SPY y usa 1/3 del capital.

CÓMO USARLO
1. Instala Python 3.10 o superior y, en una terminal:  pip install ib_async TA-Lib pandas numpy
2. Abre TWS o IB Gateway con la cuenta DEMO y activa la API (Configuración → API → «Habilitar clientes ActiveX y socket»; quita «Solo lectura»).
3. Revisa CONTRATO y AJUSTES aquí abajo (mercado de IB, puerto, tamaño) y ejecuta:  python3 Trivela_G00123_SPY.py
   Para verlo operar sobre un histórico sin conectar con nada:  python3 este_archivo.py --comprobar velas.csv
4. Déjalo abierto: decide al cierre de cada vela. El stop y el objetivo quedan como órdenes en IB aunque lo cierres.
El robot debe ser lo único que opere este mercado en la cuenta. Por seguridad, se niega a operar en una cuenta real salvo que cambies permitir_cuenta_real.

Solo para estudio y cuentas de demostración. Ningún resultado pasado asegura los futuros. Operar implica riesgo de pérdida.
"""

ESTRATEGIA = {'id': 'G00123', 'mercado': 'SPY', 'clase': 'etf', 'tf': '1d', 'lado': -1, 'gen': {'fam': 'rsi', 'p': [14, 30], 'filtros': [], 'stop': 2, 'barras': 24, 'salida': 'fija', 'tp': 3, 'be': 0, 'sesion': False}, 'tamano': 'riesgo', 'riesgo_pct': 2.0, 'apalancamiento': 5.0, 'fraccion': 0.3333333333333333, 'velas': 'dia', 'barra_ib': '1 day', 'solo_sesion_regular': True, 'bolsa': True, 'historia_base': 1800}

# el contrato de IB que opera el robot (cámbialo si operas otro: un futuro, un CFD, otra bolsa…)
# OJO: si eres cliente minorista europeo, IB no te deja comprar ETF de EE. UU. (normativa PRIIPs): usa su equivalente UCITS
# (por ejemplo, SPY → CSPX en LSEETF, QQQ → CNDX). Las señales se calculan con las velas de ese contrato.
CONTRATO = {'tipo': 'STK', 'simbolo': 'SPY', 'bolsa': 'SMART', 'moneda': 'USD', 'paso': 1, 'tick': 0.01}

# puerto: 7497 TWS demo · 7496 TWS real · 4002 Gateway demo · 4001 Gateway real
# modo_tamano: «riesgo» (riesgo_pct % del capital hasta el stop) · «capital» (todo el capital) · «fijo» (cantidad_fija)
AJUSTES = {'puerto': 7497, 'cliente': 223, 'cuenta': '', 'permitir_cuenta_real': False, 'modo_tamano': 'riesgo', 'riesgo_pct': 2.0, 'cantidad_fija': 1}

