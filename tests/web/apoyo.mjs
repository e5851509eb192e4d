// Shared by the browser tests: a generated data folder, the real launcher on
// a free port, Chromium through playwright-core, keyboard helpers and
// screenshots kept in the build tree.
//
// Every route of the server needs its key: the cookie a browser gets for the
// start-up address, or the token in X-Token. This file hands it out in one
// place, so a test never has to: `montar` opens the start-up address as the
// launcher does; a browser of `navegador()` adds the token to its requests to
// every server `arrancar` started, and so does this process's `fetch`.
// `fetchSinLlave` and `navegador({llave: false})` play a stranger.
import {spawn} from 'node:child_process';
import {createRequire} from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const require = createRequire(import.meta.url);
const {chromium} = require(process.env.TRIVELA_PLAYWRIGHT);

export const CAPTURAS = process.env.TRIVELA_CAPTURAS || path.join(os.tmpdir(), 'trivela-capturas');

// The servers started here, by origin ("http://127.0.0.1:P"): their token.
const servidores = new Map();

export const fetchSinLlave = globalThis.fetch;
globalThis.fetch = (recurso, opciones = {}) => {
  const url = new URL(recurso instanceof Request ? recurso.url : String(recurso));
  const token = servidores.get(url.origin);
  if (!token) return fetchSinLlave(recurso, opciones);
  const cabeceras = new Headers(opciones.headers ?? (recurso instanceof Request ? recurso.headers : undefined));
  if (!cabeceras.has('X-Token')) cabeceras.set('X-Token', token);
  return fetchSinLlave(recurso, {...opciones, headers: cabeceras});
};

// A fresh data folder; `mercado` writes a deterministic hourly candle file
// (n bars from 2023-01-02): a random walk with a small upward drift per bar.
export function carpetaDatos() {
  const raiz = fs.mkdtempSync(path.join(os.tmpdir(), 'trivela-web-'));
  const datos = path.join(raiz, 'datos');
  fs.mkdirSync(path.join(datos, 'mercados'), {recursive: true});
  fs.mkdirSync(path.join(datos, 'banco'), {recursive: true});
  return {raiz, datos, borrar: () => fs.rmSync(raiz, {recursive: true, force: true})};
}

export function mercado(datos, clase, sim, n = 6000, deriva = 0.0004) {
  let x = 88172645463325252n + 1n;
  const M = (1n << 64n) - 1n;
  let p = 100;
  const filas = [];
  for (let i = 0; i < n; i++) {
    x ^= (x << 13n) & M;
    x ^= x >> 7n;
    x ^= (x << 17n) & M;
    const u = Number(x >> 11n) / 9007199254740992 - 0.5;
    const o = p;
    const c = p * (1 + deriva + 0.008 * u + 0.002 * Math.sin(0.05 * i));
    filas.push(`${1672617600 + 3600 * i},${o.toFixed(5)},${(Math.max(o, c) * 1.002).toFixed(5)},` +
      `${(Math.min(o, c) * 0.998).toFixed(5)},${c.toFixed(5)},${1000 + (i % 50)}`);
    p = c;
  }
  fs.writeFileSync(path.join(datos, 'mercados', `${clase}_${sim}.csv`), filas.join('\n') + '\n');
}

