// Charts: uPlot line charts (equity with its blind cut, drawdown, score
// history) and the monthly heat map, built from plain numbers.
import uPlot from '../vendor/uPlot.esm.js';
import {el, num, vaciar} from './dom.js';

const COLORES = {curva: '#3ec980', media: '#6aa7ff', caida: '#e5534b', corte: '#e0a030'};

// A date text "YYYY-MM-DD…" as seconds at 00:00 UTC; null when it is not a date.
export function segundos(fecha) {
  const t = Date.parse(String(fecha).slice(0, 10) + 'T00:00:00Z');
  return Number.isFinite(t) ? t / 1000 : null;
}

// A dashed vertical line at x = `valor` with a short label.
function pluginCorte(valor, texto) {
  return {
    hooks: {
      draw: [
        (u) => {
          const x = u.valToPos(valor, 'x', true);
          if (!Number.isFinite(x)) return;
          const c = u.ctx;
          c.save();
          c.strokeStyle = COLORES.corte;
          c.fillStyle = COLORES.corte;
          c.lineWidth = 2 * devicePixelRatio;
          c.setLineDash([6 * devicePixelRatio, 4 * devicePixelRatio]);
          c.beginPath();
          c.moveTo(x, u.bbox.top);
          c.lineTo(x, u.bbox.top + u.bbox.height);
          c.stroke();
          c.font = `${12 * devicePixelRatio}px sans-serif`;
          c.textAlign = 'left';
          c.textBaseline = 'top';
          c.fillText(texto, x + 6 * devicePixelRatio, u.bbox.top + 14 * devicePixelRatio);
          c.restore();
        },
      ],
    },
  };
}

// Axes readable on the dark background; `enteros` keeps ticks on whole numbers.
export const EJE = {stroke: '#c8d0e0', grid: {stroke: '#2a3652', width: 1}, ticks: {stroke: '#2a3652', width: 1}};

function ejes(enteros = false) {
  return [enteros ? {...EJE, incrs: [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000]} : EJE, {...EJE, size: 64}];
}

export const MESES = ['Ene', 'Feb', 'Mar', 'Abr', 'May', 'Jun', 'Jul', 'Ago', 'Sep', 'Oct', 'Nov', 'Dic'];

// Dates reach the charts as days at 00:00 UTC. They are shown in UTC, so that a
// browser west of Greenwich does not put every point on the day before, with
// Spanish names and the day before the month.
const NOMBRES_FECHA = {
  MMMM: ['enero', 'febrero', 'marzo', 'abril', 'mayo', 'junio', 'julio', 'agosto', 'septiembre', 'octubre', 'noviembre', 'diciembre'],
  MMM: MESES.map((m) => m.toLowerCase()),
  WWWW: ['domingo', 'lunes', 'martes', 'miércoles', 'jueves', 'viernes', 'sábado'],
  WWW: ['dom', 'lun', 'mar', 'mié', 'jue', 'vie', 'sáb'],
};
const DIA = 86400;
// Axis labels by tick spacing: [spacing, label, then what is added below it
// when the year (or the day) changes], the layout uPlot's time axes take.
const SELLOS = [
  [365 * DIA, '{YYYY}', null, null, null, null, null, null, 1],
  [28 * DIA, '{MMM}', '\n{YYYY}', null, null, null, null, null, 1],
  [DIA, '{D} {MMM}', '\n{YYYY}', null, null, null, null, null, 1],
  [1, '{HH}:{mm}', '\n{D} {MMM} {YYYY}', null, '\n{D} {MMM}', null, null, null, 1],
];

// The legend entry of the dates.
export const SERIE_FECHA = {label: 'Fecha', value: '{DD}/{MM}/{YYYY}'};

// Options of a chart whose x values are dates in seconds; `tamano` is the
// width of the value axis.
export function opcionesFechas(tamano = 64) {
  return {
    tzDate: (ts) => uPlot.tzDate(new Date(ts * 1000), 'Etc/UTC'),
    fmtDate: (tpl) => uPlot.fmtDate(tpl, NOMBRES_FECHA),
    scales: {x: {time: true}},
    axes: [{...EJE, values: SELLOS}, {...EJE, size: tamano}],
  };
}

function ancho(contenedor) {
  return Math.max(280, Math.min(contenedor.clientWidth || 640, 1100) - 8);
}

// A chart that follows the width of its box when the window changes size.
function dibujar(contenedor, opciones, datos) {
  vaciar(contenedor);
  if (contenedor._grafico) contenedor._grafico.destroy();
  if (contenedor._vigia) contenedor._vigia.disconnect();
  const alto = opciones.height ?? 220;
  const g = new uPlot({width: ancho(contenedor), height: 220, legend: {show: true}, ...opciones}, datos, contenedor);
  contenedor._grafico = g;
  contenedor._vigia = new ResizeObserver(() => {
    const w = ancho(contenedor);
    if (contenedor.clientWidth && Math.abs(w - g.width) > 4) g.setSize({width: w, height: alto});
  });
  contenedor._vigia.observe(contenedor);
  return g;
}

function sinDatos(contenedor, texto) {
  if (contenedor._vigia) contenedor._vigia.disconnect();
  if (contenedor._grafico) contenedor._grafico.destroy();
  contenedor._vigia = contenedor._grafico = null;
  vaciar(contenedor);
  contenedor.append(el('p', {clase: 'nota'}, texto));
}

