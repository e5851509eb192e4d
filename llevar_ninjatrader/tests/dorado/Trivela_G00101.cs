// Trivela · G00101 · EURUSD 1h · compras
// Estrategia de NinjaTrader 8 exportada por Trivela X.Y.Z el 13/06/2026.
// Solo cuentas de simulación (Sim101, Playback101 y las que empiezan por
// «Sim»): con cualquier otra cuenta no envía órdenes salvo que actives el
// parámetro PermitirCuentaReal. Pruébala antes en el Strategy Analyzer.
// Tamaño: calcula los contratos desde el parámetro Capital, no desde el saldo
// de la cuenta; ponlo igual al capital que dedicas a esta estrategia.
// Historia: carga en el gráfico al menos 1650 velas de 60 minutos; con menos,
// la estrategia lo avisa en la ventana de salida y no opera.
//
// Reglas de la estrategia:
// 
// Entrada: COMPRAR en la apertura siguiente cuando el RSI de 14 sube por encima de 30
//   y si el precio está por encima de su media de 50
//   y si el RSI de 14 está por encima de 50 (en velas de 4 h)
// Salida: stop a 2 ATR y objetivo a 6 ATR, o a las 24 velas
// Mercado del backtest: EURUSD · velas de 1h (S&P 500 → ES/MES · Nasdaq 100 → NQ/MNQ · oro → GC/MGC)
#region Using declarations
using System;
using System.ComponentModel;
using System.ComponentModel.DataAnnotations;
using NinjaTrader.Cbi;
using NinjaTrader.Data;
using NinjaTrader.NinjaScript;
#endregion

namespace NinjaTrader.NinjaScript.Strategies
{
    public class Trivela_G00101 : Strategy
    {
        // Biblioteca de Trivela: series, indicadores y reglas de las estrategias
        // exportadas, como miembros de la clase de la estrategia. Calcula cada
        // indicador con las fórmulas y el calentamiento del backtest, sobre velas
        // ya cerradas. Índice 0 = la vela más antigua. NV (falta de valor) es NaN:
        // toda comparación con él es falsa, como en el backtest.
        // Series de la temporalidad en uso y su número de velas.
        double[] O = new double[0], H = new double[0], L = new double[0], C = new double[0], V = new double[0];
        int N = 0;
        double NV = double.NaN;
        // Hora de Nueva York del comienzo de cada vela: día de la semana
        // (0 lunes .. 4 viernes), mes (1..12) y minuto del día.
        double[] NYDOW = new double[0], NYMES = new double[0], NYMIN = new double[0];

        // Estado interno (prefijo Tv): segundos UTC del comienzo de cada vela,
        // duración de una vela y la copia de las series base mientras un filtro
        // trabaja en velas de una temporalidad superior.
        double[] TvT = new double[0];
        int TvPaso = 3600;
        double[] TvBO, TvBH, TvBL, TvBC, TvBV, TvBT, TvBDOW, TvBMES, TvBMIN;
        int TvBN = 0, TvBPaso = 3600;
        bool TvEnSup = false;

        //--- Valores y arrays --------------------------------------------------

        bool ok(double x) { return !double.IsNaN(x) && !double.IsInfinity(x); }

        bool Mayor(double a, double b) { return ok(a) && ok(b) && a > b; }
        bool Menor(double a, double b) { return ok(a) && ok(b) && a < b; }

        // Un array nuevo de N entradas, todas sin valor.
        double[] Arr()
          {
           double[] x = new double[N];
           for(int j = 0; j < N; j++) x[j] = NV;
           return x;
          }

        // Deja sin valor todas las entradas de x (hecho con Arr(), de N entradas).
        void Dim(double[] x)
          {
           for(int j = 0; j < x.Length; j++) x[j] = NV;
          }

        int TvMayorI(int a, int b) { return a > b ? a : b; }

        bool TvCero(double x) { return x > -0.00000000000001 && x < 0.00000000000001; }

        // Primer índice con valor de la serie (N si no tiene ninguno).
        int TvInicio(double[] x)
          {
           for(int j = 0; j < N; j++) if(ok(x[j])) return j;
           return N;
          }

        void Restar(double[] a, double[] b, double[] sal)
          {
           Dim(sal);
           for(int j = 0; j < N; j++) sal[j] = a[j] - b[j];
          }

        void PorK(double[] a, double k, double[] sal)
          {
           Dim(sal);
           for(int j = 0; j < N; j++) sal[j] = a[j] * k;
          }

        //--- Reglas de cruce ---------------------------------------------------

