// A stand-in for the NinjaTrader 8 API on a machine without NinjaTrader: the
// namespaces, the Strategy base class with the members the template uses, and
// the base class's own indicator methods whose names the library also uses, so
// that a call the compiler could not tell apart fails here. Compiled alone it
// only checks that exported strategies compile; with Banco.cs it runs one over
// a series of chart bars and fills its orders the way the backtest engine does.
using System;

namespace System.ComponentModel.DataAnnotations
{
    public class RangeAttribute : Attribute
    {
        public RangeAttribute(double minimo, double maximo) { }
        public RangeAttribute(int minimo, int maximo) { }
    }

    public class DisplayAttribute : Attribute
    {
        public string Name { get; set; }
        public string Description { get; set; }
        public int Order { get; set; }
        public string GroupName { get; set; }
    }
}

namespace NinjaTrader.Core
{
    public class OpcionesGenerales
    {
        public TimeZoneInfo TimeZoneInfo { get { return TimeZoneInfo.Utc; } }
    }

    public static class Globals
    {
        public static OpcionesGenerales GeneralOptions { get { return new OpcionesGenerales(); } }
    }
}

namespace NinjaTrader.Cbi
{
    public enum MarketPosition { Flat, Long, Short }

    public class Position
    {
        public MarketPosition MarketPosition { get; set; }
        public double AveragePrice { get; set; }
        public int Quantity { get; set; }
    }

    public class MasterInstrument
    {
        public double PointValue { get; set; }
        public double TickSize { get; set; }
        public double RoundToTickSize(double precio) { return precio; }
    }

    public class Instrument
    {
        public MasterInstrument MasterInstrument { get; set; }
    }

    public class Order { }

    public class Execution { }

    public class Account
    {
        public string Name { get; set; }
    }
}

namespace NinjaTrader.Data
{
    public enum BarsPeriodType { Tick, Volume, Range, Second, Minute, Day, Week, Month, Year }

    public class BarsPeriod
    {
        public BarsPeriodType BarsPeriodType { get; set; }
        public int Value { get; set; }
    }

    // The chart's bars: times are the bar ends, as NinjaTrader dates them.
    public class Bars
    {
        public DateTime[] Fin = new DateTime[0];
        public double[] Apertura = new double[0], Maximo = new double[0], Minimo = new double[0], Cierre = new double[0];
        public long[] Volumen = new long[0];

        public int Count { get { return Fin.Length; } }
        // Whether the bar being processed is the last of its session: the
        // next bar starts after it ends (set by the runner, which knows the
        // chart ahead as NinjaTrader knows the session hours).
        public bool IsLastBarOfSession { get; set; }
        public DateTime GetTime(int indice) { return Fin[indice]; }
        public double GetOpen(int indice) { return Apertura[indice]; }
        public double GetHigh(int indice) { return Maximo[indice]; }
        public double GetLow(int indice) { return Minimo[indice]; }
        public double GetClose(int indice) { return Cierre[indice]; }
        public long GetVolume(int indice) { return Volumen[indice]; }
    }
}

namespace NinjaTrader.NinjaScript
{
    public interface ISeries<T>
    {
        T this[int barsAgo] { get; }
    }

    public enum State { SetDefaults, Configure, Active, DataLoaded, Historical, Transition, Realtime, Terminated }
    public enum Calculate { OnBarClose, OnEachTick, OnPriceChange }
    public enum EntryHandling { AllEntries, UniqueEntries }
    public enum CalculationMode { Currency, Percent, Pips, Price, Ticks }

    public class NinjaScriptPropertyAttribute : Attribute { }

    public class Indicador : ISeries<double>
    {
        public double this[int barsAgo] { get { return 0; } }
    }
}

namespace NinjaTrader.NinjaScript.Strategies
{
    using System.Collections.Generic;
    using System.Globalization;
    using NinjaTrader.Cbi;
    using NinjaTrader.Data;

    public class Strategy
    {
        public State State { get; set; }
        public string Name { get; set; }
        public string Description { get; set; }
        public Calculate Calculate { get; set; }
        public int EntriesPerDirection { get; set; }
        public EntryHandling EntryHandling { get; set; }
        public bool IsExitOnSessionCloseStrategy { get; set; }
        public int BarsRequiredToTrade { get; set; }
        public int CurrentBar { get; set; }
        public Bars Bars { get; set; }
        public BarsPeriod BarsPeriod { get; set; }
        public Instrument Instrument { get; set; }
        public Position Position { get; set; }
        public Account Account { get; set; }
        public ISeries<double> Open { get; set; }
        public ISeries<double> High { get; set; }
        public ISeries<double> Low { get; set; }
        public ISeries<double> Close { get; set; }
        public ISeries<double> Volume { get; set; }
        public ISeries<DateTime> Time { get; set; }
        public double TickSize { get; set; }

