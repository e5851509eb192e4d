//+------------------------------------------------------------------+
//| {{NOMBRE}}
//| Expert Advisor exportado por Trivela {{VERSION}} el {{FECHA}}.
//| Solo cuentas de demostración: en una cuenta real no arranca salvo que
//| actives el parámetro PermitirCuentaReal. Pruébalo antes en el probador.
//| Historia: necesita {{HISTORIA}} velas de la estrategia en el gráfico; con
//| menos lo avisa en el diario y no opera.
//+------------------------------------------------------------------+
//| Reglas de la estrategia:
{{REGLAS}}
//+------------------------------------------------------------------+
#property copyright "Trivela"
#property description "{{NOMBRE}}"

#include <Trade\Trade.mqh>

enum ReglaVerano
  {
   VERANO_NINGUNO = 0, // sin horario de verano
   VERANO_EEUU = 1,    // EE. UU. (marzo a noviembre)
   VERANO_EUROPA = 2   // Europa (marzo a octubre)
  };

input int         DesfaseServidor = 2;              // Hora del servidor en invierno: GMT + horas
input ReglaVerano ReglaServidor = VERANO_EEUU;      // Horario de verano del servidor
input int         Deslizamiento = 10;               // Deslizamiento máximo en puntos
input bool        PermitirCuentaReal = false;       // Operar también en una cuenta real

// Valores de la estrategia, fijados al exportarla.
#define TV_MODO          ({{MODO}})
#define TV_RIESGO        ({{RIESGO}})
#define TV_APAL          ({{APAL}})
#define TV_RTH           {{RTH}}
#define TV_MAGIC         ({{MAGIC}})
#define TV_LADO          ({{LADO}})
#define TV_STOP          ({{STOP}})
#define TV_TP            ({{TP}})
#define TV_SALIDA        ({{SALIDA}})
#define TV_BE            ({{BE}})
#define TV_BARRAS        ({{BARRAS}})
#define TV_SESION        {{SESION}}
#define TV_ENTRADA       ({{ENTRADA}})
#define TV_ENTRADA_K     ({{ENTRADA_K}})
#define TV_ENTRADA_VENCE ({{ENTRADA_VENCE}})
#define TV_TFBASE        {{TFBASE}}
#define TV_MINTF         ({{MINTF}})
#define TV_AGRUPAR       ({{AGRUPAR}})
#define TV_HISTORIA      ({{HISTORIA}})
#define TV_FRACCION      ({{FRACCION}})
#define TV_ID            "{{NOMBRE_CORTO}}"

{{BIBLIOTECA}}

//--- Señal y filtros de la estrategia ---------------------------------

bool Senal(int i, int lado)
  {
{{SENAL}}
  }

bool Filtros(int i)
  {
{{FILTROS}}
   return true;
  }

//--- Estado del Expert Advisor ----------------------------------------

CTrade   TvOperador;
datetime TvUltimaVela = 0;   // comienzo de la última vela del gráfico vista
long     TvUltimoCubo = -1;  // vela agrupada en curso (segundos UTC)
double   TvDistancia = 0;    // distancia del stop de la operación abierta
double   TvMejor = 0;        // mejor precio desde la entrada
double   TvEntradaT = 0;     // comienzo UTC de la vela de entrada
int      TvOrdenVelas = 0;   // velas que lleva esperando la orden pendiente
bool     TvAjustado = false; // stop y objetivo ya medidos desde el precio de entrada
ulong    TvCierrePropio = 0; // operación de la salida al cierre de una vela (no bloquea la siguiente)
bool     TvAvisoHistoria = false;
long     TvGestionadaT = LONG_MIN; // última vela cerrada vista con la posición abierta

