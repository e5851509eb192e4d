//+------------------------------------------------------------------+
//| Trivela_Exportar.mq5                                             |
//| Exports closed bars of the chosen symbols for Trivela's import.  |
//+------------------------------------------------------------------+
// Output: MQL5/Files/Trivela/<symbol>_<timeframe>.csv, one file per symbol
// and timeframe (M1, M5, H1, D1), single-byte text (ANSI), CR LF line ends:
//   line 1  the header: "#TV1" and key=value pairs separated by one blank
//           (simbolo, servidor, tf, descripcion, ruta); values hold no line
//           end and no "=", so a value never holds " word=";
//   line 2  the column names;
//   then    one row per closed bar, oldest first; time is the bar's open
//           time on the trade server's clock in whole seconds, prices with
//           the symbol's digits and "." as decimal point, volume the tick
//           volume.
// Example:
//   #TV1 simbolo=EURUSD servidor=Broker-Demo tf=H1 descripcion=Euro vs US Dollar ruta=Forex\Majors\EURUSD
//   time,open,high,low,close,volume
//   1704157200,1.10353,1.10391,1.10301,1.10342,1843
//   1704160800,1.10342,1.10410,1.10330,1.10398,2210
//
// Besides, reference exports "_ref_<symbol>_H1.csv" (same format) of the
// broker's EURUSD-, XAUUSD- and BTCUSD-like symbols over the last 24 months:
// Trivela compares them with public UTC prices to learn the server's clock.
// Each file is written under a temporary name and then renamed, so Trivela
// never reads a half-written export.
#property copyright "Trivela"
#property version   "1.00"
#property script_show_inputs

input string Simbolos   = "";    // Symbols separated by commas (empty: this chart's symbol)
input bool   ExportarM1 = false; // One-minute bars
input bool   ExportarM5 = false; // Five-minute bars
input bool   ExportarH1 = true;  // Hourly bars
input bool   ExportarD1 = true;  // Daily bars
input bool   Referencias = true; // Hourly references to detect the server's clock

#define CARPETA "Trivela\\"
#define MESES_REFERENCIA 24

// A header value: no line ends, no "=", no surrounding blanks.
string Limpio(string v)
  {
   StringReplace(v, "\r", " ");
   StringReplace(v, "\n", " ");
   StringReplace(v, "=", "-");
   StringTrimLeft(v);
   StringTrimRight(v);
   return v;
  }