// Starts the launcher without arguments (the server) on a free port and
// waits for its start-up line. `url` is the plain address, `entrada` the
// start-up one with its one-time secret.
// `abrir` names the program the launcher hands its forwarding page to ('0': none).
export async function arrancar(datos, {pruebas = false, abrir = '0'} = {}) {
  const exe = pruebas ? process.env.TRIVELA_PRUEBAS_EXE : process.env.TRIVELA_EXE;
  const hijo = spawn(exe, [], {
    env: {...process.env, TRIVELA_DATOS: datos, TRIVELA_PUERTO: '0', TRIVELA_NAVEGADOR: abrir},
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let salida = '';
  let errores = '';
  hijo.stderr.on('data', (b) => (errores += b));
  const entrada = await new Promise((resolver, rechazar) => {
    const plazo = setTimeout(() => rechazar(new Error('sin línea de arranque: ' + errores)), 120000);
    hijo.stdout.on('data', (b) => {
      salida += b;
      const m = / en (http:\/\/127\.0\.0\.1:\d+\/\?t=[0-9a-f]+) /.exec(salida);
      if (m) {
        clearTimeout(plazo);
        resolver(m[1]);
      }
    });
    hijo.on('exit', (c) => rechazar(new Error(`el servidor terminó (${c}): ${errores}`)));
  });
  const puerto = Number(new URL(entrada).port);
  const url = `http://127.0.0.1:${puerto}/`;
  const token = fs.readFileSync(path.join(datos, '.token'), 'utf8').trim();
  const origen = new URL(url).origin;
  servidores.set(origen, token);
  const terminado = new Promise((r) => hijo.on('exit', r));
  terminado.then(() => servidores.delete(origen));
  return {
    hijo, puerto, url, entrada, token, terminado,
    errores: () => errores,
    async parar() {
      if (hijo.exitCode !== null || hijo.signalCode !== null) return;
      try {
        await fetch(url + 'api/accion', {method: 'POST', headers: {'X-Token': token}, body: '{"accion": "salir"}'});
      } catch {}
      const limite = new Promise((r) => setTimeout(r, 5000, 'tarde'));
      if ((await Promise.race([terminado, limite])) === 'tarde') hijo.kill('SIGKILL');
    },
  };
}

// One Chromium and one page. Any request to an address other than the
// loopback one is stopped and recorded, as is any script error of the page.
// With `llave` false the browser sends no token of its own.
export async function navegador({llave = true} = {}) {
  const nav = await chromium.launch({
    executablePath: process.env.TRIVELA_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu'],
  });
  // A trader west of Greenwich: dates that are days at 00:00 UTC must not
  // show as the day before.
  const contexto = await nav.newContext({viewport: {width: 1400, height: 950}, locale: 'es-ES', timezoneId: 'America/New_York'});
  const fuera = [];
  await contexto.route('**/*', (ruta) => {
    const u = new URL(ruta.request().url());
    if (['http:', 'https:', 'ws:', 'wss:'].includes(u.protocol) && u.hostname !== '127.0.0.1' && u.hostname !== 'localhost') {
      fuera.push(u.href);
      return ruta.abort();
    }
    const token = llave && servidores.get(u.origin);
    if (token) return ruta.continue({headers: {...ruta.request().headers(), 'x-token': token}});
    return ruta.continue();
  });
  const pagina = await contexto.newPage();
  // A machine busy with other work may take far longer than Playwright's 30 s
  // default to draw what a step waits for; a step that can never come still
  // fails, only later.
  pagina.setDefaultTimeout(120000);
  // TRIVELA_FRENO=N runs the page's scripts N times slower (as on a machine
  // busy with other work), to bring out a test that races the page.
  const freno = Number(process.env.TRIVELA_FRENO || 0);
  if (freno > 1) await (await contexto.newCDPSession(pagina)).send('Emulation.setCPUThrottlingRate', {rate: freno});
  const fallos = [];
  pagina.on('pageerror', (e) => fallos.push(String(e)));
  return {nav, contexto, pagina, fuera, fallos};
}

// Waits until `cond()` (sync or async) is true, checking every 100 ms; gives
// up after `ms` with the reason `que`.
export async function hasta(cond, ms = 120000, que = 'la condición') {
  const fin = Date.now() + ms;
  while (!(await cond())) {
    if (Date.now() > fin) throw new Error(`no llegó a tiempo: ${que}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Records, from now on, the size of every reply of the page whose address
// holds `ruta`. `esperar(n)` waits until n replies have come (a busy machine
// may take far longer than the page's polling period); `parar()` stops.
export function oirRespuestas(pagina, ruta) {
  const tamanos = [];
  const oir = async (r) => {
    if (!r.url().includes(ruta)) return;
    try {
      tamanos.push((await r.body()).length);
    } catch {
      tamanos.push(0); // the page went away before its body was read
    }
  };
  pagina.on('response', oir);
  return {
    tamanos,
    esperar: (n) => hasta(() => tamanos.length >= n, 120000, `${n} respuestas de ${ruta}`),
    parar: () => pagina.off('response', oir),
  };
}

// Two frames of the page: the resize and scroll handlers of a change have run
// and its result is drawn, however slow the machine.
export const fotogramas = (pagina) => pagina.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

// Resizes the window and waits until the page has seen it: its resize
// handlers (which close an open menu and draw the table anew) run at the next
// frame, and must not act on what the test does after.
export async function ventana(pagina, width, height) {
  await pagina.setViewportSize({width, height});
  await fotogramas(pagina);
}

// Presses Tab until the focused element matches `selector`.
export async function tabHasta(pagina, selector, maximo = 400) {
  for (let i = 0; i < maximo; i++) {
    if (await pagina.evaluate((s) => !!document.activeElement && document.activeElement.matches(s), selector)) return;
    await pagina.keyboard.press('Tab');
  }
  throw new Error(`el tabulador no llega a ${selector}`);
}

// The controls of a table that is one Tab stop, as the page's grid finds them.
export const CONTROLES_FILA = 'button:not(:disabled), a[href], input[type=checkbox]:not(:disabled)';

// Where the focus is in the table `tabla` (a selector), a table that is one
// Tab stop: the row among those with controls, the control along its row and
// the row's data; null when the focus is elsewhere.
export function focoEnTabla(pagina, tabla) {
  return pagina.evaluate(([tabla, controles]) => {
    const t = document.querySelector(tabla);
    const n = document.activeElement;
    if (!t || !n || !t.contains(n) || !n.closest('tbody tr')) return null;
    const tr = n.closest('tbody tr');
    const filas = [...t.querySelectorAll('tbody tr')].filter((f) => f.querySelector(controles));
    return {fila: filas.indexOf(tr), control: [...tr.querySelectorAll(controles)].indexOf(n), filas: filas.length, datos: {...tr.dataset}};
  }, [tabla, CONTROLES_FILA]);
}

// Puts the focus by keyboard on the control `destino` (a selector inside
// `tabla`) of a table that is one Tab stop: Tab to the table unless the focus
// is in it, then the arrows: up and down to the row, left and right along it.
export async function irEnTabla(pagina, tabla, destino, maximo = 600) {
  if (!(await focoEnTabla(pagina, tabla))) await tabHasta(pagina, `${tabla} [tabindex="0"]`);
  for (let k = 0; k < maximo; k++) {
    const tecla = await pagina.evaluate(([tabla, destino, controles]) => {
      const t = document.querySelector(tabla);
      const meta = t?.querySelector(destino);
      const aqui = document.activeElement;
      if (!meta) return null;
      if (meta === aqui) return '';
      const filas = [...t.querySelectorAll('tbody tr')].filter((f) => f.querySelector(controles));
      const fila = (n) => filas.indexOf(n.closest('tbody tr'));
      const control = (n) => [...n.closest('tbody tr').querySelectorAll(controles)].indexOf(n);
      if (fila(meta) !== fila(aqui)) return fila(meta) > fila(aqui) ? 'ArrowDown' : 'ArrowUp';
      return control(meta) > control(aqui) ? 'ArrowRight' : 'ArrowLeft';
    }, [tabla, destino, CONTROLES_FILA]);
    if (tecla === '') return;
    if (tecla === null) throw new Error(`${tabla} no tiene ${destino}`);
    await pagina.keyboard.press(tecla);
  }
  throw new Error(`las flechas no llegan a ${destino} en ${tabla}`);
}

// Goes by keyboard to a control of a table that is one Tab stop and presses Enter on it.
export async function pulsarEnTabla(pagina, tabla, destino) {
  await irEnTabla(pagina, tabla, destino);
  await pagina.keyboard.press('Enter');
}

// Tabs to a control and presses Enter on it.
export async function pulsar(pagina, selector) {
  await tabHasta(pagina, selector);
  await pagina.keyboard.press('Enter');
}

// Replaces a text box's content by keyboard.
export async function escribir(pagina, selector, texto) {
  await tabHasta(pagina, selector);
  await pagina.keyboard.press('Control+A');
  await pagina.keyboard.type(texto);
}

// The whole page, or with `completa` false what the window shows (an open dialog).
export async function captura(pagina, nombre, {completa = true} = {}) {
  fs.mkdirSync(CAPTURAS, {recursive: true});
  await pagina.screenshot({path: path.join(CAPTURAS, nombre + '.png'), fullPage: completa});
}

// True when the canvas inside `selector` has painted pixels.
export async function lienzoPintado(pagina, selector) {
  return pagina.evaluate((s) => {
    const c = document.querySelector(s + ' canvas');
    if (!c || !c.width || !c.height) return false;
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    for (let i = 3; i < d.length; i += 4) if (d[i] !== 0) return true;
    return false;
  }, selector);
}

// The status route answers (false while the server has not got it).
export async function hayEstado(url) {
  const r = await fetch(url + 'api/estado');
  return r.status === 200;
}

// A bank entry of strategy `id` on the hourly TST market: an "ema" cross
// genome with the given filters; `extra` overrides any key.
export function entradaBanco(id, extra = {}) {
  const medidas = (anual) => ({ops: 40, anual, pf: 1.4, caida: -12.0});
  return {
    id, clave: `TST|1h|1|ema|${id}`, cartera: null, hora: '17/12/2026 10:00', mercado: 'TST', clase: 'accion',
    tf: '1h', lado: 1, gen: {fam: 'ema', p: [10, 50], filtros: [], stop: 2.0, barras: 20, salida: 'fija', tp: 2.0, be: 0.0, sesion: false},
    tamano: 'riesgo', riesgo_pct: 1.0, grupo: null,
    reglas: {entrada: 'Compra cuando la media de 10 cruza por encima de la de 50', filtros: [], salida: 'Stop 2 ATR'},
    eleccion: medidas(8.0), ciegas: medidas(6.0), nota: 1.5, ranking: 'nota', generacion: 1,
    curva: [['2023-02-01', 0.5], ['2023-06-01', 1.5]], corte: '2023-05-01', examen: null, reserva: null,
    ...extra,
  };
}

// One test file's world: a data folder prepared by `preparar(datos)`, the
// launcher, a browser on its page and whether the status route answers
// (false on a server that does not have it yet). `cerrar` undoes it all.
// With `pruebas` the test-only launcher runs, whose fake tasks play scripts
// from the data folder.
export async function montar(preparar, {pruebas = false} = {}) {
  const carpeta = carpetaDatos();
  preparar(carpeta.datos);
  const servidor = await arrancar(carpeta.datos, {pruebas});
  // The browser comes in as the user's does: by the start-up address.
  const b = await navegador({llave: false});
  await b.pagina.goto(servidor.entrada);
  const conEstado = await hayEstado(servidor.url);
  if (conEstado) await b.pagina.waitForSelector('#g-mercado option[value="accion|TST"]', {state: 'attached'});
  return {
    carpeta, servidor, b, conEstado,
    async cerrar() {
      await b.nav.close();
      await servidor.parar();
      carpeta.borrar();
    },
  };
}