// El modo de ejecución que admite el símbolo: sin él, CTrade pide «fill or
// kill» y los símbolos que no lo admiten rechazan cada orden.
void TvElegirRelleno()
  {
   long modos = SymbolInfoInteger(_Symbol, SYMBOL_FILLING_MODE);
   if((modos & SYMBOL_FILLING_FOK) != 0) TvOperador.SetTypeFilling(ORDER_FILLING_FOK);
   else if((modos & SYMBOL_FILLING_IOC) != 0) TvOperador.SetTypeFilling(ORDER_FILLING_IOC);
   else TvOperador.SetTypeFilling(ORDER_FILLING_RETURN);
  }

int OnInit()
  {
   TvIniciar();
   if(!MQLInfoInteger(MQL_TESTER) && AccountInfoInteger(ACCOUNT_TRADE_MODE) != ACCOUNT_TRADE_MODE_DEMO &&
      !PermitirCuentaReal)
     {
      Print("Trivela ", TV_ID, ": esta cuenta no es de demostración; el Expert Advisor no opera en ella ",
            "salvo que actives PermitirCuentaReal.");
      return INIT_FAILED;
     }
   TvOperador.SetExpertMagicNumber(TV_MAGIC);
   TvOperador.SetDeviationInPoints(Deslizamiento);
   TvElegirRelleno();
   if(_Period != TV_TFBASE)
      Print("Trivela ", TV_ID, ": pon el Expert Advisor en un gráfico de ", EnumToString(TV_TFBASE),
            "; trabaja con esas velas sea cual sea el gráfico.");
   long real = (long)(TimeTradeServer() - TimeGMT());
   long utc = (long)TimeGMT();
   long esperado = DesfaseServidor * 3600 + (TvVerano(utc, (int)ReglaServidor) ? 3600 : 0);
   if(!MQLInfoInteger(MQL_TESTER) && MathAbs(real - esperado) > 900)
     {
      Print("Trivela ", TV_ID, ": el servidor va a GMT", (real >= 0 ? "+" : ""), DoubleToString(real / 3600.0, 1),
            " y los parámetros dicen GMT", (esperado >= 0 ? "+" : ""), DoubleToString(esperado / 3600.0, 1),
            ". Corrige DesfaseServidor y ReglaServidor: sin la hora de Nueva York las reglas no son las del backtest.");
      return INIT_PARAMETERS_INCORRECT;
     }
   return INIT_SUCCEEDED;
  }

//--- Series ------------------------------------------------------------

bool TvEnSesionRegular(long u)
  {
   long local = u + TvDesfaseNY(u);
   long dia = TvDiv(local, 86400);
   long minuto = (local - dia * 86400) / 60;
   return TvDiaSemana(dia) < 5 && minuto >= 570 && minuto < 960;
  }

// Carga las velas cerradas en O, H, L, C, V y TvT: las del gráfico o,
// con TV_AGRUPAR, las velas de una hora agrupadas. false si no hay bastantes.
bool TvCargar()
  {
   int factor = TV_AGRUPAR > 0 ? TV_AGRUPAR / 3600 : 1;
   int cuenta = TV_HISTORIA * factor * (TV_RTH ? 4 : 1);
   MqlRates r[];
   int n = CopyRates(_Symbol, TV_TFBASE, 1, cuenta, r);
   if(n <= 0) return false;
   N = n;
   Dim(O); Dim(H); Dim(L); Dim(C); Dim(V); Dim(TvT);
   int k = -1;
   for(int j = 0; j < n; j++)
     {
      long u = TvServidorAUtc((long)r[j].time, DesfaseServidor, (int)ReglaServidor);
      if(TV_RTH && !TvEnSesionRegular(u)) continue;
      long t = TV_AGRUPAR > 0 ? TvDiv(u, TV_AGRUPAR) * TV_AGRUPAR : u;
      double vol = r[j].real_volume > 0 ? (double)r[j].real_volume : (double)r[j].tick_volume;
      if(k < 0 || (long)TvT[k] != t)
        {
         k++;
         TvT[k] = (double)t;
         O[k] = r[j].open; H[k] = r[j].high; L[k] = r[j].low; C[k] = r[j].close; V[k] = vol;
        }
      else
        {
         if(r[j].high > H[k]) H[k] = r[j].high;
         if(r[j].low < L[k]) L[k] = r[j].low;
         C[k] = r[j].close;
         V[k] += vol;
        }
     }
   N = k + 1;
   ArrayResize(O, N); ArrayResize(H, N); ArrayResize(L, N); ArrayResize(C, N); ArrayResize(V, N);
   ArrayResize(TvT, N);
   TvPaso = TV_AGRUPAR > 0 ? TV_AGRUPAR : TV_MINTF * 60;
   if(N < TV_HISTORIA)
     {
      // Con menos historia los indicadores arrancan de otro modo que en el
      // backtest: no opera hasta tenerla.
      if(!TvAvisoHistoria)
         Print("Trivela ", TV_ID, ": solo hay ", N, " velas de la estrategia y hacen falta ", TV_HISTORIA,
               "; no opera hasta tenerlas. Sube «Máx. de barras en el gráfico» o descarga más historia.");
      TvAvisoHistoria = true;
      return false;
     }
   TvCalcularNY();
   return true;
  }

