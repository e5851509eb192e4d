// A full bank of 400 strategies that a running generator keeps changing:
// the hidden views with a list of strategies (Retos, Fondeo) rebuild nothing
// while hidden and are up to date once shown; the bank table is one Tab stop
// whose rows and header the arrow keys go through, Enter opening a row's menu.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import {captura, mercado, pulsar} from './apoyo.mjs';
import {bancoLleno, escribirEntero, montarQuieto} from './banco_lleno.mjs';

describe('banco lleno: vistas ocultas y teclado', () => {
  let m, p, entradas;

  before(async () => {
    m = await montarQuieto((datos) => {
      mercado(datos, 'accion', 'TST', 3000);
      entradas = bancoLleno(datos, {n: 400});
    });
    p = m.b.pagina;
  });

  after(async () => {
    await m?.cerrar();
  });

  test('Retos y Fondeo ocultos no rehacen nada mientras el banco cambia; al mostrarlos están al día', async () => {
    await p.waitForSelector('#p-banderas li');
    await p.evaluate(() => {
      window.__cambios = {directo: 0, fondeo: 0};
      for (const k of ['directo', 'fondeo'])
        new MutationObserver((l) => (window.__cambios[k] += l.length))
          .observe(document.getElementById('vista-' + k), {childList: true, subtree: true, attributes: true, characterData: true});
    });
    // Status replies that carry a changed bank.
    let cambiados = 0;
    const apuntar = async (r) => {
      if (!r.url().includes('/api/estado')) return;
      const d = await r.json().catch(() => null);
      if (d && (Array.isArray(d.banco) || Array.isArray(d.banco_cambios))) cambiados++;
    };
    p.on('response', apuntar);
    // The generator adds and drops a strategy every second.
    const ruta = path.join(m.carpeta.datos, 'banco', 'banco.json');
    let vuelta = 0;
    const t = setInterval(() => escribirEntero(ruta, JSON.stringify(++vuelta % 2 ? entradas.slice(0, 399) : entradas)), 1000);
    try {
      // Each one would have had both lists rebuilt; a busy machine may take long over them.
      const fin = Date.now() + 300000;
      while (cambiados < 2 && Date.now() < fin) await p.waitForTimeout(200);
    } finally {
      clearInterval(t);
      p.off('response', apuntar);
      escribirEntero(ruta, JSON.stringify(entradas));
    }
    assert.ok(cambiados >= 2, `${cambiados} replies with a changed bank`);
    assert.deepEqual(await p.evaluate(() => window.__cambios), {directo: 0, fondeo: 0});

    // Shown, each view lists the bank as it is now: all 400 again.
    const ultimo = 400;
    await pulsar(p, 'button[data-vista="directo"]');
    await p.waitForFunction((n) => document.querySelectorAll('#r-estrategia option[value^="G"]').length === n, ultimo);
    await pulsar(p, 'button[data-vista="fondeo"]');
    await p.waitForFunction((n) => document.querySelectorAll('#f-estrategia option[value^="G"]').length === n, ultimo);
    assert.deepEqual(m.b.fallos, []);
  });

  test('la tabla del banco es una parada del tabulador; las flechas recorren filas y cabecera; Intro abre el menú', async (t) => {
    await p.focus('button[data-vista="banco"]');
    await p.keyboard.press('Enter');
    await p.waitForSelector('#b-resumen:has-text("400 de 400 estrategias")');
    // Inside the view only the filter, the emptying button and the table take the Tab.
    const paradas = await p.$$eval('#vista-banco button, #vista-banco input, #vista-banco a[href], #vista-banco [tabindex]',
      (l) => l.filter((n) => n.tabIndex >= 0 && !n.disabled && n.checkVisibility()).map((n) => n.id || n.className));
    assert.deepEqual(paradas.slice(0, 2), ['b-filtro', 'b-vaciar']);
    assert.equal(paradas.length, 3, paradas.join(', '));
    // From the Banco tab, Tab by Tab to the first row.
    let pulsaciones = 0;
    while (!(await p.evaluate(() => document.activeElement?.classList.contains('menu-fila')))) {
      await p.keyboard.press('Tab');
      if (++pulsaciones > 200) assert.fail('el tabulador no llega a la primera fila');
    }
    t.diagnostic(`pulsaciones de Tab desde la pestaña Banco hasta la primera fila: ${pulsaciones}`);
    const fila = () => p.evaluate(() => document.activeElement.closest('tr')?.dataset.id ?? document.activeElement.dataset.col);
    assert.equal(await fila(), 'G00001');
    for (const [tecla, esperada] of [['ArrowDown', 'G00002'], ['ArrowDown', 'G00003'], ['ArrowUp', 'G00002'], ['End', 'G00400'],
      ['PageUp', null], ['Home', 'G00001']]) {
      await p.keyboard.press(tecla);
      if (esperada) assert.equal(await fila(), esperada, tecla);
    }
    // Up from the first row is the header: the arrows go along it, Enter sorts, down is the first row again.
    await p.keyboard.press('ArrowUp');
    assert.equal(await fila(), '0');
    await p.keyboard.press('ArrowRight');
    assert.equal(await fila(), '1');
    await p.keyboard.press('Enter');
    assert.equal(await p.getAttribute('#b-tabla thead th:nth-child(2)', 'aria-sort'), 'ascending');
    await p.keyboard.press('ArrowDown');
    const primera = await p.$eval('#b-tabla tbody tr[data-id]', (f) => f.dataset.id);
    assert.equal(await fila(), primera);
    await p.keyboard.press('Enter');
    await p.waitForSelector('#b-menu[role="menu"]');
    await p.keyboard.press('Escape');
    await p.waitForSelector('#b-menu', {state: 'detached'});
    assert.equal(await fila(), primera);
    await captura(p, 'teclado-banco', {completa: false});
    // Shift+Tab leaves the table; Tab comes back to the same row.
    await p.keyboard.press('Shift+Tab');
    assert.equal(await p.evaluate(() => document.activeElement.id), 'b-vaciar');
    await p.keyboard.press('Tab');
    assert.equal(await fila(), primera);
    assert.deepEqual(m.b.fallos, []);
  });
});
