// The main road by keyboard on the real launcher and the real generator:
// market, timeframe, two signals, population 20, 3 generations, "Iniciar";
// the progress grows, bank rows appear, the detail draws its charts, a second
// "Iniciar" is refused in red while a run goes on, "Parar" ends it.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {captura, escribir, lienzoPintado, mercado, montar, pulsar, tabHasta} from './apoyo.mjs';
import {accionFila} from './banco_lleno.mjs';

describe('generador', () => {
  let m, servidor, b, conEstado;

  before(async () => {
    m = await montar((datos) => mercado(datos, 'accion', 'TST', 12000, 0.0001));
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
    await pulsar(p, '#g-piezas-ninguna');
    for (const s of ['#g-pieza-ema', '#g-pieza-macd']) {
      await tabHasta(p, s);
      await p.keyboard.press('Space');
    }
    // The minimums are folded away: open them and lower them so strategies reach the bank.
    await pulsar(p, 'details:has(#g-min_anual) > summary');
    await escribir(p, '#g-min_anual', '0');
    await escribir(p, '#g-min_pf', '1');
    await escribir(p, '#g-max_caida', '-90');
    await escribir(p, '#g-poblacion', '20');
    await escribir(p, '#g-semilla', '11');
    await escribir(p, '#g-generaciones', '3');
    await captura(p, 'panel');
    await p.keyboard.press('Enter');
    await p.waitForSelector('.mensaje.ok:has-text("Generador en marcha.")');
    const enviada = await (await fetch(servidor.url + 'api/estado')).json();
    assert.deepEqual([enviada.config.sim, enviada.config.tf, enviada.config.piezas, enviada.config.poblacion, enviada.config.generaciones],
      ['TST', '1h', ['ema', 'macd'], 20, 3]);
    await p.waitForSelector('#p-cifras dd[data-clave="generacion"]:text-is("3 de 3")', {timeout: 120000});
    await p.waitForFunction(() => document.querySelector('#p-grafico canvas'));
    assert.ok(await lienzoPintado(p, '#p-grafico'));
    await captura(p, 'progreso');

    await pulsar(p, 'button[data-vista="banco"]');
    await p.waitForSelector('#b-tabla tr[data-id]');
    await captura(p, 'banco', {completa: false});
    const id = await p.$eval('#b-tabla tr[data-id]', (f) => f.dataset.id);
    await p.focus(`#b-tabla tr[data-id="${id}"] button.menu-fila`);
    await p.keyboard.press('Enter');
    const ficha = await p.waitForSelector('#b-menu a[data-accion="ficha"]');
    assert.equal(await ficha.getAttribute('target'), '_blank');
    assert.equal((await fetch(new URL(await ficha.getAttribute('href'), servidor.url))).status, 200);
    await p.keyboard.press('Escape');
    await accionFila(p, id, 'detalle');
    await p.waitForSelector('#dialogo-detalle[open] .cargando, #dialogo-detalle[open] #d-curva');
    await p.waitForSelector('#d-curva canvas', {timeout: 120000});
    await p.waitForSelector('#d-caida canvas');
    for (const g of ['#d-curva', '#d-caida']) assert.ok(await lienzoPintado(p, g), g);
    assert.ok(await p.$('#d-meses table.mapa td'));
    assert.ok(await p.$('#d-montecarlo'));
    for (const [i, arriba] of [[1, 0], [2, 900], [3, 1800]]) {
      await p.$eval('#dialogo-detalle', (d, y) => (d.scrollTop = y), arriba);
      await captura(p, 'detalle-' + i, {completa: false});
    }
    await p.keyboard.press('Escape');
    await p.waitForSelector('#dialogo-detalle:not([open])', {state: 'attached'});

    // A run without a limit: the progress grows poll after poll, a second
    // "Iniciar" is refused in red, and "Parar" ends it.
    await pulsar(p, 'button[data-vista="progreso"]');
    await escribir(p, '#g-generaciones', '0');
    await p.keyboard.press('Enter');
    await p.waitForSelector('.mensaje.ok:has-text("Seguirá hasta que lo pares.")');
    await p.keyboard.press('Enter');
    await p.waitForSelector('.mensaje.error:has-text("El generador ya está en marcha.")');
    const vistas = [];
    // Generations of the real search: a machine busy with other work makes them slow.
    for (const fin = Date.now() + 300000; Date.now() < fin && vistas.length < 3;) {
      const g = await p.textContent('#p-cifras dd[data-clave="generacion"]');
      if (/^\d{1,3}(\.\d{3})* de ∞$/.test(g) && g !== vistas.at(-1)) vistas.push(g);
      await p.waitForTimeout(200);
    }
    const numeros = vistas.map((v) => Number(v.split(' ')[0].replace(/\./g, '')));
    assert.ok(numeros.length >= 3 && numeros.every((n, i) => i === 0 || n > numeros[i - 1]), `el progreso no creció: ${vistas}`);

    await pulsar(p, '#g-parar');
    await p.waitForSelector('.mensaje.ok:has-text("Se detendrá al acabar la generación en curso.")');
    await p.waitForSelector('#p-banderas li[data-clave="en_marcha"]:text-is("Generador: no")');
    await captura(p, 'parado');
    assert.deepEqual(b.fuera, []);
    assert.deepEqual(b.fallos, []);
  });
});