        protected virtual void OnStateChange() { }
        protected virtual void OnBarUpdate() { }
        protected virtual void OnExecutionUpdate(Execution execution, string executionId, double price, int quantity,
                                                 MarketPosition marketPosition, string orderId, DateTime time) { }

        // ---- The simulated account -------------------------------------
        // Every bar: first the orders alive during it are filled from its
        // open, high and low with the engine's rules, then OnBarUpdate runs at
        // its close. The orders run in real time: the price of the market
        // when OnBarUpdate runs is the next bar's open, and a stop order sent
        // beyond it is rejected, which stops the strategy.

        class OrdenEntrada
        {
            public int Tipo;        // 0 market, 1 stop, 2 limit
            public int Lado;
            public int Cantidad;
            public double Precio;
            public int Enviada;     // chart bar at whose close it was first sent
            public bool Renovada;
        }

        OrdenEntrada tvsEntrada;
        bool tvsSalir;
        CalculationMode tvsModoStop, tvsModoObjetivo;
        double tvsValorStop, tvsValorObjetivo;
        bool tvsHayStop, tvsHayObjetivo;
        double tvsStop, tvsObjetivo;
        int tvsLado, tvsVelaEntrada, tvsSenal;
        public readonly List<string> Registro = new List<string>();
        public string Error;

        public void Print(object valor) { Registro.Add("print," + valor); }

        // Bars from this one on run in real time; the ones before, as history.
        public int TiempoRealDesde;

        double Mercado(int lado)
        {
            bool vivo = State == State.Realtime && CurrentBar + 1 < Bars.Count;
            return vivo ? Bars.GetOpen(CurrentBar + 1) : Bars.GetClose(CurrentBar);
        }

        public double GetCurrentAsk() { return Mercado(1); }
        public double GetCurrentBid() { return Mercado(-1); }

        void Rechazar(string que)
        {
            if (Error == null) Error = "vela " + CurrentBar + ": " + que;
        }

        Order Entrar(int tipo, int lado, int cantidad, double precio)
        {
            if (Position.MarketPosition != MarketPosition.Flat) return null;
            if (cantidad < 1) { Rechazar("entrada de " + cantidad + " contratos"); return null; }
            if (tipo == 1 && State == State.Realtime && (lado > 0 ? precio <= GetCurrentAsk() : precio >= GetCurrentBid()))
            {
                Rechazar("orden stop de entrada a " + precio.ToString("R", CultureInfo.InvariantCulture) +
                         " al otro lado del mercado");
                return null;
            }
            if (tvsEntrada != null && tvsEntrada.Lado == lado)
            {
                tvsEntrada.Tipo = tipo;
                tvsEntrada.Precio = precio;
                tvsEntrada.Cantidad = cantidad;
                tvsEntrada.Renovada = true;
                return new Order();
            }
            tvsEntrada = new OrdenEntrada();
            tvsEntrada.Tipo = tipo; tvsEntrada.Lado = lado; tvsEntrada.Cantidad = cantidad; tvsEntrada.Precio = precio;
            tvsEntrada.Enviada = CurrentBar; tvsEntrada.Renovada = true;
            return new Order();
        }

        public Order EnterLong(int cantidad, string senal) { return Entrar(0, 1, cantidad, 0); }
        public Order EnterShort(int cantidad, string senal) { return Entrar(0, -1, cantidad, 0); }
        public Order EnterLongStopMarket(int cantidad, double precio, string senal) { return Entrar(1, 1, cantidad, precio); }
        public Order EnterShortStopMarket(int cantidad, double precio, string senal) { return Entrar(1, -1, cantidad, precio); }
        public Order EnterLongLimit(int cantidad, double precio, string senal) { return Entrar(2, 1, cantidad, precio); }
        public Order EnterShortLimit(int cantidad, double precio, string senal) { return Entrar(2, -1, cantidad, precio); }

        public Order ExitLong()
        {
            if (Position.MarketPosition == MarketPosition.Long) tvsSalir = true;
            return null;
        }

