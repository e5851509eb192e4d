//+------------------------------------------------------------------+
//| Trivela · G00104 · US30 30m · compras
//| Expert Advisor exportado por Trivela X.Y.Z el 13/06/2026.
//| Solo cuentas de demostración: en una cuenta real no arranca salvo que
//| actives el parámetro PermitirCuentaReal. Pruébalo antes en el probador.
//| Historia: necesita 1650 velas de la estrategia en el gráfico; con
//| menos lo avisa en el diario y no opera.
//+------------------------------------------------------------------+
//| Reglas de la estrategia:
//| 
//| Entrada: COMPRAR en la apertura siguiente cuando tras retroceder más allá del 61.8 % de un impulso de 40 velas, el cierre vuelve a cruzarlo al alza
//|   y si las 3 últimas velas fueron alcistas
//|   y si es entre la hora 1.ª y la 4.ª de la sesión
//|   y si es lunes, viernes
//|   y si es enero, febrero, diciembre
//| Salida: stop a 2 ATR y objetivo a 6 ATR, o a las 24 velas
//| Mercado del backtest: US30 · velas de 30m
//+------------------------------------------------------------------+
#property copyright "Trivela"
#property description "Trivela · G00104 · US30 30m · compras"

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
#define TV_MODO          (2)
#define TV_RIESGO        (1.0)
#define TV_APAL          (20.0)
#define TV_RTH           false
#define TV_MAGIC         (7700104)
#define TV_LADO          (1)
#define TV_STOP          (2.0)
#define TV_TP            (3.0)
#define TV_SALIDA        (0)
#define TV_BE            (0.0)
#define TV_BARRAS        (24)
#define TV_SESION        false
#define TV_ENTRADA       (0)
#define TV_ENTRADA_K     (0.0)
#define TV_ENTRADA_VENCE (1)
#define TV_TFBASE        PERIOD_M30
#define TV_MINTF         (30)
#define TV_AGRUPAR       (0)
#define TV_HISTORIA      (1650)
#define TV_FRACCION      (1.0)
#define TV_ID            "G00104"

//+------------------------------------------------------------------+
//| Biblioteca de Trivela: series, indicadores y reglas de las        |
//| estrategias exportadas. Calcula cada indicador con las fórmulas   |
//| y el calentamiento del backtest, sobre velas ya cerradas.         |
//| Índice 0 = la vela más antigua. NV (falta de valor) es NaN:       |
//| toda comparación con él es falsa, como en el backtest.            |
//+------------------------------------------------------------------+

// Series de la temporalidad en uso y su número de velas.
double O[], H[], L[], C[], V[];
int    N = 0;
double NV;
// Hora de Nueva York del comienzo de cada vela: día de la semana
// (0 lunes .. 4 viernes), mes (1..12) y minuto del día.
double NYDOW[], NYMES[], NYMIN[];

// Estado interno (prefijo Tv): segundos UTC del comienzo de cada vela,
// duración de una vela y la copia de las series base mientras un filtro
// trabaja en velas de una temporalidad superior.
double TvT[];
int    TvPaso = 3600;
double TvBO[], TvBH[], TvBL[], TvBC[], TvBV[], TvBT[], TvBDOW[], TvBMES[], TvBMIN[];
int    TvBN = 0, TvBPaso = 3600;
bool   TvEnSup = false;

//--- Valores y arrays --------------------------------------------------

void TvIniciar()
  {
   NV = MathSqrt(-1.0);   // NaN
  }

bool ok(double x) { return MathIsValidNumber(x); }

bool Mayor(double a, double b) { return ok(a) && ok(b) && a > b; }
bool Menor(double a, double b) { return ok(a) && ok(b) && a < b; }

// Da a x N entradas, todas sin valor.
void Dim(double &x[])
  {
   ArrayResize(x, N);
   if(N > 0) ArrayInitialize(x, NV);
  }

void TvCopiar(double &destino[], const double &origen[])
  {
   int n = ArraySize(origen);
   ArrayResize(destino, n);
   for(int j = 0; j < n; j++) destino[j] = origen[j];
  }

int TvMayorI(int a, int b) { return a > b ? a : b; }

bool TvCero(double x) { return x > -0.00000000000001 && x < 0.00000000000001; }

// Primer índice con valor de la serie (N si no tiene ninguno).
int TvInicio(const double &x[])
  {
   for(int j = 0; j < N; j++) if(ok(x[j])) return j;
   return N;
  }

void Restar(const double &a[], const double &b[], double &sal[])
  {
   Dim(sal);
   for(int j = 0; j < N; j++) sal[j] = a[j] - b[j];
  }

void PorK(const double &a[], double k, double &sal[])
  {
   Dim(sal);
   for(int j = 0; j < N; j++) sal[j] = a[j] * k;
  }

//--- Reglas de cruce ---------------------------------------------------

// a cruza por encima de b en la vela i.
bool Cruza(const double &a[], const double &b[], int i)
  {
   if(i < 1 || i >= N) return false;
   return a[i] > b[i] && a[i-1] <= b[i-1];
  }

bool CruzaNivel(const double &s[], double nivel, int i, bool arriba)
  {
   if(i < 1 || i >= N) return false;
   if(arriba) return s[i] > nivel && s[i-1] <= nivel;
   return s[i] < nivel && s[i-1] >= nivel;
  }

bool SubeSobre(const double &s[], double nivel, int i)
  {
   if(i < 1 || i >= N) return false;
   return s[i-1] < nivel && s[i] >= nivel;
  }

bool BajaBajo(const double &s[], double nivel, int i)
  {
   if(i < 1 || i >= N) return false;
   return s[i-1] > nivel && s[i] <= nivel;
  }

//--- Ventanas móviles --------------------------------------------------