// Fin del día de Nueva York de la vela de entrada (que empieza en `entrada`)
// al cerrar la vela que acaba en `ahora`: otro día o, en horario regular, las 16:00.
bool TvFinDeSesion(long entrada, long ahora)
  {
   long local = ahora + TvDesfaseNY(ahora);
   long dia = TvDiv(local, 86400);
   long dia_entrada = TvDiv(entrada + TvDesfaseNY(entrada), 86400);
   return dia != dia_entrada || (TV_RTH && local - dia * 86400 >= 960 * 60);
  }

// Hora UTC de la última salida de este Expert Advisor en los últimos diez
// días, sin contar la salida al cierre de una vela (LONG_MIN si no hay).
long TvUltimaSalida()
  {
   datetime hasta = TimeCurrent();
   if(!HistorySelect(hasta - 10 * 86400, hasta + 60)) return LONG_MIN;
   for(int j = HistoryDealsTotal() - 1; j >= 0; j--)
     {
      ulong d = HistoryDealGetTicket(j);
      if(d == 0 || d == TvCierrePropio) continue;
      if(HistoryDealGetString(d, DEAL_SYMBOL) != _Symbol || HistoryDealGetInteger(d, DEAL_MAGIC) != TV_MAGIC) continue;
      if(HistoryDealGetInteger(d, DEAL_ENTRY) != DEAL_ENTRY_OUT) continue;
      return TvServidorAUtc((long)HistoryDealGetInteger(d, DEAL_TIME), DesfaseServidor, (int)ReglaServidor);
     }
   return LONG_MIN;
  }

// Sale al mercado. `al_cierre`: la salida es la del cierre de la vela
// (máximo de velas o fin de sesión), que no bloquea la vela siguiente.
void TvSalir(ulong pos, bool al_cierre)
  {
   if(TvOperador.PositionClose(pos) && al_cierre) TvCierrePropio = TvOperador.ResultDeal();
  }

//--- Posición y órdenes ------------------------------------------------

ulong TvPosicion()
  {
   for(int j = PositionsTotal() - 1; j >= 0; j--)
     {
      ulong t = PositionGetTicket(j);
      if(t > 0 && PositionGetString(POSITION_SYMBOL) == _Symbol && PositionGetInteger(POSITION_MAGIC) == TV_MAGIC)
         return t;
     }
   return 0;
  }

ulong TvOrden()
  {
   for(int j = OrdersTotal() - 1; j >= 0; j--)
     {
      ulong t = OrderGetTicket(j);
      if(t > 0 && OrderGetString(ORDER_SYMBOL) == _Symbol && OrderGetInteger(ORDER_MAGIC) == TV_MAGIC)
         return t;
     }
   return 0;
  }

