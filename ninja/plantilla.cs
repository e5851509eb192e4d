// {{NOMBRE}}
// Estrategia de NinjaTrader 8 exportada por Trivela {{VERSION}} el {{FECHA}}.
// Solo cuentas de simulación (Sim101, Playback101 y las que empiezan por
// «Sim»): con cualquier otra cuenta no envía órdenes salvo que actives el
// parámetro PermitirCuentaReal. Pruébala antes en el Strategy Analyzer.
// Tamaño: calcula los contratos desde el parámetro Capital, no desde el saldo
// de la cuenta; ponlo igual al capital que dedicas a esta estrategia.
// Historia: carga en el gráfico al menos {{VELAS_GRAFICO}} velas de {{MIN_BASE}} minutos; con menos,
// la estrategia lo avisa en la ventana de salida y no opera.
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
                Name = "{{NOMBRE}}";
                Description = "Estrategia exportada por Trivela {{VERSION}}";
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
                          TvHistoria + "; no opera hasta tenerlas. Carga al menos {{VELAS_GRAFICO}} velas de " +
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