// Máximo (mayor) o mínimo de s[desde..hasta]; NV fuera de rango o con un hueco.
double TvExtremo(const double &s[], int desde, int hasta, bool mayor)
  {
   if(desde < 0 || hasta >= N || desde > hasta) return NV;
   double r = s[desde];
   for(int j = desde; j <= hasta; j++)
     {
      if(!ok(s[j])) return NV;
      if(mayor ? s[j] > r : s[j] < r) r = s[j];
     }
   return r;
  }

double MaxV(const double &s[], int ultima, int n) { return n < 1 ? NV : TvExtremo(s, ultima - n + 1, ultima, true); }
double MinV(const double &s[], int ultima, int n) { return n < 1 ? NV : TvExtremo(s, ultima - n + 1, ultima, false); }
double MaxPrevio(const double &s[], int i, int n) { return n < 1 ? NV : TvExtremo(s, i - n, i - 1, true); }
double MinPrevio(const double &s[], int i, int n) { return n < 1 ? NV : TvExtremo(s, i - n, i - 1, false); }

// Mediana de las n velas que acaban en i; NV si falta alguna.
double Mediana(const double &s[], int i, int n)
  {
   if(n < 1 || i - n + 1 < 0 || i >= N) return NV;
   double w[];
   ArrayResize(w, n);
   for(int j = 0; j < n; j++)
     {
      double x = s[i - n + 1 + j];
      if(!ok(x)) return NV;
      int k = j;
      while(k > 0 && w[k-1] > x) { w[k] = w[k-1]; k--; }
      w[k] = x;
     }
   if(n % 2 == 1) return w[n / 2];
   return (w[n / 2 - 1] + w[n / 2]) / 2.0;
  }

//--- Medias ------------------------------------------------------------

void SMA(const double &src[], int n, double &sal[])
  {
   Dim(sal);
   int b = TvInicio(src);
   if(n < 2 || b + n - 1 >= N) return;
   double total = 0;
   for(int j = b; j < b + n - 1; j++) total += src[j];
   for(int j = b + n - 1; j < N; j++)
     {
      total += src[j];
      sal[j] = total / n;
      total -= src[j - n + 1];
     }
  }

void EMA(const double &src[], int n, double &sal[])
  {
   Dim(sal);
   int b = TvInicio(src);
   if(n < 2 || b + n - 1 >= N) return;
   double k = 2.0 / (n + 1), prev = 0;
   for(int j = b; j < b + n; j++) prev += src[j];
   prev = prev / n;
   sal[b + n - 1] = prev;
   for(int j = b + n; j < N; j++)
     {
      prev = (src[j] - prev) * k + prev;
      sal[j] = prev;
     }
  }

void WMA(const double &src[], int n, double &sal[])
  {
   Dim(sal);
   int b = TvInicio(src);
   if(n < 2 || b + n - 1 >= N) return;
   double divisor = n * (n + 1) / 2.0;
   for(int j = b + n - 1; j < N; j++)
     {
      double s = 0;
      for(int q = 0; q < n; q++) s += src[j - q] * (n - q);
      sal[j] = s / divisor;
     }
  }

// Media adaptativa de Kaufman (rápida 2, lenta 30).
void KAMA(const double &src[], int n, double &sal[])
  {
   Dim(sal);
   int b = TvInicio(src);
   if(n < 2 || b + n >= N) return;
   double cmax = 2.0 / 31.0, cdif = 2.0 / 3.0 - cmax;
   double suma = 0;
   for(int j = b; j < b + n; j++) suma += MathAbs(src[j] - src[j + 1]);
   int hoy = b + n, atras = b;
   double prev = src[hoy - 1], previo = src[atras];
   for(; hoy < N; hoy++)
     {
      double per = src[hoy] - src[atras];
      if(hoy > b + n)
        {
         suma -= MathAbs(previo - src[atras]);
         suma += MathAbs(src[hoy] - src[hoy - 1]);
        }
      previo = src[atras];
      atras++;
      double er = (suma <= per || TvCero(suma)) ? 1.0 : MathAbs(per / suma);
      double sc = er * cdif + cmax;
      sc *= sc;
      prev = (src[hoy] - prev) * sc + prev;
      sal[hoy] = prev;
     }
  }

//--- Osciladores sobre una serie ---------------------------------------

void ROC(const double &src[], int n, double &sal[])
  {
   Dim(sal);
   int b = TvInicio(src);
   if(n < 1) return;
   for(int j = b + n; j < N; j++)
      sal[j] = src[j - n] != 0.0 ? (src[j] / src[j - n] - 1.0) * 100.0 : 0.0;
  }

// RSI de Wilder, de 0 a 100.
void RSI(const double &src[], int n, double &sal[])
  {
   Dim(sal);
   int b = TvInicio(src);
   if(n < 2 || b + n >= N) return;
   double sube = 0, baja = 0;
   for(int j = b + 1; j <= b + n; j++)
     {
      double d = src[j] - src[j - 1];
      if(d < 0) baja -= d; else sube += d;
     }
   sube /= n;
   baja /= n;
   sal[b + n] = TvCero(sube + baja) ? 0.0 : 100.0 * (sube / (sube + baja));
   for(int j = b + n + 1; j < N; j++)
     {
      double d = src[j] - src[j - 1];
      sube *= (n - 1);
      baja *= (n - 1);
      if(d < 0) baja -= d; else sube += d;
      sube /= n;
      baja /= n;
      sal[j] = TvCero(sube + baja) ? 0.0 : 100.0 * (sube / (sube + baja));
     }
  }

// Pendiente de la regresión lineal de las n últimas velas.
void PENDIENTE(const double &src[], int n, double &sal[])
  {
   Dim(sal);
   int b = TvInicio(src);
   if(n < 2 || b + n - 1 >= N) return;
   double sx = n * (n - 1) * 0.5, sxx = n * (n - 1) * (2.0 * n - 1) / 6.0;
   double div = sx * sx - n * sxx;
   for(int j = b + n - 1; j < N; j++)
     {
      double sxy = 0, sy = 0;
      for(int q = n - 1; q >= 0; q--)
        {
         sy += src[j - q];
         sxy += q * src[j - q];
        }
      sal[j] = (n * sxy - sx * sy) / div;
     }
  }