        // a cruza por encima de b en la vela i.
        bool Cruza(double[] a, double[] b, int i)
          {
           if(i < 1 || i >= N) return false;
           return a[i] > b[i] && a[i-1] <= b[i-1];
          }

        bool CruzaNivel(double[] s, double nivel, int i, bool arriba)
          {
           if(i < 1 || i >= N) return false;
           if(arriba) return s[i] > nivel && s[i-1] <= nivel;
           return s[i] < nivel && s[i-1] >= nivel;
          }

        bool SubeSobre(double[] s, double nivel, int i)
          {
           if(i < 1 || i >= N) return false;
           return s[i-1] < nivel && s[i] >= nivel;
          }

        bool BajaBajo(double[] s, double nivel, int i)
          {
           if(i < 1 || i >= N) return false;
           return s[i-1] > nivel && s[i] <= nivel;
          }

        //--- Ventanas móviles --------------------------------------------------

        // Máximo (mayor) o mínimo de s[desde..hasta]; NV fuera de rango o con un hueco.
        double TvExtremo(double[] s, int desde, int hasta, bool mayor)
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

        double MaxV(double[] s, int ultima, int n) { return n < 1 ? NV : TvExtremo(s, ultima - n + 1, ultima, true); }
        double MinV(double[] s, int ultima, int n) { return n < 1 ? NV : TvExtremo(s, ultima - n + 1, ultima, false); }
        double MaxPrevio(double[] s, int i, int n) { return n < 1 ? NV : TvExtremo(s, i - n, i - 1, true); }
        double MinPrevio(double[] s, int i, int n) { return n < 1 ? NV : TvExtremo(s, i - n, i - 1, false); }

        // Mediana de las n velas que acaban en i; NV si falta alguna.
        double Mediana(double[] s, int i, int n)
          {
           if(n < 1 || i - n + 1 < 0 || i >= N) return NV;
           double[] w = new double[n];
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

        void SMA(double[] src, int n, double[] sal)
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

        void EMA(double[] src, int n, double[] sal)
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

        void WMA(double[] src, int n, double[] sal)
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
        void KAMA(double[] src, int n, double[] sal)
          {
           Dim(sal);
           int b = TvInicio(src);
           if(n < 2 || b + n >= N) return;
           double cmax = 2.0 / 31.0, cdif = 2.0 / 3.0 - cmax;
           double suma = 0;
           for(int j = b; j < b + n; j++) suma += Math.Abs(src[j] - src[j + 1]);
           int hoy = b + n, atras = b;
           double prev = src[hoy - 1], previo = src[atras];
           for(; hoy < N; hoy++)
             {
              double per = src[hoy] - src[atras];
              if(hoy > b + n)
                {
                 suma -= Math.Abs(previo - src[atras]);
                 suma += Math.Abs(src[hoy] - src[hoy - 1]);
                }
              previo = src[atras];
              atras++;
              double er = (suma <= per || TvCero(suma)) ? 1.0 : Math.Abs(per / suma);
              double sc = er * cdif + cmax;
              sc *= sc;
              prev = (src[hoy] - prev) * sc + prev;
              sal[hoy] = prev;
             }
          }

        //--- Osciladores sobre una serie ---------------------------------------

        void ROC(double[] src, int n, double[] sal)
          {
           Dim(sal);
           int b = TvInicio(src);
           if(n < 1) return;
           for(int j = b + n; j < N; j++)
              sal[j] = src[j - n] != 0.0 ? (src[j] / src[j - n] - 1.0) * 100.0 : 0.0;
          }

        // RSI de Wilder, de 0 a 100.
        void RSI(double[] src, int n, double[] sal)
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
        void PENDIENTE(double[] src, int n, double[] sal)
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
        void STOCHK(double[] h, double[] l, double[] c, int n, double[] sal)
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

        void BBANDS(double[] src, int n, double ancho, double[] u, double[] m, double[] d)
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
              double sd = varianza >= 0.00000000000001 ? Math.Sqrt(varianza) : 0.0;
              u[j] = m[j] + ancho * sd;
              d[j] = m[j] - ancho * sd;
             }
          }

        //--- Indicadores de las velas del gráfico ------------------------------

        double TvRango(int j) { return Math.Max(H[j], C[j-1]) - Math.Min(L[j], C[j-1]); }

