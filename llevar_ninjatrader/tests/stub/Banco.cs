// Runs exported strategies on the stand-in of NinjaTrader 8 (NinjaTrader.cs).
// Each line of the job file names a strategy class, a candle file (one chart
// bar per line: end time in UTC seconds, open, high, low, close, volume), the
// file for what it did and the account name. That file gets the strategy's
// trades, what it printed and the error that stopped it, one per line. An
// optional fifth field is the first bar run in real time (0 when absent); a
// sixth field "fin" stamps executions with the end of their bar.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Reflection;
using NinjaTrader.Cbi;
using NinjaTrader.Data;
using NinjaTrader.NinjaScript.Strategies;

public static class Banco
{
    static void Cargar(Bars b, string ruta)
    {
        var fin = new List<DateTime>();
        var o = new List<double>();
        var h = new List<double>();
        var l = new List<double>();
        var c = new List<double>();
        var v = new List<long>();
        DateTime epoca = new DateTime(1970, 1, 1, 0, 0, 0, DateTimeKind.Unspecified);
        foreach (string linea in File.ReadAllLines(ruta))
        {
            string[] x = linea.Split(',');
            if (x.Length < 6) continue;
            fin.Add(epoca.AddSeconds(long.Parse(x[0], CultureInfo.InvariantCulture)));
            o.Add(double.Parse(x[1], CultureInfo.InvariantCulture));
            h.Add(double.Parse(x[2], CultureInfo.InvariantCulture));
            l.Add(double.Parse(x[3], CultureInfo.InvariantCulture));
            c.Add(double.Parse(x[4], CultureInfo.InvariantCulture));
            v.Add((long)Math.Round(double.Parse(x[5], CultureInfo.InvariantCulture)));
        }
        b.Fin = fin.ToArray(); b.Apertura = o.ToArray(); b.Maximo = h.ToArray(); b.Minimo = l.ToArray();
        b.Cierre = c.ToArray(); b.Volumen = v.ToArray();
    }

    public static int Main(string[] args)
    {
        int fallos = 0;
        foreach (string trabajo in File.ReadAllLines(args[0]))
        {
            string[] x = trabajo.Split('\t');
            if (x.Length < 4) continue;
            var salida = new List<string>();
            try
            {
                Type tipo = Type.GetType("NinjaTrader.NinjaScript.Strategies." + x[0], true);
                var s = (Strategy)Activator.CreateInstance(tipo);
                FieldInfo minutos = tipo.GetField("TvMinBase", BindingFlags.NonPublic | BindingFlags.Static);
                s.Bars = new Bars();
                Cargar(s.Bars, x[1]);
                s.BarsPeriod = new BarsPeriod();
                s.BarsPeriod.BarsPeriodType = BarsPeriodType.Minute;
                s.BarsPeriod.Value = (int)minutos.GetValue(null);
                s.Instrument = new Instrument();
                s.Instrument.MasterInstrument = new MasterInstrument();
                s.Instrument.MasterInstrument.PointValue = 1;
                s.Instrument.MasterInstrument.TickSize = 0.00001;
                s.TickSize = 0.00001;
                s.Position = new Position();
                s.Account = new Account();
                s.Account.Name = x[3];
                s.TiempoRealDesde = x.Length > 4 ? int.Parse(x[4]) : 0;
                s.SelloAlFinal = x.Length > 5 && x[5] == "fin";
                s.Simular();
                salida.AddRange(s.Registro);
            }
            catch (Exception e)
            {
                salida.Add("error," + e.GetType().Name + ": " + e.Message.Replace('\n', ' '));
                fallos++;
            }
            File.WriteAllLines(x[2], salida.ToArray());
        }
        return fallos == 0 ? 0 : 1;
    }
}