// %K estocástico bruto, de 0 a 100.
void STOCHK(const double &h[], const double &l[], const double &c[], int n, double &sal[])
  {
   Dim(sal);
   int b = TvMayorI(TvInicio(h), TvMayorI(TvInicio(l), TvInicio(c)));
   if(n < 1) return;
   for(int j = b + n - 1; j < N; j++)
     {
      double hh = h[j], ll = l[j];
      for(int q = j - n + 1; q <= j; q++) { if(h[q] > hh) hh = h[q]; if(l[q] < ll) ll = l[q]; }
      double d = (hh - ll) / 100.0;
      sal[j] = d != 0.0 ? (c[j] - ll) / d : 0.0;
     }
  }

void BBANDS(double &src[], int n, double ancho, double &u[], double &m[], double &d[])
  {
   SMA(src, n, m);
   Dim(u);
   Dim(d);
   int b = TvInicio(src);
   if(n < 2 || b + n - 1 >= N) return;
   // Suma móvil de los cuadrados, como la desviación típica del backtest.
   double s2 = 0;
   for(int j = b; j < b + n - 1; j++) s2 += src[j] * src[j];
   for(int j = b + n - 1; j < N; j++)
     {
      s2 += src[j] * src[j];
      double varianza = s2 / n;
      s2 -= src[j - n + 1] * src[j - n + 1];
      varianza -= m[j] * m[j];
      double sd = varianza >= 0.00000000000001 ? MathSqrt(varianza) : 0.0;
      u[j] = m[j] + ancho * sd;
      d[j] = m[j] - ancho * sd;
     }
  }

//--- Indicadores de las velas del gráfico ------------------------------

double TvRango(int j) { return MathMax(H[j], C[j-1]) - MathMin(L[j], C[j-1]); }

void ATR(int n, double &sal[])
  {
   Dim(sal);
   if(n < 1 || n >= N) return;
   double a = 0;
   for(int j = 1; j <= n; j++) a += TvRango(j);
   a /= n;
   sal[n] = a;
   for(int j = n + 1; j < N; j++)
     {
      a = (a * (n - 1) + TvRango(j)) / n;
      sal[j] = a;
     }
  }

// +DI, -DI y DX: movimientos direccionales y rango verdadero suavizados a
// la Wilder, con valor desde la vela n.
void TvDireccional(int n, double &mas[], double &menos[], double &dx[])
  {
   Dim(mas);
   Dim(menos);
   Dim(dx);
   if(n < 1 || n >= N) return;
   double pm = 0, mm = 0, tr = 0;
   for(int j = 1; j <= n; j++)
     {
      double up = H[j] - H[j-1], dn = L[j-1] - L[j];
      double dp = (up > 0 && up > dn) ? up : 0.0, dm = (dn > 0 && dn > up) ? dn : 0.0;
      if(j < n)
        {
         pm += dp;
         mm += dm;
         tr += TvRango(j);
        }
      else
        {
         pm = pm - pm / n + dp;
         mm = mm - mm / n + dm;
         tr = tr - tr / n + TvRango(j);
        }
     }
   for(int j = n; j < N; j++)
     {
      if(j > n)
        {
         double up = H[j] - H[j-1], dn = L[j-1] - L[j];
         double dp = (up > 0 && up > dn) ? up : 0.0, dm = (dn > 0 && dn > up) ? dn : 0.0;
         pm = pm - pm / n + dp;
         mm = mm - mm / n + dm;
         tr = tr - tr / n + TvRango(j);
        }
      if(TvCero(tr)) { mas[j] = 0.0; menos[j] = 0.0; continue; }
      double p = 100.0 * (pm / tr), m = 100.0 * (mm / tr);
      mas[j] = p;
      menos[j] = m;
      if(!TvCero(p + m)) dx[j] = 100.0 * (MathAbs(m - p) / (p + m));
     }
  }

void DMI(int n, double &mas[], double &menos[])
  {
   double dx[];
   TvDireccional(n, mas, menos, dx);
  }

void ADX(int n, double &sal[])
  {
   double mas[], menos[], dx[];
   TvDireccional(n, mas, menos, dx);
   Dim(sal);
   if(n < 2 || 2 * n - 1 >= N) return;
   double suma = 0;
   for(int j = n; j < 2 * n; j++) if(ok(dx[j])) suma += dx[j];
   double a = suma / n;
   sal[2 * n - 1] = a;
   for(int j = 2 * n; j < N; j++)
     {
      if(ok(dx[j])) a = (a * (n - 1) + dx[j]) / n;
      sal[j] = a;
     }
  }

void CCI(int n, double &sal[])
  {
   Dim(sal);
   if(n < 2) return;
   for(int j = n - 1; j < N; j++)
     {
      double media = 0;
      for(int q = j - n + 1; q <= j; q++) media += (H[q] + L[q] + C[q]) / 3.0;
      media /= n;
      double desv = 0;
      for(int q = j - n + 1; q <= j; q++) desv += MathAbs((H[q] + L[q] + C[q]) / 3.0 - media);
      desv /= n;
      double dif = (H[j] + L[j] + C[j]) / 3.0 - media;
      sal[j] = (dif != 0.0 && desv != 0.0) ? dif / (0.015 * desv) : 0.0;
     }
  }

void MFI(int n, double &sal[])
  {
   Dim(sal);
   if(n < 2) return;
   for(int j = n; j < N; j++)
     {
      double pos = 0, neg = 0;
      for(int q = j - n + 1; q <= j; q++)
        {
         double tp = (H[q] + L[q] + C[q]) / 3.0, ta = (H[q-1] + L[q-1] + C[q-1]) / 3.0;
         if(tp > ta) pos += tp * V[q];
         else if(tp < ta) neg += tp * V[q];
        }
      sal[j] = (pos + neg) < 1.0 ? 0.0 : 100.0 * (pos / (pos + neg));
     }
  }

