// Benchmark, not a test: how long a sort click of the bank table takes from
// the click to the painted frame, with a full bank of 400 strategies that the
// generator rewrites every second (three of them changing), side by side
// with an empty bank on a second server; then how busy each page is while
// its bank view is shown. Both pages run at the same time in one browser, so
// both meet the same load of the machine, printed with the figures.
//
//   cmake --build build --target bench_web_orden
//
// prints, for each bank, the median, the 90th percentile and the slowest of
// the clicks, in milliseconds, and the share of the time the page was busy.
import os from 'node:os';
import {arrancar, carpetaDatos, mercado, navegador, ventana} from './apoyo.mjs';
import {bancoLleno, examinadorQuieto, reescribirBanco} from './banco_lleno.mjs';

const VUELTAS = Number(process.env.VUELTAS || 6);
const COLUMNAS = [5, 4, 13, 1, 6, 0];
// Seconds each page is watched for how busy it is.
const OCUPADA_S = Number(process.env.OCUPADA_S || 10);

async function preparar(n) {
  const carpeta = carpetaDatos();
  mercado(carpeta.datos, 'accion', 'TST', 3000);
  const entradas = n ? bancoLleno(carpeta.datos, {n}) : [];
  examinadorQuieto(carpeta.datos);
  const servidor = await arrancar(carpeta.datos, {pruebas: true});
  const parar = n ? reescribirBanco(carpeta.datos, entradas, {cada: 1000, cambios: 3}) : () => {};
  return {carpeta, servidor, parar, n};
}

// A click on the bank's sort button of column `col`: the milliseconds from
// the click to the frame that shows the sorted rows.
async function clicDeOrden(pagina, col) {
  await pagina.evaluate(() => {
    window.__pintado = null;
    document.addEventListener('click', (ev) => {
      const t0 = ev.timeStamp;
      requestAnimationFrame(() => setTimeout(() => (window.__pintado = performance.now() - t0), 0));
    }, {capture: true, once: true});
  });
  await pagina.click(`#b-tabla th button[data-col="${col}"]`);
  return (await pagina.waitForFunction(() => window.__pintado)).jsonValue();
}

// The share of the wall time the page's main thread spent on tasks over
// `s` seconds, in per cent.
async function ocupada(contexto, pagina, s) {
  const cdp = await contexto.newCDPSession(pagina);
  await cdp.send('Performance.enable');
  const tarea = async () => (await cdp.send('Performance.getMetrics')).metrics.find((x) => x.name === 'TaskDuration').value;
  const [t0, r0] = [await tarea(), Date.now()];
  await new Promise((r) => setTimeout(r, s * 1000));
  const parte = (100 * (await tarea() - t0)) / ((Date.now() - r0) / 1000);
  await cdp.detach();
  return parte;
}

const cifras = (t) => {
  const o = [...t].sort((a, b) => a - b);
  const q = (f) => o[Math.min(o.length - 1, Math.floor(f * o.length))];
  return `mediana ${q(0.5).toFixed(1)} · p90 ${q(0.9).toFixed(1)} · máx ${o[o.length - 1].toFixed(1)} (${o.length} clics)`;
};
const carga = () => os.loadavg().map((x) => x.toFixed(1)).join(' ');

const mundos = [await preparar(400), await preparar(0)];
const b = await navegador();
const paginas = [];
for (const w of mundos) {
  const p = await b.contexto.newPage();
  await ventana(p, 1400, 1000);
  await p.goto(w.servidor.url);
  await p.click('button[data-vista="banco"]');
  await p.waitForSelector(`#b-resumen:has-text("${w.n} de ")`, {timeout: 120000});
  paginas.push(p);
}
await b.pagina.close();
console.log(`carga de la máquina al empezar: ${carga()} (${os.cpus().length} núcleos)`);
const tiempos = mundos.map(() => []);
for (let v = 0; v < VUELTAS; v++)
  for (const col of COLUMNAS)
    for (let k = 0; k < mundos.length; k++) {
      // A page behind another gets its frames throttled: the one clicked comes to the front.
      await paginas[k].bringToFront();
      tiempos[k].push(await clicDeOrden(paginas[k], col));
    }
console.log(`carga de la máquina tras los clics: ${carga()}`);
for (let k = 0; k < mundos.length; k++) console.log(`banco de ${mundos[k].n}: ${cifras(tiempos[k])}`);
for (let k = 0; k < mundos.length; k++) {
  await paginas[k].bringToFront();
  const parte = await ocupada(b.contexto, paginas[k], OCUPADA_S);
  console.log(`banco de ${mundos[k].n}: página ocupada ${parte.toFixed(1)} % en ${OCUPADA_S} s a la vista (carga ${carga()})`);
}
await b.nav.close();
for (const w of mundos) {
  w.parar();
  await w.servidor.parar();
  w.carpeta.borrar();
}