// The symbol as part of a file name: characters a file name cannot hold become "_".
string NombreArchivo(string simbolo)
  {
   string r = simbolo;
   int n = StringLen(r);
   for(int i = 0; i < n; i++)
     {
      ushort c = StringGetCharacter(r, i);
      if(c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
         StringSetCharacter(r, i, '_');
     }
   return r;
  }

string NombreTf(ENUM_TIMEFRAMES tf)
  {
   if(tf == PERIOD_M1) return "M1";
   if(tf == PERIOD_M5) return "M5";
   if(tf == PERIOD_H1) return "H1";
   return "D1";
  }

string Cabecera(string simbolo, ENUM_TIMEFRAMES tf)
  {
   return "#TV1 simbolo=" + Limpio(simbolo) +
          " servidor=" + Limpio(AccountInfoString(ACCOUNT_SERVER)) +
          " tf=" + NombreTf(tf) +
          " descripcion=" + Limpio(SymbolInfoString(simbolo, SYMBOL_DESCRIPTION)) +
          " ruta=" + Limpio(SymbolInfoString(simbolo, SYMBOL_PATH));
  }

// Writes the closed bars from `desde` on (0: every bar the terminal holds)
// to `nombre`. Returns the number of rows written, -1 on failure.
int Escribir(string simbolo, ENUM_TIMEFRAMES tf, datetime desde, string nombre)
  {
   MqlRates barras[];
   int n;
   if(desde > 0)
      n = CopyRates(simbolo, tf, desde, TimeCurrent(), barras);
   else
      n = CopyRates(simbolo, tf, 0, Bars(simbolo, tf), barras);
   if(n <= 0)
     {
      PrintFormat("Trivela: no hay velas de %s en %s (error %d)", simbolo, NombreTf(tf), GetLastError());
      return -1;
     }
   // The last bar is still forming unless its period is over.
   if(barras[n - 1].time + PeriodSeconds(tf) > TimeCurrent())
      n--;
   string temporal = CARPETA + nombre + ".tmp";
   int f = FileOpen(temporal, FILE_WRITE | FILE_TXT | FILE_ANSI);
   if(f == INVALID_HANDLE)
     {
      PrintFormat("Trivela: no se puede escribir %s (error %d)", temporal, GetLastError());
      return -1;
     }
   int digitos = (int)SymbolInfoInteger(simbolo, SYMBOL_DIGITS);
   FileWriteString(f, Cabecera(simbolo, tf) + "\r\n");
   FileWriteString(f, "time,open,high,low,close,volume\r\n");
   for(int i = 0; i < n; i++)
     {
      FileWriteString(f, IntegerToString((long)barras[i].time) + "," +
                         DoubleToString(barras[i].open, digitos) + "," +
                         DoubleToString(barras[i].high, digitos) + "," +
                         DoubleToString(barras[i].low, digitos) + "," +
                         DoubleToString(barras[i].close, digitos) + "," +
                         IntegerToString(barras[i].tick_volume) + "\r\n");
     }
   FileClose(f);
   if(!FileMove(temporal, 0, CARPETA + nombre, FILE_REWRITE))
     {
      PrintFormat("Trivela: no se puede guardar %s (error %d)", nombre, GetLastError());
      FileDelete(temporal);
      return -1;
     }
   return n;
  }

void Exportar(string simbolo, ENUM_TIMEFRAMES tf)
  {
   string nombre = NombreArchivo(simbolo) + "_" + NombreTf(tf) + ".csv";
   int n = Escribir(simbolo, tf, 0, nombre);
   if(n >= 0)
      PrintFormat("Trivela: %s con %d velas", nombre, n);
  }

// The broker's symbol whose name starts with `prefijo` (the shortest such
// name), or "" when it has none.
string SimboloComo(string prefijo)
  {
   string mejor = "";
   int total = SymbolsTotal(false);
   for(int i = 0; i < total; i++)
     {
      string s = SymbolName(i, false);
      if(StringFind(s, prefijo) == 0 && (mejor == "" || StringLen(s) < StringLen(mejor)))
         mejor = s;
     }
   return mejor;
  }

void ExportarReferencias()
  {
   string prefijos[3] = {"EURUSD", "XAUUSD", "BTCUSD"};
   datetime desde = TimeCurrent() - (datetime)(MESES_REFERENCIA * 31 * 86400);
   for(int k = 0; k < 3; k++)
     {
      string s = SimboloComo(prefijos[k]);
      if(s == "" || !SymbolSelect(s, true))
         continue;
      string nombre = "_ref_" + NombreArchivo(s) + "_H1.csv";
      int n = Escribir(s, PERIOD_H1, desde, nombre);
      if(n >= 0)
         PrintFormat("Trivela: referencia %s con %d velas", nombre, n);
     }
  }

void OnStart()
  {
   string lista[];
   int cuantos = StringSplit(Simbolos, ',', lista);
   if(cuantos <= 0)
     {
      ArrayResize(lista, 1);
      lista[0] = _Symbol;
      cuantos = 1;
     }
   for(int i = 0; i < cuantos && !IsStopped(); i++)
     {
      string s = lista[i];
      StringTrimLeft(s);
      StringTrimRight(s);
      if(s == "")
         continue;
      if(!SymbolSelect(s, true))
        {
         PrintFormat("Trivela: el broker no tiene el simbolo %s", s);
         continue;
        }
      if(ExportarM1) Exportar(s, PERIOD_M1);
      if(ExportarM5) Exportar(s, PERIOD_M5);
      if(ExportarH1) Exportar(s, PERIOD_H1);
      if(ExportarD1) Exportar(s, PERIOD_D1);
     }
   if(Referencias && !IsStopped())
      ExportarReferencias();
   Print("Trivela: exportacion terminada; importala desde Trivela.");
  }
//+------------------------------------------------------------------+