void WILLR(int n, double &sal[])
  {
   Dim(sal);
   if(n < 2) return;
   for(int j = n - 1; j < N; j++)
     {
      double hh = H[j], ll = L[j];
      for(int q = j - n + 1; q <= j; q++) { if(H[q] > hh) hh = H[q]; if(L[q] < ll) ll = L[q]; }
      double d = (hh - ll) / (-100.0);
      sal[j] = d != 0.0 ? (hh - C[j]) / d : 0.0;
     }
  }

void AROON(int n, double &abajo[], double &arriba[])
  {
   Dim(abajo);
   Dim(arriba);
   if(n < 2) return;
   double f = 100.0 / n;
   for(int j = n; j < N; j++)
     {
      int ih = j - n, il = j - n;
      for(int q = j - n; q <= j; q++)
        {
         if(H[q] >= H[ih]) ih = q;
         if(L[q] <= L[il]) il = q;
        }
      arriba[j] = f * (n - (j - ih));
      abajo[j] = f * (n - (j - il));
     }
  }

// SAR parabólico.
void SAR(double paso, double maximo, double &sal[])
  {
   Dim(sal);
   if(N < 2) return;
   double af = paso;
   if(af > maximo) { af = maximo; paso = maximo; }
   double up = H[1] - H[0], dn = L[0] - L[1];
   bool largo = !(dn > 0 && up < dn);
   double ep = largo ? H[1] : L[1];
   double sar = largo ? L[0] : H[0];
   double nl = L[1], nh = H[1];
   for(int j = 1; j < N; j++)
     {
      double pl = nl, ph = nh;
      nl = L[j];
      nh = H[j];
      if(largo)
        {
         if(nl <= sar)
           {
            largo = false;
            sar = ep;
            if(sar < ph) sar = ph;
            if(sar < nh) sar = nh;
            sal[j] = sar;
            af = paso;
            ep = nl;
            sar = sar + af * (ep - sar);
            if(sar < ph) sar = ph;
            if(sar < nh) sar = nh;
           }
         else
           {
            sal[j] = sar;
            if(nh > ep) { ep = nh; af += paso; if(af > maximo) af = maximo; }
            sar = sar + af * (ep - sar);
            if(sar > pl) sar = pl;
            if(sar > nl) sar = nl;
           }
        }
      else
        {
         if(nh >= sar)
           {
            largo = true;
            sar = ep;
            if(sar > pl) sar = pl;
            if(sar > nl) sar = nl;
            sal[j] = sar;
            af = paso;
            ep = nh;
            sar = sar + af * (ep - sar);
            if(sar > pl) sar = pl;
            if(sar > nl) sar = nl;
           }
         else
           {
            sal[j] = sar;
            if(nl < ep) { ep = nl; af += paso; if(af > maximo) af = maximo; }
            sar = sar + af * (ep - sar);
            if(sar < ph) sar = ph;
            if(sar < nh) sar = nh;
           }
        }
     }
  }

// Oscilador último (7, 14 y 28 velas), de 0 a 100.
void ULTOSC(double &sal[])
  {
   Dim(sal);
   for(int j = 28; j < N; j++)
     {
      double a1 = 0, b1 = 0, a2 = 0, b2 = 0, a3 = 0, b3 = 0;
      for(int q = j - 27; q <= j; q++)
        {
         double bajo = MathMin(L[q], C[q-1]);
         double bp = C[q] - bajo, tr = MathMax(H[q], C[q-1]) - bajo;
         if(q > j - 7) { a1 += bp; b1 += tr; }
         if(q > j - 14) { a2 += bp; b2 += tr; }
         a3 += bp;
         b3 += tr;
        }
      double r = 0;
      if(!TvCero(b1)) r += 4.0 * (a1 / b1);
      if(!TvCero(b2)) r += 2.0 * (a2 / b2);
      if(!TvCero(b3)) r += a3 / b3;
      sal[j] = 100.0 * (r / 7.0);
     }
  }

double TvAD(int j, double ad)
  {
   double r = H[j] - L[j];
   if(r > 0.0) ad += (((C[j] - L[j]) - (H[j] - C[j])) / r) * V[j];
   return ad;
  }

// Oscilador de Chaikin (3 y 10 velas) de la línea de acumulación.
void ADOSC(double &sal[])
  {
   Dim(sal);
   if(N < 10) return;
   double kr = 2.0 / 4.0, kl = 2.0 / 11.0;
   double ad = TvAD(0, 0.0), er = ad, el = ad;
   for(int j = 1; j < N; j++)
     {
      ad = TvAD(j, ad);
      er = kr * ad + (1.0 - kr) * er;
      el = kl * ad + (1.0 - kl) * el;
      if(j >= 9) sal[j] = er - el;
     }
  }

void OBV(double &sal[])
  {
   Dim(sal);
   if(N < 1) return;
   double ob = V[0];
   sal[0] = ob;
   for(int j = 1; j < N; j++)
     {
      if(C[j] > C[j-1]) ob += V[j];
      else if(C[j] < C[j-1]) ob -= V[j];
      sal[j] = ob;
     }
  }

