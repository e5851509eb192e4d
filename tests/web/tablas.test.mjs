// Every table whose rows carry actions, by keyboard: one Tab reaches the
// table and the next one leaves it, the arrows go through its rows (Home and
// End to the first and last) and along a row, Enter or Space acts on the
// row's control. Robustness, the journal, the portfolios and the funding
// exams, each seen with its focused row at both window sizes.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {captura, entradaBanco, focoEnTabla, irEnTabla, mercado, pulsar, tabHasta, ventana} from './apoyo.mjs';
import {montarQuieto} from './banco_lleno.mjs';

const IDS = ['G00001', 'G00002', 'G00003'];

// The focus is on the stop of `tabla`: Shift+Tab leaves it backwards, one Tab
// comes back to the same control and the next Tab leaves the table.
async function unaParada(p, tabla) {
  const antes = await focoEnTabla(p, tabla);
  assert.ok(antes, `el foco no está en ${tabla}`);
  assert.ok(antes.filas > 1, `${tabla} tiene una sola fila`);
  await p.keyboard.press('Shift+Tab');
  assert.equal(await focoEnTabla(p, tabla), null, `Mayúsculas+Tab no sale de ${tabla}`);
  await p.keyboard.press('Tab');
  assert.deepEqual(await focoEnTabla(p, tabla), antes, `un Tab no vuelve a ${tabla}`);
  await p.keyboard.press('Tab');
  assert.equal(await focoEnTabla(p, tabla), null, `el segundo Tab no sale de ${tabla}`);
  await p.keyboard.press('Shift+Tab');
  assert.deepEqual(await focoEnTabla(p, tabla), antes);
}

// From the table's stop: End, Home and the arrows move through the rows, and
// across a row its controls, the column kept from row to row.
async function flechas(p, tabla, {controles = 1} = {}) {
  await tabHasta(p, `${tabla} [tabindex="0"]`);
  await p.keyboard.press('Home');
  const primera = await focoEnTabla(p, tabla);
  assert.equal(primera.fila, 0);
  await unaParada(p, tabla);
  await p.keyboard.press('End');
  assert.equal((await focoEnTabla(p, tabla)).fila, primera.filas - 1);
  await p.keyboard.press('Home');
  await p.keyboard.press('ArrowDown');
  assert.deepEqual([(await focoEnTabla(p, tabla)).fila, (await focoEnTabla(p, tabla)).control], [1, 0]);
  if (controles > 1) {
    await p.keyboard.press('ArrowRight');
    await p.keyboard.press('ArrowUp');
    assert.deepEqual([(await focoEnTabla(p, tabla)).fila, (await focoEnTabla(p, tabla)).control], [0, 1]);
    await p.keyboard.press('ArrowLeft');
  } else {
    await p.keyboard.press('ArrowUp');
  }
  assert.deepEqual([(await focoEnTabla(p, tabla)).fila, (await focoEnTabla(p, tabla)).control], [0, 0]);
  // What another program would see: a single control of the table in the Tab order.
  assert.equal(await p.$$eval(`${tabla} tbody [tabindex="0"]`, (l) => l.length), 1);
}

// The window at both sizes with the focus on the second row: its ring shows
// inside the window.
async function verFoco(p, tabla, nombre) {
  for (const [ancho, alto, sufijo] of [[1400, 1000, ''], [1024, 700, '-1024']]) {
    await ventana(p, ancho, alto);
    // Arrived at by an arrow after the resize, which brings the row into the window.
    for (const n of [1, 2]) await irEnTabla(p, tabla, `tbody tr:nth-child(${n}) :is(button, a[href], input)`);
    const anillo = await p.evaluate(() => {
      const n = document.activeElement;
      const r = n.getBoundingClientRect();
      return {visible: n.matches(':focus-visible') && getComputedStyle(n).outlineStyle !== 'none',
        dentro: r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth};
    });
    assert.deepEqual(anillo, {visible: true, dentro: true}, `${nombre} a ${ancho}×${alto}`);
    await captura(p, `${nombre}${sufijo}`, {completa: false});
  }
  await ventana(p, 1400, 1000);
}

