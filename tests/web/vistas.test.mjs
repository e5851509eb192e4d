// The editor, the settings, a bank entry whose texts carry HTML, and closing
// Trivela, all through the real server and by keyboard.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {captura, escribir, lienzoPintado, mercado, montar, pulsar, tabHasta} from './apoyo.mjs';

const MALICIOSO = '<img src=x onerror="window.__xss=1">';

// A bank entry as the generator writes it, with HTML in its rules and group.
function entradaMaliciosa() {
  const medidas = (anual) => ({ops: 40, anual, pf: 0.9, caida: -12.0});
  return {
    id: 'G00001', clave: 'TST|4h|1|ema|x', cartera: null, hora: '17/12/2026 10:00', mercado: 'TST', clase: 'accion',
    tf: '4h', lado: 1, gen: {fam: 'ema', p: [10, 50], filtros: [], stop: 2.0, barras: 20, salida: 'fija', tp: 2.0, be: 0.0, sesion: false},
    tamano: 'riesgo', riesgo_pct: 1.0, grupo: MALICIOSO,
    reglas: {entrada: 'Compra ' + MALICIOSO, filtros: ['<script>window.__xss=2</script>'], salida: 'Sale <b>ya</b>'},
    eleccion: medidas(5.0), ciegas: medidas(-3.0), nota: 1.5, ranking: 'nota', generacion: 1,
    curva: [['2023-02-01', 0.5], ['2023-06-01', 1.5]], corte: '2023-05-01', examen: null, reserva: null,
  };
}