// Dirección del Supertrend: 1 al alza, -1 a la baja, 0 sin ATR todavía.
void SUPERTREND(int n, double mult, double &dir[])
  {
   double a[], fu[], fl[];
   ATR(n, a);
   Dim(fu);
   Dim(fl);
   Dim(dir);
   for(int j = 0; j < N; j++)
     {
      double medio = (H[j] + L[j]) / 2.0;
      fu[j] = medio + mult * a[j];
      fl[j] = medio - mult * a[j];
     }
   if(N > 0) dir[0] = 0;
   for(int j = 1; j < N; j++)
     {
      if(!ok(a[j])) { dir[j] = 0; continue; }
      if(!(!ok(fu[j-1]) || fu[j] < fu[j-1] || C[j-1] > fu[j-1])) fu[j] = fu[j-1];
      if(!(!ok(fl[j-1]) || fl[j] > fl[j-1] || C[j-1] < fl[j-1])) fl[j] = fl[j-1];
      dir[j] = C[j] > fu[j-1] ? 1 : (C[j] < fl[j-1] ? -1 : dir[j-1]);
     }
  }

// Punto medio del máximo y el mínimo de las w últimas velas.
void TvMedio(int w, double &sal[])
  {
   Dim(sal);
   for(int j = w - 1; j < N; j++) sal[j] = (MaxV(H, j, w) + MinV(L, j, w)) / 2.0;
  }

void ICHIMOKU(double &te[], double &ki[], double &sa[], double &sb[])
  {
   double m52[];
   TvMedio(9, te);
   TvMedio(26, ki);
   TvMedio(52, m52);
   Dim(sa);
   Dim(sb);
   for(int j = 26; j < N; j++)
     {
      sa[j] = (te[j-26] + ki[j-26]) / 2.0;
      sb[j] = m52[j-26];
     }
  }

//--- Reloj de Nueva York -----------------------------------------------

// Días desde el 1-1-1970 de una fecha civil.
long TvDias(long a, long m, long d)
  {
   if(m <= 2) a -= 1;
   long era = (a >= 0 ? a : a - 399) / 400;
   long yoe = a - era * 400;
   long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
   long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
   return era * 146097 + doe - 719468;
  }

// Año y mes de un número de días desde 1970.
void TvFecha(long z, long &a, long &m)
  {
   z += 719468;
   long era = (z >= 0 ? z : z - 146096) / 146097;
   long doe = z - era * 146097;
   long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
   long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
   long mp = (5 * doy + 2) / 153;
   m = mp < 10 ? mp + 3 : mp - 9;
   a = yoe + era * 400 + (m <= 2 ? 1 : 0);
  }

long TvDiv(long a, long b) { long q = a / b; if((a % b != 0) && ((a < 0) != (b < 0))) q--; return q; }

// 0 lunes .. 6 domingo.
long TvDiaSemana(long dias) { long r = (dias + 3) % 7; return r < 0 ? r + 7 : r; }

// Día del n-ésimo domingo del mes (n = 0 para el último).
long TvDomingo(long a, long m, int n)
  {
   if(n > 0)
     {
      long d1 = TvDias(a, m, 1);
      return d1 + (6 - TvDiaSemana(d1)) + 7 * (n - 1);
     }
   long sig = m == 12 ? TvDias(a + 1, 1, 1) : TvDias(a, m + 1, 1);
   long ult = sig - 1;
   return ult - (TvDiaSemana(ult) + 1) % 7;
  }

// Horario de verano en el instante UTC u: regla 1 = EE. UU., 2 = Europa.
bool TvVerano(long u, int regla)
  {
   if(regla != 1 && regla != 2) return false;
   long a = 0, m = 0;
   TvFecha(TvDiv(u, 86400), a, m);
   long desde = 0, hasta = 0;
   if(regla == 2)
     {
      desde = TvDomingo(a, 3, 0) * 86400 + 3600;
      hasta = TvDomingo(a, 10, 0) * 86400 + 3600;
     }
   else if(a >= 2007)
     {
      desde = TvDomingo(a, 3, 2) * 86400 + 7 * 3600;
      hasta = TvDomingo(a, 11, 1) * 86400 + 6 * 3600;
     }
   else
     {
      desde = TvDomingo(a, 4, 1) * 86400 + 7 * 3600;
      hasta = TvDomingo(a, 10, 0) * 86400 + 6 * 3600;
     }
   return u >= desde && u < hasta;
  }

// Hora del servidor -> UTC, con su desfase de invierno en horas y su regla.
long TvServidorAUtc(long t, int desfase, int regla)
  {
   long u = t - desfase * 3600;
   if(TvVerano(u - 3600, regla)) u -= 3600;
   return u;
  }

// Desfase de Nueva York en segundos en el instante UTC u.
long TvDesfaseNY(long u) { return TvVerano(u, 1) ? -4 * 3600 : -5 * 3600; }

// Día de Nueva York (días desde 1970) de la vela j.
long TvDiaNY(int j)
  {
   long u = (long)TvT[j];
   return TvDiv(u + TvDesfaseNY(u), 86400);
  }

// NYDOW, NYMES y NYMIN a partir de TvT.
void TvCalcularNY()
  {
   Dim(NYDOW);
   Dim(NYMES);
   Dim(NYMIN);
   for(int j = 0; j < N; j++)
     {
      long u = (long)TvT[j];
      long local = u + TvDesfaseNY(u);
      long dia = TvDiv(local, 86400);
      long a = 0, m = 0;
      TvFecha(dia, a, m);
      NYDOW[j] = (double)TvDiaSemana(dia);
      NYMES[j] = (double)m;
      NYMIN[j] = (double)((local - dia * 86400) / 60);
     }
  }

// Posición de la vela i en su día de Nueva York (0 = la primera del día).
int PosEnDia(int i)
  {
   long d = TvDiaNY(i);
   int k = i;
   while(k > 0 && TvDiaNY(k - 1) == d) k--;
   return i - k;
  }

