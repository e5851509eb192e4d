// Benchmark, not a test: how long a sort click of the bank table takes from
// the click to the painted frame, with a full bank of 400 strategies that the
// generator rewrites every second (three of them changing), side by side
// with an empty bank on a second server. Both pages run at the same time in
// one browser, so both meet the same load of the machine.
//
//   cmake --build build --target bench_web_orden
//
// prints, for each bank, the median, the 90th percentile and the slowest of
// the clicks, in milliseconds.
import {arrancar, carpetaDatos, mercado, navegador, ventana} from './apoyo.mjs';
import {bancoLleno, clicDeOrden, examinadorQuieto, reescribirBanco} from './banco_lleno.mjs';

const VUELTAS = Number(process.env.VUELTAS || 6);
const COLUMNAS = [5, 4, 13, 1, 6, 0];

async function preparar(n) {
  const carpeta = carpetaDatos();
  mercado(carpeta.datos, 'accion', 'TST', 3000);
  const entradas = n ? bancoLleno(carpeta.datos, {n}) : [];
  examinadorQuieto(carpeta.datos);
  const servidor = await arrancar(carpeta.datos, {pruebas: true});
  const parar = n ? reescribirBanco(carpeta.datos, entradas, {cada: 1000, cambios: 3}) : () => {};
  return {carpeta, servidor, parar, n};
}

const cifras = (t) => {
  const o = [...t].sort((a, b) => a - b);
  const q = (f) => o[Math.min(o.length - 1, Math.floor(f * o.length))];
  return `mediana ${q(0.5).toFixed(1)} · p90 ${q(0.9).toFixed(1)} · máx ${o[o.length - 1].toFixed(1)} (${o.length} clics)`;
};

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
const tiempos = mundos.map(() => []);
for (let v = 0; v < VUELTAS; v++)
  for (const col of COLUMNAS)
    for (let k = 0; k < mundos.length; k++) {
      // A page behind another gets its frames throttled: the one clicked comes to the front.
      await paginas[k].bringToFront();
      tiempos[k].push(await clicDeOrden(paginas[k], col));
    }
for (let k = 0; k < mundos.length; k++) console.log(`banco de ${mundos[k].n}: ${cifras(tiempos[k])}`);
await b.nav.close();
for (const w of mundos) {
  w.parar();
  await w.servidor.parar();
  w.carpeta.borrar();
}
