// The Monte Carlo fan of one strategy: sample equity curves of resampled
// trade orders, the 5–95 percentile band, the median and the real order,
// with the annual return and drawdown figures beside the chart.
import uPlot from '../vendor/uPlot.esm.js';
import {leer} from './api.js';
import {abrirDialogo} from './dialogos.js';
import {el, num, pct, vaciar} from './dom.js';
import {EJE} from './graficos.js';


function cifras(d) {
  const filas = [
    ['Operaciones', num(d.operaciones, 0)],
    ['Simulaciones', num(d.simulaciones, 0)],
    ['Anual real', pct(d.anual_real, 2)],
    ['Anual P5', pct(d.anual_p5, 2)],
    ['Anual mediana', pct(d.anual_p50, 2)],
    ['Caída real', pct(d.caida_real, 2)],
    ['Caída P5', pct(d.caida_p5, 2)],
    ['Años en pérdida', pct(d.pierde, 1)],
    ['Desde', d.desde ?? '–'],
    ['Hasta', d.hasta ?? '–'],
  ];
  const dl = el('dl', {clase: 'cifras', id: 'mc-cifras'});
  for (const [t, v] of filas) dl.append(el('dt', {}, t), el('dd', {}, v));
  return dl;
}

// Draws the fan in `contenedor`; false when the data cannot make one.
export function abanico(contenedor, d) {
  vaciar(contenedor);
  const x = Array.isArray(d.x) ? d.x : [];
  const banda = d.banda || {};
  if (x.length < 2 || !Array.isArray(d.real)) return false;
  const lineas = (Array.isArray(d.lineas) ? d.lineas : []).filter((l) => Array.isArray(l) && l.length === x.length);
  const series = [{label: 'Operaciones'}];
  const datos = [x];
  for (const l of lineas) {
    series.push({label: '', stroke: 'rgba(154,168,194,0.22)', width: 1, legend: false});
    datos.push(l);
  }
  const i95 = datos.length;
  series.push({label: 'P95', stroke: 'rgba(106,167,255,0.8)', width: 1}, {label: 'P5', stroke: 'rgba(106,167,255,0.8)', width: 1},
    {label: 'Mediana', stroke: '#6aa7ff', width: 2}, {label: 'Real', stroke: '#3ec980', width: 2.5});
  datos.push(banda['95'] || [], banda['5'] || [], banda['50'] || [], d.real);
  const opciones = {
    width: Math.max(280, Math.min(contenedor.clientWidth || 700, 900) - 8),
    height: 300,
    series: series.map((s) => (s.legend === false ? {...s, label: undefined} : s)),
    bands: [{series: [i95, i95 + 1], fill: 'rgba(106,167,255,0.16)'}],
    scales: {x: {time: false}},
    legend: {show: false},
    axes: [EJE, {...EJE, size: 64, values: (u, v) => v.map((n) => num(n, 0) + ' %')}],
  };
  contenedor._grafico = new uPlot(opciones, datos, contenedor);
  return true;
}

// Opens the fan of strategy `id` in the detail dialog.
export async function abrirMontecarlo(id) {
  const cuerpo = abrirDialogo('dialogo-detalle', `Montecarlo de ${id}`);
  cuerpo.append(el('div', {clase: 'cargando'}, el('span', {clase: 'girando', 'aria-hidden': 'true'}), 'Simulando órdenes de operaciones…'));
  const {estado, datos} = await leer('api/montecarlo?id=' + encodeURIComponent(id));
  vaciar(cuerpo);
  if (estado === 0) return cuerpo.append(el('p', {clase: 'mensaje error', role: 'alert'}, 'sin respuesta'));
  if (!datos || datos.ok !== true)
    return cuerpo.append(el('p', {clase: 'mensaje error', role: 'alert', id: 'mc-texto'}, String(datos?.texto ?? `Sin datos (${estado}).`)));
  const grafico = el('div', {clase: 'grafico', id: 'mc-grafico'});
  cuerpo.append(el('p', {clase: 'nota'}, 'Curvas de beneficio acumulado (%) al remuestrear el orden de las operaciones; banda del 5 al 95 %, mediana y orden real.'),
    el('div', {clase: 'abanico'}, grafico, cifras(datos)));
  if (!abanico(grafico, datos)) grafico.append(el('p', {clase: 'nota'}, 'Sin curvas que dibujar.'));
}