// Máximo, mínimo y cierre del día de Nueva York anterior, vela a vela.
void DIARIO(double &dh[], double &dl[], double &dc[])
  {
   Dim(dh);
   Dim(dl);
   Dim(dc);
   double ah = NV, al = NV, ac = NV, hx = NV, lx = NV, cx = NV;
   long dia = 0;
   for(int j = 0; j < N; j++)
     {
      long d = TvDiaNY(j);
      if(j == 0 || d != dia)
        {
         if(j > 0) { ah = hx; al = lx; ac = cx; }
         hx = NV; lx = NV; cx = NV;
         dia = d;
        }
      dh[j] = ah;
      dl[j] = al;
      dc[j] = ac;
      if(ok(H[j]) && !(H[j] <= hx)) hx = H[j];
      if(ok(L[j]) && !(L[j] >= lx)) lx = L[j];
      if(ok(C[j])) cx = C[j];
     }
  }

// VWAP de la sesión (el día de Nueva York).
void VWAP(double &sal[])
  {
   Dim(sal);
   double spv = 0, sv = 0;
   long dia = 0;
   for(int j = 0; j < N; j++)
     {
      long d = TvDiaNY(j);
      if(j == 0 || d != dia) { spv = 0; sv = 0; dia = d; }
      double pv = (H[j] + L[j] + C[j]) / 3.0 * V[j];
      double cpv = NV, cv = NV;
      if(ok(pv)) { spv += pv; cpv = spv; }
      if(ok(V[j])) { sv += V[j]; cv = sv; }
      if(cv > 0) sal[j] = cpv / cv;
     }
  }

//--- Velas de una temporalidad superior --------------------------------

void TvGuardarBase()
  {
   TvCopiar(TvBO, O); TvCopiar(TvBH, H); TvCopiar(TvBL, L); TvCopiar(TvBC, C); TvCopiar(TvBV, V);
   TvCopiar(TvBT, TvT); TvCopiar(TvBDOW, NYDOW); TvCopiar(TvBMES, NYMES); TvCopiar(TvBMIN, NYMIN);
   TvBN = N;
   TvBPaso = TvPaso;
  }

void RestaurarBase()
  {
   if(!TvEnSup) return;
   N = TvBN;
   TvCopiar(O, TvBO); TvCopiar(H, TvBH); TvCopiar(L, TvBL); TvCopiar(C, TvBC); TvCopiar(V, TvBV);
   TvCopiar(TvT, TvBT); TvCopiar(NYDOW, TvBDOW); TvCopiar(NYMES, TvBMES); TvCopiar(NYMIN, TvBMIN);
   TvPaso = TvBPaso;
   TvEnSup = false;
  }

// Cambia las series a velas de `segundos` (alineadas a la medianoche UTC,
// sin velas vacías) y devuelve el índice de la última ya cerrada al cierre
// de la vela base ib, o -1 si no hay ninguna.
int PrepararSup(int segundos, int ib)
  {
   if(TvEnSup) RestaurarBase();
   TvGuardarBase();
   TvEnSup = true;
   int n = 0;
   long cubo = 0;
   for(int j = 0; j < TvBN; j++)
     {
      long c = TvDiv((long)TvBT[j], segundos) * segundos;
      if(j == 0 || c != cubo) { n++; cubo = c; }
     }
   N = n;
   Dim(O); Dim(H); Dim(L); Dim(C); Dim(V); Dim(TvT);
   int k = -1;
   for(int j = 0; j < TvBN; j++)
     {
      long c = TvDiv((long)TvBT[j], segundos) * segundos;
      if(k < 0 || c != (long)TvT[k])
        {
         k++;
         TvT[k] = (double)c;
         O[k] = TvBO[j]; H[k] = TvBH[j]; L[k] = TvBL[j]; C[k] = TvBC[j]; V[k] = TvBV[j];
        }
      else
        {
         if(TvBH[j] > H[k]) H[k] = TvBH[j];
         if(TvBL[j] < L[k]) L[k] = TvBL[j];
         C[k] = TvBC[j];
         V[k] += TvBV[j];
        }
     }
   TvPaso = segundos;
   TvCalcularNY();
   if(ib < 0 || ib >= TvBN) return -1;
   double cierre = TvBT[ib] + TvBPaso;
   int r = -1;
   for(int j = 0; j < N; j++) if(TvT[j] + segundos <= cierre) r = j;
   return r;
  }

//--- Patrones de velas -------------------------------------------------

double TvCuerpo(int j) { return MathAbs(C[j] - O[j]); }
double TvSombraSup(int j) { return H[j] - MathMax(C[j], O[j]); }
double TvSombraInf(int j) { return MathMin(C[j], O[j]) - L[j]; }
int    TvColor(int j) { return C[j] >= O[j] ? 1 : -1; }
bool   TvHuecoCuerpoArriba(int a, int b) { return MathMin(O[a], C[a]) > MathMax(O[b], C[b]); }
bool   TvHuecoCuerpoAbajo(int a, int b) { return MathMax(O[a], C[a]) < MathMin(O[b], C[b]); }

// Medidas de referencia de los patrones: tipo de rango (0 cuerpo, 1 máximo
// a mínimo, 2 sombras), velas de la media y factor.
// 0 cuerpo largo, 1 cuerpo muy largo, 2 cuerpo corto, 3 doji, 4 sombra larga,
// 5 sombra muy larga, 6 sombra corta, 7 sombra muy corta, 8 cerca, 9 lejos, 10 igual.
int TvAjusteTipo(int a)
  {
   if(a <= 2 || a == 4 || a == 5) return 0;
   if(a == 6) return 2;
   return 1;
  }
int TvAjustePeriodo(int a)
  {
   if(a == 4 || a == 5) return 0;
   if(a >= 8) return 5;
   return 10;
  }
double TvAjusteFactor(int a)
  {
   if(a == 1) return 3.0;
   if(a == 3 || a == 7) return 0.1;
   if(a == 5) return 2.0;
   if(a == 8) return 0.2;
   if(a == 9) return 0.6;
   if(a == 10) return 0.05;
   return 1.0;
  }

double TvRangoVela(int a, int j)
  {
   int t = TvAjusteTipo(a);
   if(t == 0) return TvCuerpo(j);
   if(t == 1) return H[j] - L[j];
   return H[j] - L[j] - TvCuerpo(j);
  }