        public Order ExitShort()
        {
            if (Position.MarketPosition == MarketPosition.Short) tvsSalir = true;
            return null;
        }

        double Nivel(CalculationMode modo, double valor, int signo)
        {
            if (modo == CalculationMode.Price) return valor;
            if (modo == CalculationMode.Ticks) return Position.AveragePrice + signo * tvsLado * valor * TickSize;
            Rechazar("modo de cálculo " + modo + " no previsto");
            return double.NaN;
        }

        public void SetStopLoss(string senal, CalculationMode modo, double valor, bool simulado)
        {
            tvsModoStop = modo; tvsValorStop = valor; tvsHayStop = true;
            if (Position.MarketPosition == MarketPosition.Flat) return;
            double nivel = Nivel(modo, valor, -1);
            if (State == State.Realtime && (tvsLado > 0 ? nivel >= GetCurrentBid() : nivel <= GetCurrentAsk()))
                Rechazar("stop de protección a " + nivel.ToString("R", CultureInfo.InvariantCulture) +
                         " al otro lado del mercado");
            tvsStop = nivel;
        }

        public void SetProfitTarget(string senal, CalculationMode modo, double valor)
        {
            tvsModoObjetivo = modo; tvsValorObjetivo = valor; tvsHayObjetivo = true;
            if (Position.MarketPosition != MarketPosition.Flat) tvsObjetivo = Nivel(modo, valor, 1);
        }

        string P(double x) { return x.ToString("R", CultureInfo.InvariantCulture); }

        // One trade: side, chart bar of the signal (the close at which the
        // entry order was first sent), fill bar and price, exit bar and price,
        // how it ended ("mercado", "stop", "objetivo") and the close before
        // the exit bar.
        // The start of chart bar b: its end less the bar size, or the end of
        // the bar before when that is later (a short bar).
        DateTime Comienzo(int b)
        {
            DateTime t = Bars.GetTime(b).AddMinutes(-BarsPeriod.Value);
            return b > 0 && Bars.GetTime(b - 1) > t ? Bars.GetTime(b - 1) : t;
        }

        // Set by the runner: executions stamped with the end of their bar, as
        // historical runs may stamp them, instead of its start.
        public bool SelloAlFinal;

        void Ejecutar(int b, double precio, int lado)
        {
            OnExecutionUpdate(new Execution(), "", precio, Position.Quantity,
                              lado > 0 ? MarketPosition.Long : MarketPosition.Short, "",
                              SelloAlFinal ? Bars.GetTime(b) : Comienzo(b));
        }

        void Cerrar(int vela, double precio, string como)
        {
            Registro.Add("op," + tvsLado + "," + tvsSenal + "," + tvsVelaEntrada + "," + P(Position.AveragePrice) + "," +
                         vela + "," + P(precio) + "," + como + "," + P(vela > 0 ? Bars.GetClose(vela - 1) : double.NaN));
            Position.MarketPosition = MarketPosition.Flat;
            Position.Quantity = 0;
            tvsSalir = false;
            Ejecutar(vela, precio, -tvsLado);
        }

        bool Llena(OrdenEntrada e, int b, out double precio)
        {
            double o = Bars.GetOpen(b), h = Bars.GetHigh(b), l = Bars.GetLow(b);
            precio = o;
            if (e.Tipo == 0) return true;
            bool arriba = (e.Tipo == 1) == (e.Lado > 0);
            if (arriba ? h < e.Precio : l > e.Precio) return false;
            precio = arriba ? Math.Max(o, e.Precio) : Math.Min(o, e.Precio);
            return true;
        }

