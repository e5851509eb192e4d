// A stand-in for the NinjaTrader 8 API, only for compiling exported strategies
// on a machine without NinjaTrader: the namespaces, the Strategy base class
// with the members the template uses, and the base class's own indicator
// methods whose names the library also uses, so that a call the compiler could
// not tell apart fails here. Nothing of it runs.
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
}

namespace NinjaTrader.Data
{
    public enum BarsPeriodType { Tick, Volume, Range, Second, Minute, Day, Week, Month, Year }

    public class BarsPeriod
    {
        public BarsPeriodType BarsPeriodType { get; set; }
        public int Value { get; set; }
    }

    public class Bars
    {
        public DateTime GetTime(int indice) { return DateTime.MinValue; }
        public double GetOpen(int indice) { return 0; }
        public double GetHigh(int indice) { return 0; }
        public double GetLow(int indice) { return 0; }
        public double GetClose(int indice) { return 0; }
        public long GetVolume(int indice) { return 0; }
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
        public ISeries<double> Open { get; set; }
        public ISeries<double> High { get; set; }
        public ISeries<double> Low { get; set; }
        public ISeries<double> Close { get; set; }
        public ISeries<double> Volume { get; set; }
        public ISeries<DateTime> Time { get; set; }
        public double TickSize { get; set; }

        protected virtual void OnStateChange() { }
        protected virtual void OnBarUpdate() { }

        public void Print(object valor) { }
        public Order EnterLong(int cantidad, string senal) { return null; }
        public Order EnterShort(int cantidad, string senal) { return null; }
        public Order EnterLongStopMarket(int cantidad, double precio, string senal) { return null; }
        public Order EnterShortStopMarket(int cantidad, double precio, string senal) { return null; }
        public Order EnterLongLimit(int cantidad, double precio, string senal) { return null; }
        public Order EnterShortLimit(int cantidad, double precio, string senal) { return null; }
        public Order ExitLong() { return null; }
        public Order ExitShort() { return null; }
        public void SetStopLoss(string senal, CalculationMode modo, double valor, bool simulado) { }
        public void SetProfitTarget(string senal, CalculationMode modo, double valor) { }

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