// Media de referencia a para la vela j: la de las velas anteriores a j.
double TvMediaVela(int a, int j)
  {
   int p = TvAjustePeriodo(a);
   double bas = 0;
   if(p == 0) bas = TvRangoVela(a, j);
   else
     {
      for(int q = j - p; q < j; q++) bas += TvRangoVela(a, q);
      bas /= p;
     }
   return TvAjusteFactor(a) * bas / (TvAjusteTipo(a) == 2 ? 2.0 : 1.0);
  }

double TvEstrella(int i, bool manana, bool doji)
  {
   if(i < 12) return 0;
   double pen = 0.3;
   int col = manana ? -1 : 1;
   bool segunda = doji ? TvCuerpo(i-1) <= TvMediaVela(3, i-1) : TvCuerpo(i-1) <= TvMediaVela(2, i-1);
   bool hueco = manana ? TvHuecoCuerpoAbajo(i-1, i-2) : TvHuecoCuerpoArriba(i-1, i-2);
   bool cierre = manana ? C[i] > C[i-2] + TvCuerpo(i-2) * pen : C[i] < C[i-2] - TvCuerpo(i-2) * pen;
   if(TvCuerpo(i-2) > TvMediaVela(0, i-2) && TvColor(i-2) == col && segunda && hueco &&
      TvCuerpo(i) > TvMediaVela(2, i) && TvColor(i) == -col && cierre)
      return manana ? 100 : -100;
   return 0;
  }

double TvMartillo(int i, bool martillo)
  {
   if(martillo)
     {
      if(i < 11) return 0;
      if(TvCuerpo(i) < TvMediaVela(2, i) && TvSombraInf(i) > TvMediaVela(4, i) &&
         TvSombraSup(i) < TvMediaVela(7, i) && MathMin(C[i], O[i]) <= L[i-1] + TvMediaVela(8, i-1))
         return 100;
      return 0;
     }
   if(i < 11) return 0;
   if(TvCuerpo(i) < TvMediaVela(2, i) && TvSombraSup(i) > TvMediaVela(4, i) &&
      TvSombraInf(i) < TvMediaVela(7, i) && TvHuecoCuerpoArriba(i, i-1))
      return -100;
   return 0;
  }

double TvSoldados(int i)
  {
   if(i < 12) return 0;
   if(TvColor(i-2) == 1 && TvSombraSup(i-2) < TvMediaVela(7, i-2) &&
      TvColor(i-1) == 1 && TvSombraSup(i-1) < TvMediaVela(7, i-1) &&
      TvColor(i) == 1 && TvSombraSup(i) < TvMediaVela(7, i) &&
      C[i] > C[i-1] && C[i-1] > C[i-2] &&
      O[i-1] > O[i-2] && O[i-1] <= C[i-2] + TvMediaVela(8, i-2) &&
      O[i] > O[i-1] && O[i] <= C[i-1] + TvMediaVela(8, i-1) &&
      TvCuerpo(i-1) > TvCuerpo(i-2) - TvMediaVela(9, i-2) &&
      TvCuerpo(i) > TvCuerpo(i-1) - TvMediaVela(9, i-1) &&
      TvCuerpo(i) > TvMediaVela(2, i))
      return 100;
   return 0;
  }

double TvCuervos(int i)
  {
   if(i < 13) return 0;
   if(TvColor(i-3) == 1 &&
      TvColor(i-2) == -1 && TvSombraInf(i-2) < TvMediaVela(7, i-2) &&
      TvColor(i-1) == -1 && TvSombraInf(i-1) < TvMediaVela(7, i-1) &&
      TvColor(i) == -1 && TvSombraInf(i) < TvMediaVela(7, i) &&
      O[i-1] < O[i-2] && O[i-1] > C[i-2] && O[i] < O[i-1] && O[i] > C[i-1] &&
      H[i-3] > C[i-2] && C[i-2] > C[i-1] && C[i-1] > C[i])
      return -100;
   return 0;
  }

double TvHarami(int i)
  {
   if(i < 11) return 0;
   if(!(TvCuerpo(i-1) > TvMediaVela(0, i-1) && TvCuerpo(i) <= TvMediaVela(2, i))) return 0;
   double a1 = MathMax(C[i], O[i]), b1 = MathMin(C[i], O[i]);
   double a0 = MathMax(C[i-1], O[i-1]), b0 = MathMin(C[i-1], O[i-1]);
   if(a1 < a0 && b1 > b0) return -TvColor(i-1) * 100;
   if(a1 <= a0 && b1 >= b0) return -TvColor(i-1) * 80;
   return 0;
  }

double TvPenetrante(int i, bool alcista)
  {
   if(i < 11) return 0;
   if(alcista)
     {
      if(TvColor(i-1) == -1 && TvCuerpo(i-1) > TvMediaVela(0, i-1) && TvColor(i) == 1 &&
         TvCuerpo(i) > TvMediaVela(0, i) && O[i] < L[i-1] && C[i] < O[i-1] &&
         C[i] > C[i-1] + TvCuerpo(i-1) * 0.5)
         return 100;
      return 0;
     }
   if(TvColor(i-1) == 1 && TvCuerpo(i-1) > TvMediaVela(0, i-1) && TvColor(i) == -1 &&
      O[i] > H[i-1] && C[i] > O[i-1] && C[i] < C[i-1] - TvCuerpo(i-1) * 0.5)
      return -100;
   return 0;
  }

