// How numbers and dates read: a bank column keeps one number of decimals;
// the journal's prices keep their market's decimals and its dates read as
// the rest of the interface writes them; the texts of the rules and of the
// exam write decimal commas; an exam criterion that could not be measured is
// shown as such, with its verdict; the detail has no stray line.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {captura, entradaBanco, mercado, pulsar, ventana} from './apoyo.mjs';
import {montarQuieto} from './banco_lleno.mjs';

// Measures with as many decimals as the generator happens to leave.
const CIEGAS = [[4.215, 1.4, -12], [5.17, 1.19, -3.5], [141, 2, -20.25]];
const ISO = /\b\d{4}-\d\d-\d\d\b/;

describe('cifras y fechas', () => {
  let m, p;

  before(async () => {
    m = await montarQuieto((datos) => {
      mercado(datos, 'accion', 'TST', 12000);
      const banco = CIEGAS.map(([anual, pf, caida], i) => entradaBanco(`G0000${i + 1}`, {
        nota: [1.5, 2.25, 3][i], ciegas: {ops: 40, anual, pf, caida}, eleccion: {ops: 40, anual: anual * 1.2, pf, caida},
        reglas: {entrada: 'Compra cuando la media de 10 cruza por encima de la de 50', filtros: ['el ADX de 14 está por encima de 25.5'],
          salida: 'stop a 2.0 ATR y objetivo a 4.0 ATR, o a las 20 velas'},
      }));
      fs.writeFileSync(path.join(datos, 'banco', 'banco.json'), JSON.stringify(banco));
      fs.writeFileSync(path.join(datos, 'banco', '.migracion_ciegas'), '');
      // An exam without the market's return: its comparison could not be measured.
      const criterios = [['30 operaciones a ciegas', true], ['+10 %/año', true], ['gana a comprar y mantener', true], ['supera al azar (p < 0.01)', true]];
      fs.writeFileSync(path.join(datos, 'banco', 'resultados.json'), JSON.stringify({
        G00001: {examen: {hora: '01/12/2026 10:00', criterios, aprobado: true, p: 0.004, por_ano: {2023: 4.1}}},
      }));
    });
    p = m.b.pagina;
  });

  after(async () => {
    await m?.cerrar();
  });

  test('cada columna del banco con el mismo número de decimales', async () => {
    await pulsar(p, 'button[data-vista="banco"]');
    await p.waitForSelector('#b-tabla tr[data-id="G00003"]');
    const columnas = await p.$$eval('#b-tabla thead th', (ths) => ths.map((th, i) => [th.textContent, i]).filter(([, i]) => i > 0));
    const decimales = (t) => (t.includes(',') ? t.split(',')[1].replace(/\D/g, '').length : 0);
    for (const [titulo, i] of columnas) {
      const celdas = await p.$$eval(`#b-tabla tbody tr[data-id] > :nth-child(${i + 1})`, (l) => l.map((n) => n.textContent));
      if (!celdas.every((t) => /^-?[\d.]+(,\d+)?$/.test(t))) continue;  // not a column of numbers
      const d = new Set(celdas.map(decimales));
      assert.equal(d.size, 1, `${titulo}: ${celdas.join(' | ')}`);
    }
    const anual = await p.$$eval('#b-tabla tbody tr[data-id] > :nth-child(6)', (l) => l.map((n) => n.textContent));
    assert.deepEqual(anual, ['4,2', '5,2', '141,0']);
    assert.match(await p.$eval('#b-tabla tr[data-id="G00001"] td.regla', (n) => n.title), /stop a 2,0 ATR y objetivo a 4,0 ATR/);
    await captura(p, 'cifras-banco', {completa: false});
    await ventana(p, 1024, 700);
    await captura(p, 'cifras-banco-1024', {completa: false});
    await ventana(p, 1400, 1000);
  });

  test('el detalle: criterio sin medir marcado como tal, comas decimales, fechas dd/mm/aaaa y ninguna línea «null»', async () => {
    await p.focus('#b-tabla tr[data-id="G00001"] button.menu-fila');
    await p.keyboard.press('Enter');
    await p.waitForSelector('#b-menu [data-accion="detalle"]');
    await p.keyboard.press('Enter');
    await p.waitForSelector('#d-examen', {timeout: 120000});
    const filas = await p.$$eval('#d-examen tbody tr', (l) => l.map((f) => [f.cells[0].textContent, f.cells[1].textContent, f.className]));
    assert.deepEqual(filas.find(([, c]) => c === 'gana a comprar y mantener'), ['○', 'gana a comprar y mantener', 'sin-medir']);
    assert.deepEqual(filas.find(([, c]) => c.startsWith('supera')), ['✔', 'supera al azar (p < 0,01)', 'pasa']);
    assert.match(await p.$eval('#d-examen tr.sin-medir [role="img"]', (n) => n.getAttribute('aria-label')), /sin medir: cuenta como cumplido/);
    const texto = await p.$eval('#dialogo-detalle', (d) => d.innerText);
    assert.match(texto, /stop a 2,0 ATR y objetivo a 4,0 ATR/);
    assert.match(texto, /por encima de 25,5/);
    assert.doesNotMatch(texto, ISO);
    assert.match(texto, /corte a ciegas \d\d\/\d\d\/\d{4}/);
    const sueltas = await p.$eval('#dialogo-detalle', (d) => {
      const w = document.createTreeWalker(d, NodeFilter.SHOW_TEXT);
      const r = [];
      while (w.nextNode()) if (w.currentNode.textContent.trim() === 'null') r.push(w.currentNode.parentElement.tagName);
      return r;
    });
    assert.deepEqual(sueltas, []);
    await captura(p, 'cifras-detalle', {completa: false});
    await p.keyboard.press('Escape');
    await p.waitForSelector('#dialogo-detalle:not([open])', {state: 'attached'});
  });

  test('el diario: precios con los decimales de su mercado y fechas dd/mm/aaaa', async () => {
    const anadir = (op) => fetch(m.servidor.url + 'api/accion', {method: 'POST', body: JSON.stringify({accion: 'reto_anadir', op})});
    const base = {fecha: '2026-12-18', activo: 'EURUSD', senal: 'cruce', lado: 'compra', plan: 'sí', emocion: 3, nota: '', estrategia: ''};
    await anadir({...base, entrada: '1,0845', stop: '1,0800', objetivo: '1,0950', salida: '1,0900'});
    await anadir({...base, entrada: '0,9100', stop: '0,9050', objetivo: '0,9200', salida: '0,9150'});
    await pulsar(p, 'button[data-vista="reto"]');
    await p.waitForSelector('#j-tabla tbody tr:nth-child(2)[data-id]');
    const filas = await p.$$eval('#j-tabla tbody tr[data-id]', (l) => l.map((f) => [...f.cells].slice(1, 9).map((c) => c.textContent)));
    assert.deepEqual(filas.map((f) => [f[0], ...f.slice(4, 8)]), [
      ['18/12/2026', '1,0845', '1,0800', '1,0950', '1,0900'],
      ['18/12/2026', '0,9100', '0,9050', '0,9200', '0,9150'],
    ]);
    await captura(p, 'cifras-diario', {completa: false});
  });

  test('el editor y el fondeo escriben comas decimales y fechas dd/mm/aaaa', async () => {
    await pulsar(p, 'button[data-vista="editor"]');
    assert.equal(await p.$eval('#e-k', (n) => n.value), '0,25');
    await pulsar(p, 'button[data-vista="fondeo"]');
    await p.selectOption('#f-estrategia', 'G00001');
    await pulsar(p, '#f-calcular');
    await p.waitForSelector('#f-tablas table, #f-tablas p', {timeout: 120000});
    assert.match(await p.textContent('#f-estado'), /^Tramo ciego del \d\d\/\d\d\/\d{4} al \d\d\/\d\d\/\d{4}: /);
    assert.deepEqual(m.b.fallos, []);
  });
});