        // The orders alive during chart bar b.
        void Llenar(int b)
        {
            double o = Bars.GetOpen(b), h = Bars.GetHigh(b), l = Bars.GetLow(b);
            if (Position.MarketPosition != MarketPosition.Flat)
            {
                if (tvsSalir) { Cerrar(b, o, "mercado"); return; }
                bool largo = tvsLado > 0;
                if (tvsHayStop && (largo ? l <= tvsStop : h >= tvsStop))
                    Cerrar(b, largo ? Math.Min(o, tvsStop) : Math.Max(o, tvsStop), "stop");
                else if (tvsHayObjetivo && (largo ? h >= tvsObjetivo : l <= tvsObjetivo))
                    Cerrar(b, largo ? Math.Max(o, tvsObjetivo) : Math.Min(o, tvsObjetivo), "objetivo");
                return;
            }
            OrdenEntrada e = tvsEntrada;
            if (e == null) return;
            double lleno;
            if (!Llena(e, b, out lleno)) return;
            tvsEntrada = null;
            tvsLado = e.Lado;
            tvsSenal = e.Enviada;
            tvsVelaEntrada = b;
            Position.MarketPosition = e.Lado > 0 ? MarketPosition.Long : MarketPosition.Short;
            Position.AveragePrice = lleno;
            Position.Quantity = e.Cantidad;
            tvsStop = tvsHayStop ? Nivel(tvsModoStop, tvsValorStop, -1) : double.NaN;
            tvsObjetivo = tvsHayObjetivo ? Nivel(tvsModoObjetivo, tvsValorObjetivo, 1) : double.NaN;
            Ejecutar(b, lleno, tvsLado);
            // The stop and the target set before the entry go out with its
            // fill, as NinjaTrader sends them: either may fill on the fill bar.
            bool l2 = tvsLado > 0;
            if (tvsHayStop && (l2 ? l <= tvsStop : h >= tvsStop)) Cerrar(b, tvsStop, "stop");
            else if (tvsHayObjetivo && (l2 ? h >= tvsObjetivo : l <= tvsObjetivo))
                Cerrar(b, tvsObjetivo, "objetivo");
        }

        // Runs the strategy over every bar of Bars, then lists a position
        // still open as a trade without exit (bar -1).
        public void Simular()
        {
            State = State.SetDefaults;
            OnStateChange();
            State = State.Configure;
            OnStateChange();
            State = State.DataLoaded;
            OnStateChange();
            State = State.Historical;
            if (Position == null) Position = new Position();
            for (int b = 0; b < Bars.Count && Error == null; b++)
            {
                CurrentBar = b;
                if (b >= TiempoRealDesde) State = State.Realtime;
                Bars.IsLastBarOfSession = b + 1 < Bars.Count &&
                                          Bars.GetTime(b + 1).AddMinutes(-BarsPeriod.Value) > Bars.GetTime(b);
                Llenar(b);
                if (tvsEntrada != null) tvsEntrada.Renovada = false;
                OnBarUpdate();
                // An entry order not sent again at this close is cancelled.
                if (tvsEntrada != null && !tvsEntrada.Renovada) tvsEntrada = null;
            }
            if (Error != null) Registro.Add("error," + Error);
            if (Position.MarketPosition != MarketPosition.Flat)
                Registro.Add("op," + tvsLado + "," + tvsSenal + "," + tvsVelaEntrada + "," + P(Position.AveragePrice) +
                             ",-1,NaN,abierta,NaN");
        }

        // Indicators of the platform with the names the library also uses.
        public Indicador EMA(int periodo) { return null; }
        public Indicador EMA(ISeries<double> entrada, int periodo) { return null; }
        public Indicador SMA(int periodo) { return null; }
        public Indicador SMA(ISeries<double> entrada, int periodo) { return null; }
        public Indicador WMA(int periodo) { return null; }
        public Indicador WMA(ISeries<double> entrada, int periodo) { return null; }
        public Indicador KAMA(int rapida, int periodo, int lenta) { return null; }
        public Indicador KAMA(ISeries<double> entrada, int rapida, int periodo, int lenta) { return null; }
        public Indicador RSI(int periodo, int suavizado) { return null; }
        public Indicador RSI(ISeries<double> entrada, int periodo, int suavizado) { return null; }
        public Indicador ROC(int periodo) { return null; }
        public Indicador ROC(ISeries<double> entrada, int periodo) { return null; }
        public Indicador ATR(int periodo) { return null; }
        public Indicador ATR(ISeries<double> entrada, int periodo) { return null; }
        public Indicador ADX(int periodo) { return null; }
        public Indicador ADX(ISeries<double> entrada, int periodo) { return null; }
        public Indicador CCI(int periodo) { return null; }
        public Indicador CCI(ISeries<double> entrada, int periodo) { return null; }
        public Indicador MFI(int periodo) { return null; }
        public Indicador MFI(ISeries<double> entrada, int periodo) { return null; }
        public Indicador DMI(int periodo) { return null; }
        public Indicador DMI(ISeries<double> entrada, int periodo) { return null; }
        public Indicador OBV() { return null; }
        public Indicador OBV(ISeries<double> entrada) { return null; }
        public Indicador MAX(ISeries<double> entrada, int periodo) { return null; }
        public Indicador MIN(ISeries<double> entrada, int periodo) { return null; }
    }
}