double TvEnvolvente(int i)
  {
   if(i < 2) return 0;
   bool alza = TvColor(i) == 1 && TvColor(i-1) == -1 &&
               ((C[i] >= O[i-1] && O[i] < C[i-1]) || (C[i] > O[i-1] && O[i] <= C[i-1]));
   bool baja = TvColor(i) == -1 && TvColor(i-1) == 1 &&
               ((O[i] >= C[i-1] && C[i] < O[i-1]) || (O[i] > C[i-1] && C[i] <= O[i-1]));
   if(!alza && !baja) return 0;
   if(O[i] != C[i-1] && C[i] != O[i-1]) return TvColor(i) * 100;
   return TvColor(i) * 80;
  }

double TvCinturon(int i)
  {
   if(i < 10) return 0;
   if(TvCuerpo(i) > TvMediaVela(0, i) &&
      ((TvColor(i) == 1 && TvSombraInf(i) < TvMediaVela(7, i)) ||
       (TvColor(i) == -1 && TvSombraSup(i) < TvMediaVela(7, i))))
      return TvColor(i) * 100;
   return 0;
  }

bool TvMarubozuEn(int j)
  {
   return TvCuerpo(j) > TvMediaVela(0, j) && TvSombraSup(j) < TvMediaVela(7, j) && TvSombraInf(j) < TvMediaVela(7, j);
  }

double TvMarubozu(int i)
  {
   if(i < 10) return 0;
   return TvMarubozuEn(i) ? TvColor(i) * 100 : 0;
  }

double TvKicking(int i)
  {
   if(i < 11) return 0;
   if(TvColor(i-1) == -TvColor(i) && TvMarubozuEn(i-1) && TvMarubozuEn(i) &&
      ((TvColor(i-1) == -1 && L[i] > H[i-1]) || (TvColor(i-1) == 1 && H[i] < L[i-1])))
      return TvColor(i) * 100;
   return 0;
  }

double TvTresDentro(int i)
  {
   if(i < 12) return 0;
   if(TvCuerpo(i-2) > TvMediaVela(0, i-2) && TvCuerpo(i-1) <= TvMediaVela(2, i-1) &&
      MathMax(C[i-1], O[i-1]) < MathMax(C[i-2], O[i-2]) && MathMin(C[i-1], O[i-1]) > MathMin(C[i-2], O[i-2]) &&
      ((TvColor(i-2) == 1 && TvColor(i) == -1 && C[i] < O[i-2]) ||
       (TvColor(i-2) == -1 && TvColor(i) == 1 && C[i] > O[i-2])))
      return -TvColor(i-2) * 100;
   return 0;
  }

double TvTresFuera(int i)
  {
   if(i < 3) return 0;
   if((TvColor(i-1) == 1 && TvColor(i-2) == -1 && C[i-1] > O[i-2] && O[i-1] < C[i-2] && C[i] > C[i-1]) ||
      (TvColor(i-1) == -1 && TvColor(i-2) == 1 && O[i-1] > C[i-2] && C[i-1] < O[i-2] && C[i] < C[i-1]))
      return TvColor(i-1) * 100;
   return 0;
  }

// Valor del patrón de velas en la vela i: positivo alcista, negativo bajista.
double PATRON(string nombre, int i)
  {
   if(i < 0 || i >= N) return 0;
   if(nombre == "HAMMER") return TvMartillo(i, true);
   if(nombre == "SHOOTINGSTAR") return TvMartillo(i, false);
   if(nombre == "MORNINGSTAR") return TvEstrella(i, true, false);
   if(nombre == "EVENINGSTAR") return TvEstrella(i, false, false);
   if(nombre == "MORNINGDOJISTAR") return TvEstrella(i, true, true);
   if(nombre == "EVENINGDOJISTAR") return TvEstrella(i, false, true);
   if(nombre == "3WHITESOLDIERS") return TvSoldados(i);
   if(nombre == "3BLACKCROWS") return TvCuervos(i);
   if(nombre == "HARAMI") return TvHarami(i);
   if(nombre == "PIERCING") return TvPenetrante(i, true);
   if(nombre == "DARKCLOUDCOVER") return TvPenetrante(i, false);
   if(nombre == "ENGULFING") return TvEnvolvente(i);
   if(nombre == "BELTHOLD") return TvCinturon(i);
   if(nombre == "3INSIDE") return TvTresDentro(i);
   if(nombre == "3OUTSIDE") return TvTresFuera(i);
   if(nombre == "MARUBOZU") return TvMarubozu(i);
   if(nombre == "KICKING") return TvKicking(i);
   return 0;
  }



//--- Señal y filtros de la estrategia ---------------------------------

bool Senal(int i, int lado)
  {
   bool A = (lado > 0);
   int n = 40, m2 = MathMax(2, n / 2); double r = 0.618; if(i < n + 3) return false;
   double nv[2]; bool imp = false;
   for(int q = 0; q < 2; q++)
     {
      int j = i - q;
      double hi1 = MaxV(H, j - m2 - 1, n - m2), lo1 = MinV(L, j - m2 - 1, n - m2), hi2 = MaxV(H, j - 1, m2), lo2 = MinV(L, j - 1, m2);
      if(A) { if(q == 0) imp = lo1 < lo2 && hi2 > hi1; nv[q] = hi2 - r * (hi2 - lo1); }
      else  { if(q == 0) imp = hi1 > hi2 && lo2 < lo1; nv[q] = lo2 + r * (hi1 - lo2); }
     }
   return imp && (A ? (C[i] > nv[0] && C[i-1] <= nv[1]) : (nv[0] > C[i] && nv[1] <= C[i-1]));
  }

bool Filtros(int i)
  {
   if(!((i >= 0 && C[i-0] > O[i-0]) && (i >= 1 && C[i-1] > O[i-1]) && (i >= 2 && C[i-2] > O[i-2]))) return false;
   { int hs = (int)MathFloor((NYMIN[i] - 570) / 60.0); if(!(hs >= 0 && hs < 3)) return false; }
   if(!(NYDOW[i] == 0 || NYDOW[i] == 4)) return false;
   if(!(NYMES[i] == 1 || NYMES[i] == 2 || NYMES[i] == 12)) return false;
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
