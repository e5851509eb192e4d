// What the trader is told: a download whose series failed is drawn and
// counted as failed; a message belongs to its view and its action (it stays
// in its view, the action's next result replaces it, the same refusal twice
// is one message); an import with a city for a time zone gets a sentence
// that says how to write it.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {captura, entradaBanco, escribir, mercado, pulsar, ventana} from './apoyo.mjs';
import {montarQuieto} from './banco_lleno.mjs';

describe('avisos', () => {
  let m, p;

  before(async () => {
    m = await montarQuieto((datos) => {
      mercado(datos, 'accion', 'TST', 3000);
      fs.writeFileSync(path.join(datos, 'banco', 'banco.json'), JSON.stringify([entradaBanco('G00001')]));
      fs.writeFileSync(path.join(datos, 'banco', '.migracion_ciegas'), '');
      // The record an offline download leaves: its one series failed.
      fs.writeFileSync(path.join(datos, 'descarga.json'), JSON.stringify({
        en_marcha: false, total: 1, hechos: 1, actual: '',
        errores: ['SPY 1d: la fuente no respondió (se retomará la próxima vez)'], inicio: '18/12/2026 10:00', fin: '18/12/2026 10:01',
      }));
    });
    p = m.b.pagina;
  });

  after(async () => {
    await m?.cerrar();
  });

  // The messages the window shows.
  const visibles = () => p.$$eval('.mensaje', (l) => l.filter((n) => n.checkVisibility()).map((n) => n.firstChild.textContent));

  test('una descarga fallida se pinta y se cuenta como fallida', async () => {
    await pulsar(p, 'button[data-vista="datos"]');
    await p.waitForSelector('#d-cifra:text-is("1 de 1 · 1 fallida · terminada")');
    const anchos = await p.$eval('#d-barra', (b) => [b.querySelector('.bien').style.width, b.querySelector('.mal').style.width]);
    assert.deepEqual(anchos, ['0%', '100%']);
    assert.equal(await p.textContent('#d-errores li'), 'SPY 1d: la fuente no respondió (se retomará la próxima vez)');
    await captura(p, 'avisos-descarga-fallida', {completa: false});
    await ventana(p, 1024, 700);
    await captura(p, 'avisos-descarga-fallida-1024', {completa: false});
    await ventana(p, 1400, 1000);
  });

  test('un aviso es de su vista y de su acción: no sigue al usuario, no se apila y el siguiente resultado lo sustituye', async () => {
    await pulsar(p, 'button[data-vista="ajustes"]');
    await p.waitForFunction(() => document.getElementById('a-capital').value !== '');
    await escribir(p, '#a-capital', '50');
    await pulsar(p, '#a-guardar');
    const primero = await p.waitForSelector('.mensaje.error:has-text("El capital va de 100 $ a 100 millones.")');
    // The same refusal again takes the place of the first.
    await pulsar(p, '#a-guardar');
    await primero.waitForElementState('hidden');
    await p.waitForSelector('.mensaje.error:has-text("El capital va de 100 $ a 100 millones.")');
    assert.deepEqual(await visibles(), ['El capital va de 100 $ a 100 millones.']);

    // In another view the message is not there; back in its own it is.
    await pulsar(p, 'button[data-vista="fondeo"]');
    assert.deepEqual(await visibles(), []);
    // Fondeo's own refusal, asked three times, is one message.
    for (let i = 0; i < 3; i++) await pulsar(p, '#f-calcular');
    assert.deepEqual(await visibles(), ['Elige una estrategia.']);
    await captura(p, 'avisos-fondeo', {completa: false});
    // A strategy chosen, the refusal has had its answer: it goes.
    await p.selectOption('#f-estrategia', 'G00001');
    await pulsar(p, '#f-calcular');
    await p.waitForFunction(() => ![...document.querySelectorAll('.mensaje')].some((n) => n.textContent.includes('Elige una estrategia.')));
    await p.waitForSelector('#f-tablas table, #f-tablas p', {timeout: 120000});
    assert.deepEqual(await visibles(), []);

    await pulsar(p, 'button[data-vista="ajustes"]');
    assert.deepEqual(await visibles(), ['El capital va de 100 $ a 100 millones.']);
    // The action's next result replaces its red message with a green one.
    await escribir(p, '#a-capital', '25000');
    await pulsar(p, '#a-guardar');
    await p.waitForSelector('.mensaje.ok:has-text("Ajustes guardados (capital 25.000 $)")');
    assert.deepEqual(await visibles(), ['Ajustes guardados (capital 25.000 $). Se aplican en las próximas búsquedas.']);
    assert.deepEqual(m.b.fallos, []);
  });

  test('una zona horaria que es una ciudad recibe una frase que dice cómo escribirla', async () => {
    await pulsar(p, 'button[data-vista="datos"]');
    await escribir(p, '#i-sim', 'EURUSD');
    await escribir(p, '#i-zona', 'Madrid');
    let csv = 'fecha,apertura,maximo,minimo,cierre\n';
    for (let i = 0; i < 400; i++) csv += `${new Date(Date.UTC(2024, 0, 2, i)).toISOString().slice(0, 16).replace('T', ' ')},1.1,1.2,1.0,1.1\n`;
    await p.setInputFiles('#i-archivo', {name: 'eurusd.csv', mimeType: 'text/csv', buffer: Buffer.from(csv)});
    await pulsar(p, '#i-importar');
    const aviso = await p.waitForSelector('.mensaje.error:has-text("zona horaria")');
    const texto = await aviso.evaluate((n) => n.firstChild.textContent);
    assert.doesNotMatch(texto, /[A-Z][a-z]+Error|Exception/);
    assert.match(texto, /«Madrid»: escríbela como región\/ciudad, «Europe\/Madrid»\./);
  });
});