// Lotes para una entrada a `precio` con el stop a `distancia`, según el modo:
// 0 arriesga TV_RIESGO % del capital asignado, 2 invierte el capital asignado;
// nunca más que el apalancamiento máximo.
double TvLotes(double precio, double distancia)
  {
   double capital = AccountInfoDouble(ACCOUNT_EQUITY) * TV_FRACCION;
   double valor = SymbolInfoDouble(_Symbol, SYMBOL_TRADE_TICK_VALUE);
   double tick = SymbolInfoDouble(_Symbol, SYMBOL_TRADE_TICK_SIZE);
   if(valor <= 0 || tick <= 0 || precio <= 0 || distancia <= 0) return 0;
   double por_lote = precio / tick * valor;   // valor nominal de un lote
   double lotes = TV_MODO == 0 ? capital * TV_RIESGO / 100.0 / (distancia / tick * valor) : capital / por_lote;
   lotes = MathMin(lotes, capital * TV_APAL / por_lote);
   double paso = SymbolInfoDouble(_Symbol, SYMBOL_VOLUME_STEP);
   if(paso > 0) lotes = MathFloor(lotes / paso) * paso;
   lotes = MathMin(lotes, SymbolInfoDouble(_Symbol, SYMBOL_VOLUME_MAX));
   if(lotes < SymbolInfoDouble(_Symbol, SYMBOL_VOLUME_MIN)) return 0;
   return lotes;
  }

double TvPrecio(double x) { return NormalizeDouble(x, (int)SymbolInfoInteger(_Symbol, SYMBOL_DIGITS)); }

// El objetivo medido desde el precio de entrada `pe` (0: sin objetivo).
double TvObjetivo(double pe)
  {
   return TV_SALIDA == 0 && TV_TP > 0 ? TvPrecio(pe + TV_LADO * TV_TP * TvDistancia) : 0.0;
  }

// En cuanto la posición existe, su stop (y tras una entrada al mercado su
// objetivo) se mide desde el precio de ejecución, como en el backtest: una
// orden que se llena con un hueco no deja el stop medido desde su nivel. Un
// stop que el mercado ya pasó sale ahora.
void TvAjustarAlLlenar()
  {
   if(TvAjustado || TvDistancia <= 0) return;
   ulong pos = TvPosicion();
   if(pos == 0 || !PositionSelectByTicket(pos)) return;
   TvAjustado = true;
   double pe = PositionGetDouble(POSITION_PRICE_OPEN);
   double sl = TvPrecio(pe - TV_LADO * TvDistancia);
   double tp = TV_ENTRADA == 0 ? TvObjetivo(pe) : 0.0;
   TvMejor = pe;
   if(TV_LADO > 0 ? SymbolInfoDouble(_Symbol, SYMBOL_BID) <= sl : SymbolInfoDouble(_Symbol, SYMBOL_ASK) >= sl)
     {
      TvSalir(pos, false);
      return;
     }
   if(sl != PositionGetDouble(POSITION_SL) || tp != PositionGetDouble(POSITION_TP))
      TvOperador.PositionModify(pos, sl, tp);
  }

// Cada operación nueva de la cuenta: la ejecución de la entrada ajusta su
// stop y su objetivo sin esperar al siguiente tick.
void OnTradeTransaction(const MqlTradeTransaction &trans, const MqlTradeRequest &request, const MqlTradeResult &result)
  {
   if(trans.type == TRADE_TRANSACTION_DEAL_ADD) TvAjustarAlLlenar();
  }