describe('vistas', () => {
  let m, servidor, b, conEstado;

  before(async () => {
    m = await montar((datos) => {
      mercado(datos, 'accion', 'TST', 12000);
      fs.writeFileSync(path.join(datos, 'banco', 'banco.json'), JSON.stringify([entradaMaliciosa()]));
      // Both reserve attempts of this month already used by other strategies.
      const hoy = new Date();
      const hora = `${String(hoy.getDate()).padStart(2, '0')}/${String(hoy.getMonth() + 1).padStart(2, '0')}/${hoy.getFullYear()} 09:00`;
      fs.writeFileSync(path.join(datos, 'banco', 'resultados.json'),
        JSON.stringify({G00090: {reserva_pedida: hora}, G00091: {reserva_pedida: hora}}));
      // A bank already moved to the blind-stretch rule: the start-up keeps it as it is.
      fs.writeFileSync(path.join(datos, 'banco', '.migracion_ciegas'), '');
    });
    ({servidor, b, conEstado} = m);
  });

  after(async () => {
    await m?.cerrar();
  });

  test('la página no lleva el token y no pide nada fuera de 127.0.0.1', async () => {
    assert.ok(!(await b.pagina.content()).includes(servidor.token));
    assert.ok(!(await b.pagina.evaluate(() => document.cookie)).includes(servidor.token));
    assert.deepEqual(b.fuera, []);
    assert.deepEqual(b.fallos, []);
  });

  test('el editor prueba la estrategia y dibuja su curva con el corte', async (t) => {
    if (!conEstado) return t.skip('el servidor no da /api/estado (404) en esta rama');
    const p = b.pagina;
    await tabHasta(p, '#g-mercado');
    await p.keyboard.type('TST');
    await tabHasta(p, '#g-tf');
    await p.keyboard.type('4h');
    await pulsar(p, 'button[data-vista="editor"]');
    await pulsar(p, '#e-describir');
    await p.waitForSelector('#e-resultado :text("COMPRAR")');
    assert.equal(await p.$('#e-curva'), null);
    await pulsar(p, '#e-probar');
    await p.waitForSelector('#e-curva canvas');
    await p.waitForFunction(() => document.querySelector('#e-curva')?.dataset.corte);
    assert.ok(await lienzoPintado(p, '#e-curva'));
    const corte = await p.$eval('#e-curva', (n) => n.dataset.corte);
    assert.match(corte, /^\d{4}-\d\d-\d\d$/);
    // The legend names the day of the point under the cursor as the server
    // sent it, day first, whatever the browser's time zone.
    const {dia, leyenda} = await p.$eval('#e-curva', (n) => {
      const g = n._grafico;
      g.setCursor({left: g.valToPos(g.data[0][0], 'x'), top: 10});
      return {dia: new Date(g.data[0][0] * 1000).toISOString().slice(0, 10), leyenda: n.querySelector('.u-legend .u-value').textContent};
    });
    assert.equal(leyenda, dia.split('-').reverse().join('/'));
    await captura(p, 'editor');
  });

  test('los ajustes se guardan con el mensaje en verde', async (t) => {
    if (!conEstado) return t.skip('el servidor no da /api/estado (404) en esta rama');
    const p = b.pagina;
    await pulsar(p, 'button[data-vista="ajustes"]');
    await escribir(p, '#a-capital', '25000');
    await p.keyboard.press('Enter');
    const ok = await p.waitForSelector('.mensaje.ok:has-text("Ajustes guardados")');
    assert.match(await ok.textContent(), /^Ajustes guardados \(capital 25\.000 \$\)/);
    assert.match(await p.textContent('#a-datos'), new RegExp(path.basename(m.carpeta.datos)));
    await captura(p, 'ajustes');
  });

  test('el HTML de una estrategia se ve como texto y no se ejecuta; sin intentos, la reserva se apaga', async (t) => {
    if (!conEstado) return t.skip('el servidor no da /api/estado (404) en esta rama');
    const p = b.pagina;
    await pulsar(p, 'button[data-vista="banco"]');
    const fila = await p.waitForSelector('#b-tabla tr[data-id="G00001"]');
    const texto = await fila.textContent();
    assert.ok(texto.includes(MALICIOSO), texto);
    assert.ok((await fila.$eval('td.regla', (n) => n.title)).includes('<script>window.__xss=2</script>'));
    assert.equal(await p.$$eval('#b-tabla img, #b-tabla script, #b-tabla b', (n) => n.length), 0);
    assert.equal(await p.evaluate(() => window.__xss), undefined);
    await p.focus('#b-tabla tr[data-id="G00001"] button.menu-fila');
    await p.keyboard.press('Enter');
    const reserva = await p.waitForSelector('#b-menu button[data-accion="reserva"]', {state: 'attached'});
    assert.equal(await reserva.textContent(), 'Reserva (quedan 0 de 2)');
    assert.ok(await reserva.isDisabled());
    await captura(p, 'banco-texto');
    await p.keyboard.press('Escape');
  });

  test('vaciar el banco pide confirmación y la estrategia pasa a las archivadas', async (t) => {
    if (!conEstado) return t.skip('el servidor no da /api/estado (404) en esta rama');
    const p = b.pagina;
    await pulsar(p, 'button[data-vista="banco"]');
    await pulsar(p, '#b-vaciar');
    await p.waitForSelector('#dialogo-confirmar[open]');
    await pulsar(p, '#dialogo-confirmar button.peligro');
    await p.waitForSelector('.mensaje.ok:text-is("Banco vaciado: 1 estrategias al archivo.")');
    await p.waitForSelector('#b-archivadas li:has-text("G00001")');
    assert.equal(await p.$('#b-tabla tr[data-id]'), null);
    await captura(p, 'banco-vaciado');
  });

  test('una respuesta que falta se ve como «sin respuesta» y el siguiente sondeo vuelve a preguntar', async (t) => {
    if (!conEstado) return t.skip('el servidor no da /api/estado (404) en esta rama');
    const p = b.pagina;
    const cortar = (ruta) => ruta.abort();
    await p.route('**/api/estado*', cortar);  // with the stamp of the bank held in its query
    await p.route('**/api/accion', cortar);
    await p.waitForSelector('#conexion:text-is("sin respuesta")');
    // A server that keeps silent: a banner says so and the controls wait, greyed.
    await p.waitForSelector('#caido', {state: 'visible'});
    assert.equal(await p.$eval('.cuerpo', (n) => n.inert && n.classList.contains('en-pausa')), true);
    await captura(p, 'servidor-parado', {completa: false});
    await p.unroute('**/api/estado*', cortar);
    await p.waitForSelector('#conexion:has-text("conectado")');
    await p.waitForSelector('#caido', {state: 'hidden'});
    assert.equal(await p.$eval('.cuerpo', (n) => n.inert), false);
    // An action without a reply.
    await pulsar(p, 'button[data-vista="ajustes"]');
    await pulsar(p, '#a-guardar');
    await p.waitForSelector('.mensaje.error:text-is("sin respuesta")');
    // A red message stays until its button closes it, by keyboard too.
    await pulsar(p, '.mensaje.error button.cerrar');
    await p.waitForSelector('.mensaje.error:text-is("sin respuesta")', {state: 'detached'});
    await p.unroute('**/api/accion', cortar);
  });

  test('con la pestaña oculta no se pregunta el estado; al volver, sí', async (t) => {
    if (!conEstado) return t.skip('el servidor no da /api/estado (404) en esta rama');
    const p = b.pagina;
    const visibilidad = (v) => p.evaluate((v) => {
      Object.defineProperty(document, 'visibilityState', {value: v, configurable: true});
      document.dispatchEvent(new Event('visibilitychange'));
    }, v);
    // The page's own calls are counted where they start, so a request sent
    // just before hiding and seen late by the test cannot count.
    await p.evaluate(() => {
      window.__estados = 0;
      const original = window.fetch;
      window.fetch = (recurso, ...resto) => {
        if (String(recurso).includes('api/estado')) window.__estados++;
        return original(recurso, ...resto);
      };
    });
    await visibilidad('hidden');
    await p.evaluate(() => (window.__estados = 0));
    // More than two polling periods of the page's own clock.
    await p.evaluate(() => new Promise((r) => setTimeout(r, 4500)));
    assert.equal(await p.evaluate(() => window.__estados), 0);
    await visibilidad('visible');
    await p.waitForFunction(() => window.__estados >= 1);
  });

  test('Escape cierra la confirmación; "Cerrar Trivela" deja «Trivela cerrado» y deja de preguntar', async () => {
    const p = b.pagina;
    await pulsar(p, 'button[data-vista="ajustes"]');
    await pulsar(p, '#a-salir');
    await p.waitForSelector('#dialogo-confirmar[open]');
    await p.keyboard.press('Escape');
    await p.waitForSelector('#dialogo-confirmar:not([open])', {state: 'attached'});
    assert.equal(servidor.hijo.exitCode, null);

    await pulsar(p, '#a-salir');
    await p.waitForSelector('#dialogo-confirmar[open]');
    await pulsar(p, '#dialogo-confirmar button.peligro');
    await p.waitForSelector('#cerrado:not([hidden])');
    assert.match(await p.textContent('#cerrado'), /Trivela cerrado/);
    await captura(p, 'cerrado');
    await servidor.terminado;
    let pedidas = 0;
    p.on('request', (r) => r.url().includes('/api/estado') && pedidas++);
    await p.waitForTimeout(4500);
    assert.equal(pedidas, 0);
    assert.deepEqual(b.fuera, []);
    assert.deepEqual(b.fallos, []);
  });
});