// The equity curve: points [date, % return]; `corte` the date where the blind
// stretch starts, drawn as a dashed line.
export function curva(contenedor, puntos, corte) {
  const filas = (puntos || []).map(([f, v]) => [segundos(f), v]).filter(([t]) => t !== null);
  if (filas.length < 2) return sinDatos(contenedor, 'Sin curva: la estrategia no tiene operaciones suficientes.');
  const xCorte = corte ? segundos(corte) : null;
  contenedor.dataset.corte = corte || '';
  return dibujar(
    contenedor,
    {
      ...opcionesFechas(),
      series: [SERIE_FECHA, {label: 'Rentabilidad %', stroke: COLORES.curva, width: 2, value: (u, v) => num(v, 2)}],
      plugins: xCorte !== null ? [pluginCorte(xCorte, 'a ciegas →')] : [],
    },
    [filas.map((f) => f[0]), filas.map((f) => f[1])],
  );
}

// A time text "YYYY-MM-DD HH:MM" (UTC) as seconds; null when it is not one.
function segundosHora(t) {
  const m = /^(\d{4}-\d\d-\d\d)(?:[ T](\d\d:\d\d))?/.exec(String(t ?? ''));
  if (!m) return null;
  const x = Date.parse(`${m[1]}T${m[2] ?? '00:00'}:00Z`);
  return Number.isFinite(x) ? x / 1000 : null;
}

// The drawdown from the running peak in %, on dates: trade by trade when
// `ops` holds every trade (rows with "entrada" and "r" in %), else from the
// equity curve's points. `escala` (the equity chart's x scale) makes both
// charts span the same dates.
export function caidaFechas(contenedor, puntos, ops, total, escala) {
  const xs = [];
  const ys = [];
  let pico = 1;
  const anadir = (t, capital) => {
    if (t === null || !Number.isFinite(capital)) return;
    pico = Math.max(pico, capital);
    xs.push(t);
    ys.push(Math.round((capital / pico - 1) * 10000) / 100);
  };
  if (Array.isArray(ops) && ops.length >= 2 && ops.length === total) {
    let capital = 1;
    for (const o of ops) {
      capital *= 1 + Number(o.r) / 100;
      anadir(segundosHora(o.entrada), capital);
    }
  } else {
    for (const [f, v] of puntos || []) anadir(segundos(f), 1 + Number(v) / 100);
  }
  if (xs.length < 2) return sinDatos(contenedor, 'Sin caídas que mostrar.');
  const desde = escala && Number.isFinite(escala.min) ? escala.min : null;
  const hasta = escala && Number.isFinite(escala.max) ? escala.max : null;
  const opciones = opcionesFechas();
  return dibujar(
    contenedor,
    {
      ...opciones,
      scales: {x: {time: true, range: desde !== null && hasta !== null ? () => [desde, hasta] : undefined}},
      series: [SERIE_FECHA, {label: 'Caída %', stroke: COLORES.caida, fill: 'rgba(229,83,75,0.18)', width: 1.5, points: {show: false}, value: (u, v) => num(v, 2)}],
    },
    [xs, ys],
  );
}

// Best and mean score of each generation; the last value is generation
// `ultima`, so the axis shows the real generation numbers.
export function historial(contenedor, mejor, media, ultima) {
  if (!mejor || mejor.length < 1) return sinDatos(contenedor, 'Aún no hay generaciones terminadas.');
  const fin = Number.isFinite(ultima) && ultima >= mejor.length ? ultima : mejor.length;
  const x = mejor.map((_, i) => fin - mejor.length + 1 + i);
  return dibujar(
    contenedor,
    {
      height: 180,
      series: [
        {label: 'Generación', value: (u, v) => num(v, 0)},
        {label: 'Mejor', stroke: COLORES.curva, width: 2},
        {label: 'Media', stroke: COLORES.media, width: 1.5},
      ],
      scales: {x: {time: false}},
      axes: ejes(true),
    },
    [x, mejor, (media || []).slice(0, x.length)],
  );
}

// Months as a heat map: one row per year, one cell per month, green for gains
// and red for losses, stronger with the size of the move.
export function mapaMeses(contenedor, meses) {
  vaciar(contenedor);
  const claves = Object.keys(meses || {});
  if (!claves.length) return sinDatos(contenedor, 'Sin meses con operaciones.');
  const porAno = new Map();
  let tope = 0;
  for (const k of claves) {
    const [a, m] = k.split('-');
    if (!porAno.has(a)) porAno.set(a, new Array(12).fill(null));
    const v = meses[k];
    porAno.get(a)[Number(m) - 1] = v;
    if (typeof v === 'number') tope = Math.max(tope, Math.abs(v));
  }
  const tabla = el('table', {clase: 'mapa'});
  tabla.append(el('thead', {}, el('tr', {}, el('th', {}, 'Año'), MESES.map((m) => el('th', {scope: 'col'}, m)))));
  const cuerpo = el('tbody');
  for (const [a, fila] of [...porAno.entries()].sort()) {
    const tr = el('tr', {}, el('th', {scope: 'row'}, a));
    for (const v of fila) {
      const td = el('td', {}, v === null ? '' : num(v, 1));
      if (typeof v === 'number' && tope > 0) {
        const f = 0.15 + 0.75 * Math.min(1, Math.abs(v) / tope);
        td.style.backgroundColor = v >= 0 ? `rgba(62,201,128,${f})` : `rgba(229,83,75,${f})`;
      }
      tr.append(td);
    }
    cuerpo.append(tr);
  }
  tabla.append(cuerpo);
  contenedor.append(tabla);
}