        void ATR(int n, double[] sal)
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
        void TvDireccional(int n, double[] mas, double[] menos, double[] dx)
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
              if(!TvCero(p + m)) dx[j] = 100.0 * (Math.Abs(m - p) / (p + m));
             }
          }

        void DMI(int n, double[] mas, double[] menos)
          {
           double[] dx = Arr();
           TvDireccional(n, mas, menos, dx);
          }

        void ADX(int n, double[] sal)
          {
           double[] mas = Arr(), menos = Arr(), dx = Arr();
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

        void CCI(int n, double[] sal)
          {
           Dim(sal);
           if(n < 2) return;
           for(int j = n - 1; j < N; j++)
             {
              double media = 0;
              for(int q = j - n + 1; q <= j; q++) media += (H[q] + L[q] + C[q]) / 3.0;
              media /= n;
              double desv = 0;
              for(int q = j - n + 1; q <= j; q++) desv += Math.Abs((H[q] + L[q] + C[q]) / 3.0 - media);
              desv /= n;
              double dif = (H[j] + L[j] + C[j]) / 3.0 - media;
              sal[j] = (dif != 0.0 && desv != 0.0) ? dif / (0.015 * desv) : 0.0;
             }
          }

        void MFI(int n, double[] sal)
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

        void WILLR(int n, double[] sal)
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

        void AROON(int n, double[] abajo, double[] arriba)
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
        void SAR(double paso, double maximo, double[] sal)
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
        void ULTOSC(double[] sal)
          {
           Dim(sal);
           for(int j = 28; j < N; j++)
             {
              double a1 = 0, b1 = 0, a2 = 0, b2 = 0, a3 = 0, b3 = 0;
              for(int q = j - 27; q <= j; q++)
                {
                 double bajo = Math.Min(L[q], C[q-1]);
                 double bp = C[q] - bajo, tr = Math.Max(H[q], C[q-1]) - bajo;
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
        void ADOSC(double[] sal)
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

        void OBV(double[] sal)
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
        void SUPERTREND(int n, double mult, double[] dir)
          {
           double[] a = Arr(), fu = Arr(), fl = Arr();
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
        void TvMedio(int w, double[] sal)
          {
           Dim(sal);
           for(int j = w - 1; j < N; j++) sal[j] = (MaxV(H, j, w) + MinV(L, j, w)) / 2.0;
          }

        void ICHIMOKU(double[] te, double[] ki, double[] sa, double[] sb)
          {
           double[] m52 = Arr();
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
        void TvFecha(long z, ref long a, ref long m)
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
           TvFecha(TvDiv(u, 86400), ref a, ref m);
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
           NYDOW = Arr();
           NYMES = Arr();
           NYMIN = Arr();
           for(int j = 0; j < N; j++)
             {
              long u = (long)TvT[j];
              long local = u + TvDesfaseNY(u);
              long dia = TvDiv(local, 86400);
              long a = 0, m = 0;
              TvFecha(dia, ref a, ref m);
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
        void DIARIO(double[] dh, double[] dl, double[] dc)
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
        void VWAP(double[] sal)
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

        // Cambia las series a velas de `segundos` (alineadas a la medianoche UTC,
        // sin velas vacías) y devuelve el índice de la última ya cerrada al cierre
        // de la vela base ib, o -1 si no hay ninguna.
        int PrepararSup(int segundos, int ib)
          {
           if(TvEnSup) RestaurarBase();
           TvBO = O; TvBH = H; TvBL = L; TvBC = C; TvBV = V; TvBT = TvT; TvBDOW = NYDOW; TvBMES = NYMES; TvBMIN = NYMIN;
           TvBN = N;
           TvBPaso = TvPaso;
           TvEnSup = true;
           int n = 0;
           long cubo = 0;
           for(int j = 0; j < TvBN; j++)
             {
              long c = TvDiv((long)TvBT[j], segundos) * segundos;
              if(j == 0 || c != cubo) { n++; cubo = c; }
             }
           N = n;
           O = Arr(); H = Arr(); L = Arr(); C = Arr(); V = Arr(); TvT = Arr();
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

        void RestaurarBase()
          {
           if(!TvEnSup) return;
           N = TvBN;
           O = TvBO; H = TvBH; L = TvBL; C = TvBC; V = TvBV; TvT = TvBT; NYDOW = TvBDOW; NYMES = TvBMES; NYMIN = TvBMIN;
           TvPaso = TvBPaso;
           TvEnSup = false;
          }

        //--- Patrones de velas -------------------------------------------------

        double TvCuerpo(int j) { return Math.Abs(C[j] - O[j]); }
        double TvSombraSup(int j) { return H[j] - Math.Max(C[j], O[j]); }
        double TvSombraInf(int j) { return Math.Min(C[j], O[j]) - L[j]; }
        int    TvColor(int j) { return C[j] >= O[j] ? 1 : -1; }
        bool   TvHuecoCuerpoArriba(int a, int b) { return Math.Min(O[a], C[a]) > Math.Max(O[b], C[b]); }
        bool   TvHuecoCuerpoAbajo(int a, int b) { return Math.Max(O[a], C[a]) < Math.Min(O[b], C[b]); }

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
                 TvSombraSup(i) < TvMediaVela(7, i) && Math.Min(C[i], O[i]) <= L[i-1] + TvMediaVela(8, i-1))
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
           double a1 = Math.Max(C[i], O[i]), b1 = Math.Min(C[i], O[i]);
           double a0 = Math.Max(C[i-1], O[i-1]), b0 = Math.Min(C[i-1], O[i-1]);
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
              Math.Max(C[i-1], O[i-1]) < Math.Max(C[i-2], O[i-2]) && Math.Min(C[i-1], O[i-1]) > Math.Min(C[i-2], O[i-2]) &&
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


        // Señal y filtros de la estrategia.
        bool Senal(int i, int lado)
        {
   bool A = (lado > 0);
   double[] r = Arr(); RSI(C, 14, r);
   return A ? SubeSobre(r, 30.0, i) : BajaBajo(r, 100 - 30.0, i);
        }

        bool Filtros(int i)
        {
   { double[] e = Arr(); EMA(C, 50, e); if(!(Mayor(C[i], e[i]))) return false; }
   if(!FiltroSup1(i)) return false;
            return true;
        }

public bool FiltroSup1(int ib)                   // rsi_zona en velas de 4h (solo velas superiores ya cerradas)
  {
   int i = PrepararSup(14400, ib); bool r = false;
   if(i >= 0) { double[] x = Arr(); RSI(C, 14, x); r = (Mayor(x[i], 50.0)); }
   RestaurarBase(); return r;
  }

        // Valores de la estrategia, fijados al exportarla.
        static readonly int TvModo = 1;
        static readonly double TvRiesgo = 1.0;
        static readonly double TvApal = 30.0;
        static readonly bool TvRth = false;
        static readonly int TvLado = 1;
        static readonly double TvStop = 2.0;
        static readonly double TvTp = 3.0;
        static readonly int TvSalida = 0;
        static readonly double TvBe = 0.0;
        static readonly int TvBarras = 24;
        static readonly bool TvSesion = false;
        static readonly int TvEntrada = 0;
        static readonly double TvEntradaK = 0.0;
        static readonly int TvEntradaVence = 1;
        static readonly int TvMinBase = 60;
        static readonly int TvMinTf = 60;
        static readonly int TvAgrupar = 0;
        static readonly int TvHistoria = 1650;
        static readonly double TvFraccion = 1.0;
        const string TvSenalNombre = "G00101";

        [NinjaScriptProperty]
        [Range(1, double.MaxValue)]
        [Display(Name = "Capital", Description = "Capital de la cuenta en su divisa", Order = 1, GroupName = "Trivela")]
        public double Capital { get; set; }

        [NinjaScriptProperty]
        [Display(Name = "PermitirCuentaReal", Description = "Opera también en una cuenta que no es de simulación", Order = 2, GroupName = "Trivela")]
        public bool PermitirCuentaReal { get; set; }

        // Estado de la operación.
        long tvUltimoCubo = long.MinValue;  // última vela agrupada evaluada (segundos UTC)
        double tvDistancia;                 // distancia del stop de la operación
        double tvMejor;                     // mejor precio desde la entrada
        double tvStopActual;                // stop en vigor
        int tvEntradaVela = -1;             // vela del gráfico en que se llenó la entrada
        int tvOrdenVelas;                   // velas que lleva viva la orden pendiente
        double tvNivel;                     // precio de la orden pendiente
        int tvCantidad;                     // contratos de la orden pendiente
        int tvSalidaVela = -1;              // vela del gráfico de la última salida que bloquea su vela
        bool tvObjetivoPuesto;              // el objetivo de la operación ya está en su nivel
        bool tvSalidaAlCierre;              // la salida en curso es la del cierre de una vela
        bool tvEntroAhora, tvSalioAhora;    // ejecuciones desde la última vela cerrada
        bool tvAvisado, tvAvisoHistoria, tvAvisoCuenta;
        long[] tvInicios = new long[0];     // comienzo UTC de cada vela del gráfico ya vista

        protected override void OnStateChange()
        {
            if (State == State.SetDefaults)
            {
                Name = "Trivela · G00101 · EURUSD 1h · compras";
                Description = "Estrategia exportada por Trivela X.Y.Z";
                Calculate = Calculate.OnBarClose;
                EntriesPerDirection = 1;
                EntryHandling = EntryHandling.AllEntries;
                IsExitOnSessionCloseStrategy = false;
                BarsRequiredToTrade = 2;
                Capital = 100000;
                PermitirCuentaReal = false;
            }
        }

        // Segundos UTC de una hora de NinjaTrader (en la zona horaria del usuario).
        long TvUtc(DateTime hora)
        {
            DateTime local = DateTime.SpecifyKind(hora, DateTimeKind.Unspecified);
            DateTime utc = TimeZoneInfo.ConvertTimeToUtc(local, NinjaTrader.Core.Globals.GeneralOptions.TimeZoneInfo);
            DateTime epoca = new DateTime(1970, 1, 1, 0, 0, 0, DateTimeKind.Utc);
            return (long)(utc - epoca).TotalSeconds;
        }

        // Segundos UTC del comienzo de la vela `idx` del gráfico. NinjaTrader
        // fecha cada vela con su cierre; una vela más corta que las demás (la
        // última de la sesión de una acción, de 15:30 a 16:00) empieza donde
        // acabó la anterior.
        // Se calcula una vez por vela: la vela cerrada ya no cambia.
        long TvComienzoUtc(int idx)
        {
            if (idx >= tvInicios.Length)
            {
                int antes = tvInicios.Length;
                Array.Resize(ref tvInicios, Math.Max(idx + 1, 2 * antes));
                for (int j = antes; j < tvInicios.Length; j++) tvInicios[j] = long.MinValue;
            }
            if (tvInicios[idx] == long.MinValue)
            {
                long inicio = TvUtc(Bars.GetTime(idx)) - TvMinBase * 60L;
                tvInicios[idx] = idx > 0 ? Math.Max(inicio, TvUtc(Bars.GetTime(idx - 1))) : inicio;
            }
            return tvInicios[idx];
        }

        // Solo cuentas de simulación, salvo permiso expreso.
        bool TvCuentaPermitida()
        {
            if (PermitirCuentaReal || Account == null) return true;
            string n = Account.Name ?? "";
            return n.StartsWith("Sim") || n.StartsWith("Playback") || n == "Backtest";
        }

        // Fin del día de Nueva York de la vela de entrada (que empieza en
        // `entrada`) al cerrar la vela que acaba en `ahora`: otro día o, en
        // horario regular, las 16:00.
        bool TvFinDeSesion(long entrada, long ahora)
        {
            long local = ahora + TvDesfaseNY(ahora);
            long dia = TvDiv(local, 86400);
            long diaEntrada = TvDiv(entrada + TvDesfaseNY(entrada), 86400);
            return dia != diaEntrada || (TvRth && local - dia * 86400 >= 960 * 60);
        }

        bool TvEnSesionRegular(long u)
        {
            long local = u + TvDesfaseNY(u);
            long dia = TvDiv(local, 86400);
            long minuto = (local - dia * 86400) / 60;
            return TvDiaSemana(dia) < 5 && minuto >= 570 && minuto < 960;
        }

        long TvCubo(long u)
        {
            return TvAgrupar > 0 ? TvDiv(u, TvAgrupar) * TvAgrupar : u;
        }

        // Las velas cerradas en O, H, L, C, V y TvT: las del gráfico o, con
        // TvAgrupar, las de 60 minutos agrupadas hasta `ultima` (índice del gráfico).
        bool TvCargar(int ultima)
        {
            int factor = TvAgrupar > 0 ? TvAgrupar / 3600 : 1;
            int desde = Math.Max(0, ultima + 1 - TvHistoria * factor * (TvRth ? 4 : 1));
            N = ultima - desde + 1;
            O = Arr(); H = Arr(); L = Arr(); C = Arr(); V = Arr(); TvT = Arr();
            int k = -1;
            for (int j = desde; j <= ultima; j++)
            {
                long u = TvComienzoUtc(j);
                if (TvRth && !TvEnSesionRegular(u)) continue;
                long t = TvCubo(u);
                if (k < 0 || (long)TvT[k] != t)
                {
                    k++;
                    TvT[k] = t;
                    O[k] = Bars.GetOpen(j); H[k] = Bars.GetHigh(j); L[k] = Bars.GetLow(j); C[k] = Bars.GetClose(j);
                    V[k] = Bars.GetVolume(j);
                }
                else
                {
                    H[k] = Math.Max(H[k], Bars.GetHigh(j));
                    L[k] = Math.Min(L[k], Bars.GetLow(j));
                    C[k] = Bars.GetClose(j);
                    V[k] += Bars.GetVolume(j);
                }
            }
            N = k + 1;
            Array.Resize(ref O, N); Array.Resize(ref H, N); Array.Resize(ref L, N); Array.Resize(ref C, N);
            Array.Resize(ref V, N); Array.Resize(ref TvT, N);
            TvPaso = TvAgrupar > 0 ? TvAgrupar : TvMinTf * 60;
            if (N < TvHistoria)
            {
                // Con menos historia los indicadores arrancan de otro modo que
                // en el backtest: no opera hasta tenerla.
                if (State == State.Realtime && !tvAvisoHistoria)
                {
                    Print("Trivela " + TvSenalNombre + ": solo hay " + N + " velas de la estrategia y hacen falta " +
                          TvHistoria + "; no opera hasta tenerlas. Carga al menos 1650 velas de " +
                          TvMinBase + " minutos.");
                    tvAvisoHistoria = true;
                }
                return false;
            }
            TvCalcularNY();
            return true;
        }

        // Contratos para una entrada a `precio` con el stop a `distancia`: por
        // riesgo (modo 0) o por capital (modo 1), sin pasar del apalancamiento.
        int TvContratos(double precio, double distancia)
        {
            double valorPunto = Instrument.MasterInstrument.PointValue;
            double capital = Capital * TvFraccion;
            if (valorPunto <= 0 || precio <= 0 || distancia <= 0) return 0;
            double nominal = precio * valorPunto;
            double n = TvModo == 0 ? capital * TvRiesgo / 100.0 / (distancia * valorPunto) : capital / nominal;
            n = Math.Min(n, capital * TvApal / nominal);
            return (int)Math.Floor(n);
        }

        // Precio del mercado para comprar (lado > 0) o vender ahora.
        double TvMercado(int lado)
        {
            return lado > 0 ? GetCurrentAsk() : GetCurrentBid();
        }

        void TvEntrar(int i, double atr)
        {
            double dist = TvStop * atr;
            if (!(dist > 0)) return;
            bool compra = TvLado > 0;
            double precio = C[i];
            if (TvEntrada != 0)
            {
                double s = compra ? 1.0 : -1.0;
                precio = TvEntrada == 1 ? C[i] + s * TvEntradaK * atr : C[i] - s * TvEntradaK * atr;
            }
            int cantidad = TvContratos(precio, dist);
            if (cantidad < 1)
            {
                Print("Trivela " + TvSenalNombre + ": el capital no llega a un contrato.");
                return;
            }
            // Stop y objetivo medidos desde el precio de ejecución, como en el
            // backtest. NinjaTrader los envía con la ejecución de la entrada y
            // guarda el último nivel dado para la operación siguiente.
            tvDistancia = dist;
            tvStopActual = double.NaN;
            tvNivel = Instrument.MasterInstrument.RoundToTickSize(precio);
            SetStopLoss(TvSenalNombre, CalculationMode.Ticks, dist / TickSize, false);
            tvObjetivoPuesto = TvEntrada == 0;
            if (TvSalida == 0 && TvTp > 0)
            {
                // Tras una orden stop o límite el objetivo no cuenta en la vela
                // del llenado: sale donde el mercado no llega en una vela (diez
                // veces el precio en una compra, la centésima parte en una
                // venta) y TvGestionar lo pone en su nivel al cerrarla.
                if (tvObjetivoPuesto) SetProfitTarget(TvSenalNombre, CalculationMode.Ticks, TvTp * dist / TickSize);
                else SetProfitTarget(TvSenalNombre, CalculationMode.Price, TvLado > 0 ? 10 * tvNivel
                                     : Math.Max(TickSize, Instrument.MasterInstrument.RoundToTickSize(tvNivel / 100)));
            }
            tvCantidad = cantidad;
            tvOrdenVelas = 0;
            TvEnviar();
        }

        // Envía (o mantiene una vela más) la orden de entrada. Un stop que el
        // mercado ya pasó se llena a la apertura, como en el backtest: entra
        // al mercado en lugar de enviar una orden al otro lado del precio.
        void TvEnviar()
        {
            bool compra = TvLado > 0;
            bool pasado = TvEntrada == 1 && (compra ? TvMercado(1) >= tvNivel : TvMercado(-1) <= tvNivel);
            if (TvEntrada == 0 || pasado)
            {
                if (compra) EnterLong(tvCantidad, TvSenalNombre); else EnterShort(tvCantidad, TvSenalNombre);
            }
            else if (TvEntrada == 1)
            {
                if (compra) EnterLongStopMarket(tvCantidad, tvNivel, TvSenalNombre);
                else EnterShortStopMarket(tvCantidad, tvNivel, TvSenalNombre);
            }
            else
            {
                if (compra) EnterLongLimit(tvCantidad, tvNivel, TvSenalNombre);
                else EnterShortLimit(tvCantidad, tvNivel, TvSenalNombre);
            }
        }

        // Sale al mercado. `alCierre`: la salida es la del cierre de esta vela
        // (máximo de velas o fin de sesión), que no bloquea la vela siguiente.
        void TvSalir(bool alCierre)
        {
            tvSalidaAlCierre = alCierre;
            if (TvLado > 0) ExitLong(); else ExitShort();
        }

        // Cada ejecución: una entrada fija la vela de entrada; una salida
        // durante una vela deja esa vela sin señal de entrada, como en el
        // backtest, salvo la salida al cierre de la vela anterior. Lo que se
        // ejecuta entre el cierre de una vela y el de la siguiente ocurre
        // durante esta: la vela se toma en OnBarUpdate por su índice, no por
        // la hora de la ejecución, que NinjaTrader fecha al comienzo o al
        // final de la vela según cómo corra.
        protected override void OnExecutionUpdate(Execution execution, string executionId, double price, int quantity,
                                                  MarketPosition marketPosition, string orderId, DateTime time)
        {
            if ((marketPosition == MarketPosition.Long) == (TvLado > 0))
            {
                tvCantidad = 0;
                tvEntroAhora = true;
            }
            else
            {
                if (!tvSalidaAlCierre) tvSalioAhora = true;
                tvSalidaAlCierre = false;
            }
        }

        // Índice de la vela de la estrategia que contiene la vela `idx` del
        // gráfico (-1 si no está entre las cargadas).
        int TvVelaDe(int idx)
        {
            long t = TvCubo(TvComienzoUtc(idx));
            for (int j = N - 1; j >= 0 && TvT[j] >= t; j--)
                if ((long)TvT[j] == t) return j;
            return -1;
        }

        // Con velas agrupadas, si la vela `idx` del gráfico, la última de su
        // sesión, cierra también su vela de la estrategia: una, dos o tres
        // semanas antes (la primera que haya), la vela que acabó a la misma
        // hora de Nueva York fue seguida por una de otro cubo (el fin de semana
        // de una divisa, o una acción cuyo día acaba con su sesión). Sin esa
        // referencia el cubo se da por cerrado con la primera vela del siguiente.
        bool TvCierraConLaSesion(int idx)
        {
            long ahora = TvUtc(Bars.GetTime(idx));
            long local = ahora + TvDesfaseNY(ahora);
            for (int semanas = 1; semanas <= 3; semanas++)
            {
                long antes = local - semanas * 7 * 86400L + 5 * 3600;
                if (TvDesfaseNY(antes) != -5 * 3600) antes -= 3600;
                int a = 0, b = idx - 1;
                while (a <= b)
                {
                    int m = (a + b) / 2;
                    long t = TvUtc(Bars.GetTime(m));
                    if (t < antes) a = m + 1;
                    else if (t > antes) b = m - 1;
                    else return TvCubo(TvComienzoUtc(m + 1)) != TvCubo(TvComienzoUtc(m));
                }
            }
            return false;
        }

        // Una vela cerrada con la posición abierta: stop desde el precio de
        // entrada, stop dinámico, breakeven, señal contraria, máximo de velas y
        // cierre de sesión.
        void TvGestionar(int i, long ahora)
        {
            double pe = Position.AveragePrice;
            int e = tvEntradaVela >= 0 ? TvVelaDe(tvEntradaVela) : i;
            if (e >= 0 && (i - e >= TvBarras || (TvSesion && TvFinDeSesion((long)TvT[e], ahora))))
            {
                TvSalir(true);
                return;
            }
            // Al cerrar la vela del llenado de una orden stop o límite el
            // objetivo pasa a su nivel, medido desde el precio de ejecución:
            // cuenta desde la vela siguiente, como en el backtest.
            if (!tvObjetivoPuesto && TvSalida == 0 && TvTp > 0)
                SetProfitTarget(TvSenalNombre, CalculationMode.Ticks, TvTp * tvDistancia / TickSize);
            tvObjetivoPuesto = true;
            if (e < 0) return;
            // En la vela en que se llenó una orden stop o límite solo cuenta el
            // stop, como en el backtest: ni objetivo, ni señal contraria, ni
            // mejor precio, ni stop dinámico, ni breakeven.
            bool pendiente = TvEntrada != 0;
            if (pendiente && i == e) return;
            if (TvSalida == 2 && Senal(i, -TvLado) && Filtros(i))
            {
                TvSalir(false);
                return;
            }
            tvMejor = pe;
            for (int j = pendiente ? e + 1 : e; j <= i; j++) tvMejor = TvLado > 0 ? Math.Max(tvMejor, H[j]) : Math.Min(tvMejor, L[j]);
            double sl = pe - TvLado * tvDistancia;
            if (TvSalida == 1)
                sl = TvLado > 0 ? Math.Max(sl, tvMejor - tvDistancia) : Math.Min(sl, tvMejor + tvDistancia);
            if (TvBe > 0 && TvLado * (tvMejor - pe) >= TvBe * tvDistancia)
                sl = TvLado > 0 ? Math.Max(sl, pe) : Math.Min(sl, pe);
            sl = Instrument.MasterInstrument.RoundToTickSize(sl);
            // Un stop que el mercado ya pasó sale a la apertura, como en el backtest.
            if (TvLado > 0 ? TvMercado(-1) <= sl : TvMercado(1) >= sl)
            {
                TvSalir(false);
                return;
            }
            if (sl != tvStopActual)
            {
                tvStopActual = sl;
                SetStopLoss(TvSenalNombre, CalculationMode.Price, sl, false);
            }
        }

        protected override void OnBarUpdate()
        {
            // Las ejecuciones desde la vela anterior ocurrieron durante esta.
            if (tvEntroAhora) tvEntradaVela = CurrentBar;
            if (tvSalioAhora) tvSalidaVela = CurrentBar;
            tvEntroAhora = tvSalioAhora = false;
            if (CurrentBar < 2) return;
            if (BarsPeriod.BarsPeriodType != BarsPeriodType.Minute || BarsPeriod.Value != TvMinBase)
            {
                if (!tvAvisado) Print("Trivela " + TvSenalNombre + ": usa velas de " + TvMinBase + " minutos.");
                tvAvisado = true;
                return;
            }
            if (State == State.Realtime && !TvCuentaPermitida())
            {
                if (!tvAvisoCuenta)
                    Print("Trivela " + TvSenalNombre + ": la cuenta " + Account.Name + " no es de simulación; " +
                          "no opera salvo que actives PermitirCuentaReal.");
                tvAvisoCuenta = true;
                return;
            }
            long u = TvComienzoUtc(CurrentBar);
            long ahora = TvUtc(Bars.GetTime(CurrentBar));
            // Con velas agrupadas, la vela de la estrategia cierra con la última
            // vela de su cubo: la que acaba en su límite o la que acaba la
            // sesión cuando la siguiente es de otro cubo; si no, cuando una
            // vela de otro cubo lo demuestra. Mientras tanto la orden pendiente
            // sigue viva vela a vela.
            int ultima = CurrentBar;
            if (TvAgrupar > 0)
            {
                long cubo = TvCubo(u);
                bool cerrada = true;
                if (ahora % TvAgrupar != 0 && !(Bars.IsLastBarOfSession && TvCierraConLaSesion(CurrentBar)))
                {
                    long previo = TvCubo(TvComienzoUtc(CurrentBar - 1));
                    cerrada = previo != cubo && previo != tvUltimoCubo;
                    ultima = CurrentBar - 1;
                    cubo = previo;
                }
                if (cerrada && cubo == tvUltimoCubo) cerrada = false;
                if (!cerrada)
                {
                    if (Position.MarketPosition == MarketPosition.Flat && tvCantidad > 0 && TvEntrada != 0) TvEnviar();
                    return;
                }
                tvUltimoCubo = cubo;
            }
            if (TvRth && !TvEnSesionRegular(u)) return;
            if (!TvCargar(ultima)) return;
            int i = N - 1;
            if (Position.MarketPosition != MarketPosition.Flat)
            {
                tvCantidad = 0;
                TvGestionar(i, ahora);
                return;
            }
            tvEntradaVela = -1;
            tvSalidaAlCierre = false;
            if (tvCantidad > 0 && TvEntrada != 0)
            {
                // La orden pendiente sigue viva hasta su vencimiento; la vela en
                // que vence no busca otra señal, como en el backtest.
                tvOrdenVelas++;
                if (tvOrdenVelas < TvEntradaVence)
                {
                    TvEnviar();
                    return;
                }
                tvCantidad = 0;
                return;
            }
            tvCantidad = 0;
            // Una salida durante esta vela: la siguiente señal es la de la próxima.
            if (tvSalidaVela >= 0 && TvCubo(TvComienzoUtc(tvSalidaVela)) >= (long)TvT[i]) return;
            double[] a = Arr();
            ATR(14, a);
            if (!ok(a[i])) return;
            if (Senal(i, TvLado) && Filtros(i)) TvEntrar(i, a[i]);
        }
    }
}
