// The main road by keyboard on the real launcher and the real generator:
// market, timeframe, two signals, population 20, 3 generations, "Iniciar";
// the progress grows, bank rows appear, the detail draws its charts, a second
// "Iniciar" is refused in red, "Parar".
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {captura, escribir, lienzoPintado, mercado, montar, tabHasta} from './apoyo.mjs';

describe('generador', () => {
  let m, servidor, b, conEstado;

  before(async () => {
    m = await montar((datos) => mercado(datos, 'accion', 'TST', 30000));
    ({servidor, b, conEstado} = m);
  });

  after(async () => {
    await m?.cerrar();
  });

  test('iniciar por teclado, ver crecer el progreso, el banco y el detalle, y parar', async (t) => {
    if (!conEstado) return t.skip('el servidor no da /api/estado (404) en esta rama');
    const p = b.pagina;
    await tabHasta(p, '#g-mercado');
    await p.keyboard.type('TST');
    await tabHasta(p, '#g-tf');
    await p.keyboard.type('1h');
    await tabHasta(p, '#g-piezas-ninguna');
    await p.keyboard.press('Enter');
    for (const s of ['#g-pieza-ema', '#g-pieza-macd']) {
      await tabHasta(p, s);
      await p.keyboard.press('Space');
    }
    // The minimums are folded away: open them and lower them so strategies reach the bank.
    await tabHasta(p, 'details:has(#g-min_anual) > summary');
    await p.keyboard.press('Enter');
    await escribir(p, '#g-min_anual', '0');
    await escribir(p, '#g-min_pf', '1');
    await escribir(p, '#g-max_caida', '-90');
    await escribir(p, '#g-poblacion', '20');
    await escribir(p, '#g-semilla', '11');
    await escribir(p, '#g-generaciones', '3');
    await captura(p, 'panel');
    await p.keyboard.press('Enter');
    await p.waitForSelector('.mensaje.ok:has-text("Generador en marcha.")');
    await p.keyboard.press('Enter');
    const rechazo = await p.waitForSelector('.mensaje.error:has-text("El generador ya está en marcha.")');
    assert.ok(rechazo);
    const enviada = await (await fetch(servidor.url + 'api/estado')).json();
    assert.deepEqual([enviada.config.sim, enviada.config.tf, enviada.config.piezas, enviada.config.poblacion, enviada.config.generaciones],
      ['TST', '1h', ['ema', 'macd'], 20, 3]);

    // Progress as the page shows it, read until the third generation.
    const vistas = new Set();
    const limite = Date.now() + 240000;
    let texto = '';
    while (Date.now() < limite) {
      texto = await p.textContent('#p-cifras');
      vistas.add(texto.match(/Genomas evaluados(\S*)/)?.[1]);
      if (/Generación3 de 3/.test(texto)) break;
      await p.waitForTimeout(250);
    }
    assert.match(texto, /Generación3 de 3/);
    const evaluadas = [...vistas].filter((v) => v && v !== '–').map((v) => Number(v.replace(/\./g, '')));
    assert.ok(evaluadas.length >= 2 && evaluadas.at(-1) > evaluadas[0], `el progreso no creció: ${[...vistas]}`);
    await p.waitForFunction(() => document.querySelector('#p-grafico canvas'));
    assert.ok(await lienzoPintado(p, '#p-grafico'));
    await captura(p, 'progreso');

    await tabHasta(p, 'button[data-vista="banco"]');
    await p.keyboard.press('Enter');
    await p.waitForSelector('#b-tabla tr[data-id]', {timeout: 60000});
    await captura(p, 'banco');
    await tabHasta(p, '#b-tabla tr[data-id] button[data-accion="detalle"]');
    await p.keyboard.press('Enter');
    await p.waitForSelector('#dialogo-detalle[open] .cargando, #dialogo-detalle[open] #d-curva', {timeout: 10000});
    await p.waitForSelector('#d-curva canvas', {timeout: 120000});
    await p.waitForSelector('#d-caida canvas');
    for (const g of ['#d-curva', '#d-caida']) assert.ok(await lienzoPintado(p, g), g);
    assert.ok(await p.$('#d-meses table.mapa td'));
    assert.ok(await p.$('#d-montecarlo'));
    await captura(p, 'detalle');
    await p.keyboard.press('Escape');
    await p.waitForSelector('#dialogo-detalle:not([open])', {state: 'attached'});

    await tabHasta(p, '#g-parar');
    await p.keyboard.press('Enter');
    await p.waitForSelector('.mensaje.ok:has-text("Se detendrá al acabar la generación en curso.")');
    assert.deepEqual(b.fuera, []);
    assert.deepEqual(b.fallos, []);
  });
});