describe('tablas por teclado', () => {
  let m, p;

  before(async () => {
    m = await montarQuieto((datos) => {
      mercado(datos, 'accion', 'TST', 12000);
      // Three strategies approved in the exam (portfolio candidates), each with a robustness result.
      const aprobada = (id, q) => entradaBanco(id, {gen: {...entradaBanco(id).gen, p: q}, examen: {aprobado: true}});
      fs.writeFileSync(path.join(datos, 'banco', 'banco.json'), JSON.stringify([
        aprobada('G00001', [10, 50]), aprobada('G00002', [5, 30]), aprobada('G00003', [20, 100])]));
      fs.writeFileSync(path.join(datos, 'banco', '.migracion_ciegas'), '');
      const pro = (veredicto) => ({pro: {veredicto, hora: '17/12/2026 12:00', wf: true, wfe: 0.81, matriz: true, spp: true, mc_ops: true, mc_precios: false}});
      fs.writeFileSync(path.join(datos, 'banco', 'resultados.json'),
        JSON.stringify({G00001: pro('ROBUSTA'), G00002: pro('DUDOSA'), G00003: pro('FRÁGIL')}));
      // Three trades in the journal.
      const op = (i) => ({fecha: '2026-12-01', activo: 'EURUSD', senal: 'ruptura', lado: 'compra', entrada: 1.1, stop: 1.09, objetivo: 1.12,
        salida: 1.11, R: 1.0, plan: 'sí', emocion: 3, nota: `operación ${i}`, estrategia: '', id: `a00${i}`, origen: 'a mano'});
      fs.writeFileSync(path.join(datos, 'reto.json'), JSON.stringify([1, 2, 3].map(op)));
      // Two portfolios already built.
      fs.mkdirSync(path.join(datos, 'carteras'), {recursive: true});
      for (const n of ['una', 'otra'])
        fs.writeFileSync(path.join(datos, 'carteras', `${n}.json`),
          JSON.stringify({hora: '17/12/2026 12:00', ok: true, texto: `Cartera ${n} de prueba.`, elegidas: ['G00001', 'G00002']}));
    });
    p = m.b.pagina;
  });

  after(async () => {
    await m?.cerrar();
  });

  test('robustez: una parada, las flechas por las pruebas, Intro abre su informe', async () => {
    await pulsar(p, 'button[data-vista="robustez"]');
    await p.waitForSelector('#r-tabla tr[data-id="G00003"]');
    await flechas(p, '#r-tabla', {controles: 2});
    await irEnTabla(p, '#r-tabla', 'tr[data-id="G00002"] [data-accion="informe"]');
    await p.keyboard.press('Enter');
    await p.waitForSelector('#r-titulo-informe:text-is("Informe de G00002")');
    await verFoco(p, '#r-tabla', 'teclado-robustez');
  });

  test('diario: una parada, las flechas por las operaciones, Intro pide borrar la suya', async () => {
    await pulsar(p, 'button[data-vista="reto"]');
    await p.waitForSelector('#j-tabla tr[data-id="a003"]');
    await flechas(p, '#j-tabla');
    await irEnTabla(p, '#j-tabla', 'tr[data-id="a002"] [data-accion="borrar"]');
    await p.keyboard.press('Enter');
    await p.waitForSelector('#dialogo-confirmar[open]:has-text("¿Borrar esta operación del diario?")');
    await p.keyboard.press('Escape');
    await p.waitForSelector('#dialogo-confirmar:not([open])', {state: 'attached'});
    assert.equal(await p.$$eval('#j-tabla tbody tr[data-id]', (l) => l.length), 3);
    await verFoco(p, '#j-tabla', 'teclado-diario');
  });

  test('carteras: las candidatas y las construidas, una parada cada una; Espacio elige, Intro abre', async () => {
    await pulsar(p, 'button[data-vista="carteras"]');
    await p.waitForSelector('#c-candidatas tr[data-id="G00003"]');
    await p.waitForSelector('#c-lista tr[data-nombre="otra"]');
    await flechas(p, '#c-candidatas', {controles: 2});
    await irEnTabla(p, '#c-candidatas', 'tr[data-id="G00003"] [data-accion="elegir"]');
    await p.keyboard.press('Space');
    assert.equal(await p.textContent('#c-elegidas'), '1 elegidas, 0 obligatorias.');
    await flechas(p, '#c-lista', {controles: 2});
    await irEnTabla(p, '#c-lista', 'tr[data-nombre="una"] [data-accion="abrir"]');
    await p.keyboard.press('Enter');
    await p.waitForSelector('#c-resultado h3:text-is("Cartera «una»")');
    await verFoco(p, '#c-lista', 'teclado-carteras');
    await verFoco(p, '#c-candidatas', 'teclado-candidatas');
  });

  test('fondeo: cada tabla de plantillas es una parada; Intro abre el detalle de la suya', async () => {
    await pulsar(p, 'button[data-vista="fondeo"]');
    await p.waitForSelector('#f-estrategia option[value="G00001"]', {state: 'attached'});
    await tabHasta(p, '#f-estrategia');
    await p.selectOption('#f-estrategia', 'G00001');
    await pulsar(p, '#f-calcular');
    const tablas = ['#f-tablas table[data-tramo="ciegas"]', '#f-tablas table[data-tramo="todo"]'];
    await p.waitForSelector(`${tablas[1]} tbody tr:nth-child(2)`);
    for (const t of tablas) await flechas(p, t);
    // From the first table one Tab goes to the second.
    await tabHasta(p, `${tablas[0]} [tabindex="0"]`);
    await p.keyboard.press('Tab');
    assert.ok(await focoEnTabla(p, tablas[1]));
    await p.keyboard.press('End');
    const ultima = (await focoEnTabla(p, tablas[1])).datos.regla;
    const nombre = await p.$eval(`${tablas[1]} tr[data-regla="${ultima}"] td`, (n) => n.textContent);
    await p.keyboard.press('Enter');
    await p.waitForSelector(`#f-detalle h3:text-is("Detalle: ${nombre}")`);
    await verFoco(p, tablas[1], 'teclado-fondeo');
    assert.deepEqual(m.b.fuera, []);
    assert.deepEqual(m.b.fallos, []);
  });
});
