// {{NOMBRE}}
// Estrategia de NinjaTrader 8 exportada por Trivela {{VERSION}} el {{FECHA}}.
// Solo cuentas de simulación: pruébala antes en el Strategy Analyzer.
//
// Reglas de la estrategia:
{{REGLAS}}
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
    public class {{CLASE}} : Strategy
    {
{{BIBLIOTECA}}

        // Señal y filtros de la estrategia.
        bool Senal(int i, int lado)
        {
{{SENAL}}
        }

        bool Filtros(int i)
        {
{{FILTROS}}
            return true;
        }

{{EXTRAS}}

        // Valores de la estrategia, fijados al exportarla.
        static readonly int TvModo = {{MODO}};
        static readonly double TvRiesgo = {{RIESGO}};
        static readonly double TvApal = {{APAL}};
        static readonly bool TvRth = {{RTH}};
        static readonly int TvLado = {{LADO}};
        static readonly double TvStop = {{STOP}};
        static readonly double TvTp = {{TP}};
        static readonly int TvSalida = {{SALIDA}};
        static readonly double TvBe = {{BE}};
        static readonly int TvBarras = {{BARRAS}};
        static readonly bool TvSesion = {{SESION}};
        static readonly int TvEntrada = {{ENTRADA}};
        static readonly double TvEntradaK = {{ENTRADA_K}};
        static readonly int TvEntradaVence = {{ENTRADA_VENCE}};
        static readonly int TvMinBase = {{MIN_BASE}};
        static readonly int TvMinTf = {{MINTF}};
        static readonly int TvAgrupar = {{AGRUPAR}};
        static readonly int TvHistoria = {{HISTORIA}};
        static readonly double TvFraccion = {{FRACCION}};
        const string TvSenalNombre = "{{ID}}";

        [NinjaScriptProperty]
        [Range(1, double.MaxValue)]
        [Display(Name = "Capital", Description = "Capital de la cuenta en su divisa", Order = 1, GroupName = "Trivela")]
        public double Capital { get; set; }

        // Estado de la operación.
        long tvUltimoCubo = long.MinValue;  // última vela agrupada evaluada (segundos UTC)
        double tvDistancia;                 // distancia del stop de la operación
        double tvMejor;                     // mejor precio desde la entrada
        double tvStopActual;                // stop en vigor
        long tvEntradaT = -1;               // comienzo UTC de la vela de entrada
        int tvOrdenVelas;                   // velas que lleva viva la orden pendiente
        double tvNivel;                     // precio de la orden pendiente
        int tvCantidad;                     // contratos de la orden pendiente
        bool tvAvisado;

        protected override void OnStateChange()
        {
            if (State == State.SetDefaults)
            {
                Name = "{{NOMBRE}}";
                Description = "Estrategia exportada por Trivela {{VERSION}}";
                Calculate = Calculate.OnBarClose;
                EntriesPerDirection = 1;
                EntryHandling = EntryHandling.AllEntries;
                IsExitOnSessionCloseStrategy = false;
                BarsRequiredToTrade = 2;
                Capital = 100000;
            }
        }

        // Segundos UTC del comienzo de la vela `idx` del gráfico (NinjaTrader
        // fecha cada vela con su cierre, en la zona horaria del usuario).
        long TvComienzoUtc(int idx)
        {
            DateTime fin = DateTime.SpecifyKind(Bars.GetTime(idx), DateTimeKind.Unspecified);
            DateTime utc = TimeZoneInfo.ConvertTimeToUtc(fin, NinjaTrader.Core.Globals.GeneralOptions.TimeZoneInfo);
            DateTime epoca = new DateTime(1970, 1, 1, 0, 0, 0, DateTimeKind.Utc);
            return (long)(utc - epoca).TotalSeconds - TvMinBase * 60L;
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
            int desde = Math.Max(0, ultima + 1 - TvHistoria * factor * (TvRth ? 3 : 1));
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
            TvCalcularNY();
            return N > 2;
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
            tvDistancia = dist;
            tvStopActual = Instrument.MasterInstrument.RoundToTickSize(precio - TvLado * dist);
            SetStopLoss(TvSenalNombre, CalculationMode.Price, tvStopActual, false);
            if (TvSalida == 0 && TvTp > 0)
                SetProfitTarget(TvSenalNombre, CalculationMode.Price,
                                Instrument.MasterInstrument.RoundToTickSize(precio + TvLado * TvTp * dist));
            tvNivel = Instrument.MasterInstrument.RoundToTickSize(precio);
            tvCantidad = cantidad;
            tvOrdenVelas = 0;
            TvEnviar();
        }

        // Envía (o mantiene una vela más) la orden de entrada.
        void TvEnviar()
        {
            bool compra = TvLado > 0;
            if (TvEntrada == 0)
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

        void TvSalir()
        {
            if (TvLado > 0) ExitLong(); else ExitShort();
        }

        // Una vela cerrada con la posición abierta: stop desde el precio de
        // entrada, stop dinámico, breakeven, señal contraria, máximo de velas y
        // cierre de sesión.
        void TvGestionar(int i, long ahora)
        {
            double pe = Position.AveragePrice;
            int e = -1;
            for (int j = 0; j < N; j++) if (TvT[j] >= tvEntradaT) { e = j; break; }
            if (e < 0) return;
            long diaEntrada = TvDiv(tvEntradaT + TvDesfaseNY(tvEntradaT), 86400);
            long diaAhora = TvDiv(ahora + TvDesfaseNY(ahora), 86400);
            if (i - e >= TvBarras || (TvSesion && diaAhora != diaEntrada) ||
                (TvSalida == 2 && Senal(i, -TvLado) && Filtros(i)))
            {
                TvSalir();
                return;
            }
            tvMejor = pe;
            for (int j = e; j <= i; j++) tvMejor = TvLado > 0 ? Math.Max(tvMejor, H[j]) : Math.Min(tvMejor, L[j]);
            double sl = pe - TvLado * tvDistancia;
            if (TvSalida == 1)
                sl = TvLado > 0 ? Math.Max(sl, tvMejor - tvDistancia) : Math.Min(sl, tvMejor + tvDistancia);
            if (TvBe > 0 && TvLado * (tvMejor - pe) >= TvBe * tvDistancia)
                sl = TvLado > 0 ? Math.Max(sl, pe) : Math.Min(sl, pe);
            sl = Instrument.MasterInstrument.RoundToTickSize(sl);
            if (sl != tvStopActual)
            {
                tvStopActual = sl;
                SetStopLoss(TvSenalNombre, CalculationMode.Price, sl, false);
            }
        }

        protected override void OnBarUpdate()
        {
            if (CurrentBar < 2) return;
            if (BarsPeriod.BarsPeriodType != BarsPeriodType.Minute || BarsPeriod.Value != TvMinBase)
            {
                if (!tvAvisado) Print("Trivela " + TvSenalNombre + ": usa velas de " + TvMinBase + " minutos.");
                tvAvisado = true;
                return;
            }
            long u = TvComienzoUtc(CurrentBar);
            long ahora = u + TvMinBase * 60L;
            // Con velas agrupadas, la vela de la estrategia cierra con la última
            // vela de su cubo, o cuando una vela de otro cubo lo demuestra.
            int ultima = CurrentBar;
            if (TvAgrupar > 0)
            {
                long cubo = TvCubo(u);
                if (ahora % TvAgrupar != 0)
                {
                    long previo = TvCubo(TvComienzoUtc(CurrentBar - 1));
                    if (previo == cubo || previo == tvUltimoCubo) return;
                    ultima = CurrentBar - 1;
                    cubo = previo;
                }
                if (cubo == tvUltimoCubo) return;
                tvUltimoCubo = cubo;
            }
            if (TvRth && !TvEnSesionRegular(u)) return;
            if (!TvCargar(ultima)) return;
            int i = N - 1;
            if (Position.MarketPosition != MarketPosition.Flat)
            {
                tvCantidad = 0;
                if (tvEntradaT < 0) tvEntradaT = TvCubo(u);
                TvGestionar(i, ahora);
                return;
            }
            tvEntradaT = -1;
            if (tvCantidad > 0 && TvEntrada != 0 && tvOrdenVelas + 1 < TvEntradaVence)
            {
                // La orden pendiente sigue viva hasta su vencimiento.
                tvOrdenVelas++;
                TvEnviar();
                return;
            }
            tvCantidad = 0;
            double[] a = Arr();
            ATR(14, a);
            if (!ok(a[i])) return;
            if (Senal(i, TvLado) && Filtros(i)) TvEntrar(i, a[i]);
        }
    }
}
