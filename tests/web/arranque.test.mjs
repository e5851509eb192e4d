// Starting a search from the panel: on a data folder without markets
// "Iniciar" says what to do and sends nothing, and the server refuses a
// market without candles whatever the page sends; with a market, the panel
// says the generator runs as soon as the server has said so, without waiting
// for the next status.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {arrancar, captura, carpetaDatos, hasta, mercado, navegador, pulsar} from './apoyo.mjs';

const QUE_HACER = 'Elige un mercado con datos. Si aún no tienes ninguno, descárgalo o impórtalo en la vista Datos.';
const ESPERA = 'Aún se está leyendo la lista de mercados: elige uno cuando aparezca y vuelve a pulsar «Iniciar».';

// The launcher on a data folder prepared by `preparar`, and a browser on its page.
async function abrir(preparar) {
  const carpeta = carpetaDatos();
  preparar(carpeta.datos);
  const servidor = await arrancar(carpeta.datos, {pruebas: true});
  const b = await navegador();
  await b.pagina.goto(servidor.url);
  return {carpeta, servidor, b, async cerrar() {
    await b.nav.close();
    await servidor.parar();
    carpeta.borrar();
  }};
}

const accion = async (url, cuerpo) => (await fetch(url + 'api/accion', {method: 'POST', body: JSON.stringify(cuerpo)})).json();

describe('iniciar sin datos', () => {
  let m;
  before(async () => {
    m = await abrir(() => {});
  });
  after(async () => {
    await m?.cerrar();
  });

  test('sin mercados, «Iniciar» dice qué hacer y no envía nada; el servidor tampoco arranca nada', async () => {
    const p = m.b.pagina;
    await p.waitForSelector('#g-mercado option:text-is("No hay mercados: descarga o importa datos")', {state: 'attached'});
    const enviadas = [];
    p.on('request', (r) => r.url().includes('/api/accion') && enviadas.push(r.postData()));
    await pulsar(p, '#g-iniciar');
    await p.waitForSelector(`#g-avisos .mensaje.error:text-is("${QUE_HACER}")`);
    await pulsar(p, '#g-iniciar');
    assert.equal(await p.$$eval('#g-avisos .mensaje', (l) => l.length), 1, 'the same refusal twice is one message');
    assert.deepEqual(enviadas, []);
    await captura(p, 'arranque-sin-datos', {completa: false});

    // What an older page, or another program, sends: the saved market, which has no candles.
    const r = await accion(m.servidor.url, {accion: 'iniciar', config: {}});
    assert.deepEqual(r, {ok: false, texto: 'NVDA no tiene datos en 4h: descárgalos o impórtalos en la vista Datos y vuelve a iniciar.'});
    const estado = await (await fetch(m.servidor.url + 'api/estado')).json();
    assert.equal(estado.en_marcha, false);
    assert.ok(!fs.existsSync(path.join(m.carpeta.datos, 'banco', 'config.json')), 'nothing written');
    assert.ok(!fs.existsSync(path.join(m.carpeta.datos, 'tareas', 'generar.json')), 'no task started');
    assert.deepEqual(m.b.fallos, []);
  });
});

describe('iniciar con datos', () => {
  let m;
  before(async () => {
    m = await abrir((datos) => {
      mercado(datos, 'accion', 'TST', 3000);
      fs.mkdirSync(path.join(datos, 'falsas'), {recursive: true});
      fs.writeFileSync(path.join(datos, 'falsas', 'generador_.txt'), 'dormir 120\n');
    });
  });
  after(async () => {
    await m?.cerrar();
  });

  test('«Iniciar» pulsado antes de que llegue la lista de mercados no arranca nada y dice que esperes', async () => {
    // A second page whose status replies (which bring the market list) are held from the start.
    const p = await m.b.contexto.newPage();
    p.setDefaultTimeout(120000);
    let soltar;
    const retenido = new Promise((r) => (soltar = r));
    let pedidos = 0;
    await p.route('**/api/estado*', async (ruta) => {
      pedidos++;
      await retenido;
      await ruta.continue({headers: {...ruta.request().headers(), 'x-token': m.servidor.token}}).catch(() => {});
    });
    const enviadas = [];
    const fallos = [];
    p.on('request', (r) => r.url().includes('/api/accion') && enviadas.push(r.postData()));
    p.on('pageerror', (e) => fallos.push(String(e)));
    await p.goto(m.servidor.url);
    await hasta(() => pedidos > 0, 120000, 'el primer estado pedido');
    await pulsar(p, '#g-iniciar');
    await p.waitForSelector(`#g-avisos .mensaje.error:text-is("${ESPERA}")`);
    assert.equal(await p.$$eval('.mensaje.ok', (l) => l.length), 0);
    assert.deepEqual(enviadas, []);
    await captura(p, 'arranque-cargando', {completa: false});
    soltar();
    await p.unroute('**/api/estado*');
    // The list comes: the saved market of the folder is offered, and nothing ran.
    await p.waitForSelector('#g-mercado option[value="accion|TST"]', {state: 'attached'});
    const estado = await (await fetch(m.servidor.url + 'api/estado')).json();
    assert.equal(estado.en_marcha, false);
    assert.ok(!fs.existsSync(path.join(m.carpeta.datos, 'tareas', 'generar.json')), 'no task started');
    assert.deepEqual(enviadas, []);
    assert.deepEqual(fallos, []);
    await p.close();
  });

  test('el panel dice «en marcha» en cuanto el servidor lo acepta, sin esperar al siguiente estado', async () => {
    const p = m.b.pagina;
    await p.waitForSelector('#g-mercado option[value="accion|TST"]', {state: 'attached'});
    await p.waitForSelector('#g-marcha:text-is("El generador está parado.")');
    // From now on no status reply reaches the page.
    let soltar;
    const retenido = new Promise((r) => (soltar = r));
    await p.route('**/api/estado*', async (ruta) => {
      await retenido;
      await ruta.continue().catch(() => {});
    });
    await pulsar(p, '#g-iniciar');
    await p.waitForSelector('#g-avisos .mensaje.ok:has-text("Generador en marcha.")');
    assert.equal(await p.textContent('#g-marcha'), 'El generador está en marcha.');
    await captura(p, 'arranque-en-marcha', {completa: false});
    soltar();
    await p.unroute('**/api/estado*');
    // The status, once it comes, says the same.
    await p.waitForSelector('#p-banderas li[data-clave="en_marcha"]:text-is("Generador: sí")');
    assert.equal(await p.textContent('#g-marcha'), 'El generador está en marcha.');
    await accion(m.servidor.url, {accion: 'parar'});
    assert.deepEqual(m.b.fallos, []);
  });
});
