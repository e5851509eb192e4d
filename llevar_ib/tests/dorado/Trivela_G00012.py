"""Trivela 1.0.3 · robot de Interactive Brokers · G00012 · EURUSD · velas de 1h · compras
Generado el 13/06/2026.

Entrada: COMPRAR en la apertura siguiente cuando el RSI de 14 sube por encima de 30
  y si es lunes, miércoles
  y si el ADX de 14 está por encima de 20
Salida: stop a 2 ATR y objetivo a 6 ATR, o a las 24 velas

CÓMO USARLO
1. Instala Python 3.10 o superior y, en una terminal:  pip install ib_async TA-Lib pandas numpy
2. Abre TWS o IB Gateway con la cuenta DEMO y activa la API (Configuración → API → «Habilitar clientes ActiveX y socket»; quita «Solo lectura»).
3. Revisa CONTRATO y AJUSTES aquí abajo (mercado de IB, puerto, tamaño) y ejecuta:  python3 Trivela_G00012.py
   Para verlo operar sobre un histórico sin conectar con nada:  python3 este_archivo.py --comprobar velas.csv
4. Déjalo abierto: decide al cierre de cada vela. El stop y el objetivo quedan como órdenes en IB aunque lo cierres.
El robot debe ser lo único que opere este mercado en la cuenta. Por seguridad, se niega a operar en una cuenta real salvo que cambies permitir_cuenta_real.

Solo para estudio y cuentas de demostración. Ningún resultado pasado asegura los futuros. Operar implica riesgo de pérdida.
"""

ESTRATEGIA = {'id': 'G00012', 'mercado': 'EURUSD', 'clase': 'forex', 'tf': '1h', 'lado': 1, 'gen': {'fam': 'rsi', 'p': [14, 30], 'filtros': [{'t': 'dia', 'dias': [0, 2]}, {'t': 'adx', 'n': 14, 'lim': 20, 'sobre': True}], 'stop': 2, 'barras': 24, 'salida': 'fija', 'tp': 3, 'be': 0, 'sesion': False}, 'tamano': 'capital', 'riesgo_pct': 1.0, 'apalancamiento': 30.0, 'fraccion': 1.0, 'velas': 'hora', 'barra_ib': '1 hour', 'solo_sesion_regular': False, 'bolsa': False, 'historia_base': 1800}

# el contrato de IB que opera el robot (cámbialo si operas otro: un futuro, un CFD, otra bolsa…)
CONTRATO = {'tipo': 'CASH', 'simbolo': 'EUR', 'bolsa': 'IDEALPRO', 'moneda': 'USD', 'paso': 1, 'tick': 5e-05}

# puerto: 7497 TWS demo · 7496 TWS real · 4002 Gateway demo · 4001 Gateway real
# modo_tamano: «riesgo» (riesgo_pct % del capital hasta el stop) · «capital» (todo el capital) · «fijo» (cantidad_fija)
AJUSTES = {'puerto': 7497, 'cliente': 112, 'cuenta': '', 'permitir_cuenta_real': False, 'modo_tamano': 'capital', 'riesgo_pct': 1.0, 'cantidad_fija': 1}

