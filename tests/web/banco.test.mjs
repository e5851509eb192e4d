// The bank full of 400 strategies on the real server: one line per strategy
// with the header and the ID in view, the row menu by keyboard, the quick
// filter, the reserve confirmation, and a view that keeps following the bank
// while the generator rewrites it every second.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {captura, fotogramas as dosFotogramas, mercado, montar, oirRespuestas, pulsar, tabHasta, ventana} from './apoyo.mjs';
import {accionFila, bancoLleno, examinadorQuieto, reescribirBanco} from './banco_lleno.mjs';

const N = 400;

describe('banco lleno', () => {
  let m, b, p, entradas;
  // Stops the bank's rewriting, also when a test fails while it runs (its
  // timer would keep this process alive).
  let detener = () => {};

  before(async () => {
    m = await montar((datos) => {
      mercado(datos, 'accion', 'TST', 12000);
      entradas = bancoLleno(datos, {n: N});
      examinadorQuieto(datos);
    }, {pruebas: true});
    ({b} = m);
    p = b.pagina;
    await ventana(p, 1400, 1000);
  });

  after(async () => {
    detener();
    await m?.cerrar();
  });

  // Two frames: a scroll of the box has drawn its rows.
  const fotogramas = () => dosFotogramas(p);

  // The rows of the table as the window shows them.
  const medidas = () => p.evaluate(() => {
    const caja = document.getElementById('b-caja').getBoundingClientRect();
    const filas = [...document.querySelectorAll('#b-tabla tbody tr[data-id]')];
    const altos = filas.map((f) => f.getBoundingClientRect().height);
    const enCaja = filas.filter((f) => {
      const r = f.getBoundingClientRect();
      return r.top >= caja.top && r.bottom <= caja.bottom;
    }).length;
    return {filas: filas.length, maxAlto: Math.max(...altos), enCaja, pagina: document.documentElement.scrollHeight,
      derecha: caja.right, ventana: window.innerWidth};
  });

  test('una línea por estrategia; la cabecera y el ID siguen a la vista al desplazar la tabla', async () => {
    await pulsar(p, 'button[data-vista="banco"]');
    await p.waitForSelector('#b-resumen:has-text("400 de 400 estrategias")');
    let r = await medidas();
    assert.ok(r.maxAlto < 34, `fila de ${r.maxAlto} px`);
    assert.ok(r.enCaja >= 25, `${r.enCaja} filas a la vista`);
    assert.ok(r.pagina < 2000, `página de ${r.pagina} px`);
    // The first column sorts by ID: G00001 first.
    assert.equal(await p.$eval('#b-tabla tbody tr[data-id]', (f) => f.dataset.id), 'G00001');
    await captura(p, 'banco-lleno-1400', {completa: false});
    // A click on a header sorts by that column; a second one turns the order round.
    const anuales = () => p.$$eval('#b-tabla tbody tr[data-id] td:nth-of-type(5)', (l) => l.map((n) => Number(n.textContent.replace(',', '.'))));
    await p.click('#b-tabla th button[data-col="5"]');
    let a = await anuales();
    assert.ok(a.length > 30);
    assert.deepEqual(a, [...a].sort((x, y) => x - y));
    await p.click('#b-tabla th button[data-col="5"]');
    a = await anuales();
    assert.deepEqual(a, [...a].sort((x, y) => y - x));
    assert.equal(await p.getAttribute('#b-tabla thead th:nth-child(6)', 'aria-sort'), 'descending');
    await p.click('#b-tabla th button[data-col="0"]');

    // Scrolled down and right, the header row and the ID column stay at the
    // box's edges, and the rows that came into view are drawn.
    await p.$eval('#b-caja', (caja) => {
      caja.scrollTop = 3000;
      caja.scrollLeft = 3000;
    });
    await fotogramas();
    const bordes = await p.evaluate(() => {
      const caja = document.getElementById('b-caja');
      const c = caja.getBoundingClientRect();
      const th = document.querySelector('#b-tabla thead th:nth-child(3)').getBoundingClientRect();
      const fila = [...document.querySelectorAll('#b-tabla tbody tr[data-id]')].find((f) => f.getBoundingClientRect().top > c.top + 60);
      const id = fila.querySelector('th.id').getBoundingClientRect();
      return {arriba: th.top - c.top, izquierda: id.left - c.left, desplazada: caja.scrollLeft > 0 && caja.scrollTop > 0, texto: fila.querySelector('th.id').textContent};
    });
    assert.ok(bordes.desplazada);
    assert.ok(Math.abs(bordes.arriba) <= 2, `cabecera a ${bordes.arriba} px`);
    assert.ok(Math.abs(bordes.izquierda) <= 2, `ID a ${bordes.izquierda} px`);
    // Rows of 27 px from the top of the box: about row 3000 / 27 = 111 is at its top.
    const n = Number(bordes.texto.slice(1, 6));
    assert.ok(n > 100 && n < 125, bordes.texto);
    await captura(p, 'banco-lleno-1400-desplazado', {completa: false});
    await p.evaluate(() => { const c = document.getElementById('b-caja'); c.scrollTop = 0; c.scrollLeft = 0; });
    await fotogramas();

    await ventana(p, 1024, 700);
    r = await medidas();
    assert.ok(r.enCaja >= 15, `${r.enCaja} filas a la vista`);
    assert.ok(r.derecha <= r.ventana, `la tabla sale de la ventana: ${r.derecha} > ${r.ventana}`);
    await captura(p, 'banco-lleno-1024', {completa: false});
    await ventana(p, 1400, 1000);
  });

  test('las flechas recorren las filas; Intro abre su menú, las flechas lo recorren, Escape lo cierra', async () => {
    await p.focus('#b-tabla th button[data-col="0"]');
    await p.keyboard.press('ArrowDown');
    await p.keyboard.press('ArrowDown');
    assert.equal(await p.evaluate(() => document.activeElement.closest('tr')?.dataset.id), 'G00002');
    await p.keyboard.press('ArrowUp');
    await p.keyboard.press('Enter');
    await p.waitForSelector('#b-menu[role="menu"]');
    const foco = () => p.evaluate(() => document.activeElement.dataset.accion);
    assert.equal(await foco(), 'detalle');
    assert.equal(await p.getAttribute('#b-tabla tr[data-id="G00001"] button.menu-fila', 'aria-expanded'), 'true');
    await p.keyboard.press('ArrowDown');
    assert.equal(await foco(), 'ficha');
    assert.equal(await p.getAttribute('#b-menu a[data-accion="ficha"]', 'href'), 'ficha?id=G00001');
    await p.keyboard.press('End');
    assert.equal(await foco(), 'ib');
    await p.keyboard.press('ArrowDown');
    assert.equal(await foco(), 'detalle');
    const acciones = await p.$$eval('#b-menu [role="menuitem"]', (n) => n.map((x) => x.dataset.accion));
    assert.deepEqual(acciones, ['detalle', 'ficha', 'examen', 'reserva', 'pro-rapida', 'pro-completa', 'montecarlo', 'reglas', 'mt5', 'ninja', 'ib']);
    // The menu lies over the rows below it, inside the window.
    const caja = await p.$eval('#b-menu', (n) => {
      const r = n.getBoundingClientRect();
      return {dentro: r.bottom <= window.innerHeight && r.right <= window.innerWidth, arriba: document.elementFromPoint(r.left + 20, r.bottom - 8)?.closest('#b-menu') !== null};
    });
    assert.deepEqual(caja, {dentro: true, arriba: true});
    await captura(p, 'banco-menu', {completa: false});
    await p.keyboard.press('Escape');
    await p.waitForSelector('#b-menu', {state: 'detached'});
    assert.equal(await p.evaluate(() => document.activeElement.closest('tr')?.dataset.id), 'G00001');

    // An action of the menu: the detail opens, and Escape gives the focus back to the row.
    await accionFila(p, 'G00010', 'detalle');
    await p.waitForSelector('#dialogo-detalle[open]');
    await p.keyboard.press('Escape');
    await p.waitForSelector('#dialogo-detalle:not([open])', {state: 'attached'});
    assert.equal(await p.evaluate(() => document.activeElement.closest('tr')?.dataset.id), 'G00010');
  });

  test('un desplazamiento hecho antes de abrir el menú no lo cierra; uno después, sí', async () => {
    // The box scrolled and the menu opened in one go, as keys that waited on a
    // busy page act together: the scroll's event comes after the menu is open.
    await p.click('button[data-vista="banco"]');
    await p.waitForSelector('#b-tabla tr[data-id="G00020"]');
    await p.evaluate(() => {
      document.getElementById('b-caja').scrollTop = 270;
      document.querySelector('#b-tabla tr[data-id="G00020"] button.menu-fila').click();
    });
    await fotogramas();
    assert.ok(await p.$('#b-menu'), 'el menú se cerró con un desplazamiento anterior');
    await p.$eval('#b-caja', (c) => (c.scrollTop += 54));
    await p.waitForSelector('#b-menu', {state: 'detached'});
    await p.$eval('#b-caja', (c) => (c.scrollTop = 0));
    await fotogramas();
  });

  test('el filtro rápido busca en las columnas a la vista, también el nombre de las marcas', async () => {
    const casos = [
      ['eurusd 4h', 20, (f) => f.includes('EURUSD') && f.includes('4h')],
      ['Aprobado', 40, (f) => f.includes('✔')],
      ['volver al paso', 13, (f) => f.includes('Volver al paso 2')],
      ['nada-así', 0, () => false],
    ];
    await p.focus('#b-filtro');
    for (const [texto, n, cumple] of casos) {
      await p.keyboard.press('Control+A');
      await p.keyboard.type(texto);
      const filas = await p.$$eval('#b-tabla tbody tr[data-id]', (l) => l.map((f) => f.textContent));
      assert.equal(filas.length, n, texto);
      assert.ok(filas.every(cumple), texto);
      assert.match(await p.textContent('#b-resumen'), n === 1 ? /1 coincide con el filtro/ : new RegExp(`${n} coinciden con el filtro`));
    }
    assert.equal(await p.textContent('#b-aviso'), 'Ninguna estrategia coincide con el filtro.');
    await p.keyboard.press('Control+A');
    await p.keyboard.type('btcusdt');
    await captura(p, 'banco-filtro', {completa: false});
    await p.keyboard.press('Control+A');
    await p.keyboard.press('Delete');
    await p.waitForSelector('#b-resumen:not(:has-text("coincide"))');
    assert.match(await p.textContent('#b-resumen'), /^400 de 400 estrategias/);
  });

  test('«Reserva» pide confirmación con la estrategia, su examen y los intentos; sin examen aprobado lo dice', async () => {
    const enviadas = [];
    await p.route('**/api/accion', async (ruta) => {
      enviadas.push(ruta.request().postDataJSON());
      await ruta.fulfill({contentType: 'application/json', body: JSON.stringify({ok: true, texto: 'Prueba de la reserva en marcha.'})});
    });
    const casos = [
      ['G00010', /^¿Probar G00010 en la reserva\? Su examen: aprobado\. Quedan 2 de 2 intentos este mes/],
      ['G00001', /^G00001 no ha aprobado el examen \(lo suspendió\): .*¿Probarla de todos modos\? Quedan 2 de 2 intentos/],
      ['G00005', /^G00005 no ha aprobado el examen \(todavía no lo ha hecho\)/],
    ];
    for (const [id, texto] of casos) {
      await accionFila(p, id, 'reserva');
      await p.waitForSelector('#dialogo-confirmar[open]');
      assert.match(await p.textContent('#dialogo-confirmar p'), texto);
      if (id === 'G00001') await captura(p, 'banco-reserva-sin-examen', {completa: false});
      await p.keyboard.press('Escape');
      await p.waitForSelector('#dialogo-confirmar:not([open])', {state: 'attached'});
    }
    assert.deepEqual(enviadas, []);
    await accionFila(p, 'G00010', 'reserva');
    await p.waitForSelector('#dialogo-confirmar[open]');
    await pulsar(p, '#dialogo-confirmar button.peligro');
    await p.waitForSelector('.mensaje.ok:has-text("Prueba de la reserva en marcha.")');
    assert.deepEqual(enviadas, [{accion: 'reserva', id: 'G00010'}]);
    await p.unroute('**/api/accion');
  });

  test('con el banco reescrito cada segundo la vista lo sigue y el estado no trae el banco que no cambió', async (t) => {
    await p.click('button[data-vista="banco"]');
    await p.$eval('#b-caja', (c) => (c.scrollTop = 0));
    // The generator writes the same bank again and again: every reply stays
    // small. A reply already under way when the writes began is let go.
    let parar = (detener = reescribirBanco(m.carpeta.datos, entradas, {cada: 1000}));
    const previa = oirRespuestas(p, '/api/estado');
    await previa.esperar(1);
    previa.parar();
    const respuestas = oirRespuestas(p, '/api/estado');
    await respuestas.esperar(2);
    respuestas.parar();
    parar();
    const {tamanos} = respuestas;
    for (const n of tamanos) assert.ok(n < 50000, `respuesta de ${n} bytes`);
    t.diagnostic(`respuesta del estado sin cambios: ${Math.max(...tamanos)} bytes`);

    // Three strategies change every second: only their rows are painted again.
    const antes = await p.evaluate(() => {
      for (const f of document.querySelectorAll('#b-tabla tbody tr[data-id]')) f.__de_antes = true;
      return document.querySelector('#b-tabla tr[data-id="G00001"] td:nth-of-type(4)').textContent;
    });
    parar = detener = reescribirBanco(m.carpeta.datos, entradas, {cada: 1000, cambios: 3});
    await p.waitForFunction((a) => document.querySelector('#b-tabla tr[data-id="G00001"] td:nth-of-type(4)').textContent !== a, antes);
    assert.equal(await p.$$eval('#b-tabla tbody tr[data-id]', (l) => l.filter((f) => !f.__de_antes).length), 0);

    // A sort click sorts the drawn rows while the bank keeps changing (how
    // fast is measured in orden.bench.mjs).
    const notas = () => p.$$eval('#b-tabla tbody tr[data-id] td:nth-of-type(4)', (l) => l.map((n) => Number(n.textContent.replace(',', '.'))));
    await p.click('#b-tabla th button[data-col="4"]');
    const a = await notas();
    assert.ok(a.length > 30);
    assert.deepEqual(a, [...a].sort((x, y) => x - y));
    await p.click('#b-tabla th button[data-col="0"]');
    assert.equal(await p.$eval('#b-tabla tbody tr[data-id]', (f) => f.dataset.id), 'G00001');
    assert.equal(await p.$eval('#b-tabla th:first-child', (n) => n.getAttribute('aria-sort')), 'ascending');

    // Hidden, the view paints nothing; shown again it catches up.
    await p.click('button[data-vista="progreso"]');
    const oculta = await p.$eval('#b-tabla tr[data-id="G00001"] td:nth-of-type(4)', (n) => n.textContent);
    // Two status replies while hidden, with the bank changing under them.
    const mientras = oirRespuestas(p, '/api/estado');
    await mientras.esperar(2);
    mientras.parar();
    assert.equal(await p.$eval('#b-tabla tr[data-id="G00001"] td:nth-of-type(4)', (n) => n.textContent), oculta);
    parar();
    await p.click('button[data-vista="banco"]');
    await p.waitForFunction(([id, n]) => document.querySelector(`#b-tabla tr[data-id="${id}"] td:nth-of-type(4)`).textContent === n,
      ['G00001', new Intl.NumberFormat('es-ES', {minimumFractionDigits: 3, maximumFractionDigits: 3}).format(entradas[0].nota)]);
    assert.deepEqual(b.fuera, []);
    assert.deepEqual(b.fallos, []);
  });
});