// Abre en la vela que empieza, al mercado o con una orden stop o límite.
void TvEntrar(int i, double atr)
  {
   double dist = TV_STOP * atr;
   if(!(dist > 0)) return;
   bool compra = TV_LADO > 0;
   double ask = SymbolInfoDouble(_Symbol, SYMBOL_ASK), bid = SymbolInfoDouble(_Symbol, SYMBOL_BID);
   double precio = compra ? ask : bid;
   double nivel = precio;
   bool pendiente = TV_ENTRADA != 0;
   if(pendiente)
     {
      double s = compra ? 1.0 : -1.0;
      nivel = TV_ENTRADA == 1 ? C[i] + s * TV_ENTRADA_K * atr : C[i] - s * TV_ENTRADA_K * atr;
      // Un precio que ya pasó el nivel llena al abrir, como en el backtest.
      bool arriba = (TV_ENTRADA == 1) == compra;
      if(arriba ? precio >= nivel : precio <= nivel) pendiente = false;
     }
   double base = pendiente ? nivel : precio;
   double lotes = TvLotes(base, dist);
   if(lotes <= 0) { Print("Trivela ", TV_ID, ": el capital no llega al lote mínimo."); return; }
   // El stop y el objetivo se miden de nuevo desde el precio de ejecución en
   // cuanto existe la posición (TvAjustarAlLlenar). Una orden pendiente va sin
   // objetivo: en la vela en que se llena solo cuenta el stop.
   double sl = TvPrecio(base - TV_LADO * dist);
   double tp = !pendiente && TV_SALIDA == 0 && TV_TP > 0 ? TvPrecio(base + TV_LADO * TV_TP * dist) : 0.0;
   bool hecho;
   if(!pendiente)
      hecho = compra ? TvOperador.Buy(lotes, _Symbol, 0, sl, tp, TV_ID) : TvOperador.Sell(lotes, _Symbol, 0, sl, tp, TV_ID);
   else if(TV_ENTRADA == 1)
      hecho = compra ? TvOperador.BuyStop(lotes, TvPrecio(nivel), _Symbol, sl, tp, ORDER_TIME_GTC, 0, TV_ID)
                     : TvOperador.SellStop(lotes, TvPrecio(nivel), _Symbol, sl, tp, ORDER_TIME_GTC, 0, TV_ID);
   else
      hecho = compra ? TvOperador.BuyLimit(lotes, TvPrecio(nivel), _Symbol, sl, tp, ORDER_TIME_GTC, 0, TV_ID)
                     : TvOperador.SellLimit(lotes, TvPrecio(nivel), _Symbol, sl, tp, ORDER_TIME_GTC, 0, TV_ID);
   if(!hecho) { Print("Trivela ", TV_ID, ": orden rechazada (", TvOperador.ResultRetcode(), ")."); return; }
   TvDistancia = dist;
   TvMejor = base;
   TvOrdenVelas = 0;
   TvAjustado = false;
   TvAjustarAlLlenar();
  }

// Índice de la primera vela cerrada de la operación (-1 si no hay).
int TvVelaEntrada()
  {
   for(int j = 0; j < N; j++) if(TvT[j] >= TvEntradaT) return j;
   return -1;
  }

// Una vela cerrada con la posición abierta: stop y objetivo desde el precio
// de entrada, stop dinámico, breakeven, señal contraria, máximo de velas y
// cierre de sesión.
void TvGestionar(ulong pos, int i, bool fin_sesion)
  {
   if(!PositionSelectByTicket(pos)) return;
   double pe = PositionGetDouble(POSITION_PRICE_OPEN);
   double sl = PositionGetDouble(POSITION_SL);
   // Tras reiniciar el Expert Advisor, la posición ya estaba ajustada.
   if(TvDistancia <= 0) { TvDistancia = MathAbs(pe - sl); TvAjustado = true; }
   if(!TvAjustado)
     {
      TvAjustarAlLlenar();
      if(!PositionSelectByTicket(pos)) return;
      sl = PositionGetDouble(POSITION_SL);
     }
   double tp = TvObjetivo(pe);
   TvMejor = pe;
   int e = TvVelaEntrada();
   if(e >= 0)
     {
      if(i - e >= TV_BARRAS || (TV_SESION && fin_sesion))
        {
         TvSalir(pos, true);
         return;
        }
      // En la vela en que se llenó una orden stop o límite solo cuenta el
      // stop: el objetivo, la señal contraria, el mejor precio, el stop
      // dinámico y el breakeven empiezan en la vela siguiente. Al cerrarla
      // el objetivo pasa a su nivel, para contar ya en la siguiente.
      bool pendiente = TV_ENTRADA != 0;
      if(pendiente && i == e)
        {
         if(tp != PositionGetDouble(POSITION_TP)) TvOperador.PositionModify(pos, sl, tp);
         return;
        }
      if(TV_SALIDA == 2 && Senal(i, -TV_LADO) && Filtros(i))
        {
         TvSalir(pos, false);
         return;
        }
      for(int j = pendiente ? e + 1 : e; j <= i; j++) TvMejor = TV_LADO > 0 ? MathMax(TvMejor, H[j]) : MathMin(TvMejor, L[j]);
     }
   double nuevo = sl;
   if(TV_SALIDA == 1)
      nuevo = TV_LADO > 0 ? MathMax(nuevo, TvMejor - TvDistancia) : MathMin(nuevo, TvMejor + TvDistancia);
   if(TV_BE > 0 && TV_LADO * (TvMejor - pe) >= TV_BE * TvDistancia)
      nuevo = TV_LADO > 0 ? MathMax(nuevo, pe) : MathMin(nuevo, pe);
   nuevo = TvPrecio(nuevo);
   // Un stop que el mercado ya pasó sale al precio de ahora, como en el backtest.
   if(TV_LADO > 0 ? SymbolInfoDouble(_Symbol, SYMBOL_BID) <= nuevo : SymbolInfoDouble(_Symbol, SYMBOL_ASK) >= nuevo)
     {
      TvSalir(pos, false);
      return;
     }
   if(nuevo != PositionGetDouble(POSITION_SL) || tp != PositionGetDouble(POSITION_TP))
      TvOperador.PositionModify(pos, nuevo, tp);
  }

//--- Cada vela ---------------------------------------------------------

void OnTick()
  {
   TvAjustarAlLlenar();
   datetime t0 = iTime(_Symbol, TV_TFBASE, 0);
   if(t0 == 0 || t0 == TvUltimaVela) return;
   TvUltimaVela = t0;
   long ahora = TvServidorAUtc((long)t0, DesfaseServidor, (int)ReglaServidor);
   // Con velas agrupadas, la vela de la estrategia cierra cuando empieza la siguiente.
   if(TV_AGRUPAR > 0)
     {
      long cubo = TvDiv(ahora, TV_AGRUPAR) * TV_AGRUPAR;
      bool cerrada = TvUltimoCubo >= 0 && cubo != TvUltimoCubo;
      TvUltimoCubo = cubo;
      if(!cerrada) return;
     }
   if(!TvCargar()) return;
   int i = N - 1;
   // La posición se gestiona (y se cierra al final de la sesión) antes de
   // mirar el horario: la vela que empieza puede estar ya fuera de él.
   ulong pos = TvPosicion();
   if(pos > 0)
     {
      if(!PositionSelectByTicket(pos)) return;
      // La vela de entrada: la que contiene la hora de la ejecución.
      long uf = TvServidorAUtc((long)PositionGetInteger(POSITION_TIME), DesfaseServidor, (int)ReglaServidor);
      TvEntradaT = (double)(TvDiv(uf, TvPaso) * TvPaso);
      TvGestionadaT = (long)TvT[i];
      TvGestionar(pos, i, TvFinDeSesion((long)TvEntradaT, ahora));
      return;
     }
   if(TV_RTH && !TvEnSesionRegular(ahora)) return;
   ulong orden = TvOrden();
   if(orden > 0)
     {
      // La orden pendiente sigue viva hasta su vencimiento; la vela en que
      // vence no busca otra señal, como en el backtest.
      TvOrdenVelas++;
      if(TvOrdenVelas >= TV_ENTRADA_VENCE) TvOperador.OrderDelete(orden);
      return;
     }
   TvDistancia = 0;
   // Una vela vista con la posición abierta, o una salida durante ella: la
   // siguiente señal es la de la próxima vela.
   if((long)TvT[i] <= TvGestionadaT || TvUltimaSalida() >= (long)TvT[i]) return;
   double a[];
   ATR(14, a);
   if(!ok(a[i])) return;
   if(Senal(i, TV_LADO) && Filtros(i)) TvEntrar(i, a[i]);
  }
