// Workflows, portfolios and the journal against the real launcher.
import {describe, test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {montar, mercado, tabHasta, pulsar, escribir, captura} from './apoyo.mjs';

describe('flujos, carteras y reto', () => {
  let m, b;

  before(async () => {
    m = await montar((datos) => {
      mercado(datos, 'accion', 'TST', 12000);
      fs.writeFileSync(path.join(datos, 'banco', '.migracion_ciegas'), '');
    });
    b = m.b;
  });

  after(async () => {
    await m?.cerrar();
  });

  test('un flujo guardado y lanzado muestra su ronda y su paso; un segundo se rechaza en rojo; parar y borrar', async () => {
    const p = b.pagina;
    await escribir(p, '#g-poblacion', '20');
    await pulsar(p, 'button[data-vista="flujos"]');
    await escribir(p, '#f-nombre', 'Prueba');
    await pulsar(p, '#f-guardar-lanzar');
    await p.waitForSelector('.mensaje.ok:text-is("Flujo «prueba» en marcha.")');
    const tarjeta = 'article[data-nombre="prueba"]';
    await p.waitForSelector(`${tarjeta} dd[data-clave="ronda"]:text-is("1 de 1")`, {timeout: 60000});
    await p.waitForSelector(`${tarjeta} dd[data-clave="paso"]:has-text("generando")`, {timeout: 60000});
    assert.equal(await p.textContent(`${tarjeta} dd[data-clave="estado"]`), 'en marcha');
    await captura(p, 'flujos');

    await escribir(p, '#f-nombre', 'Otro');
    await pulsar(p, '#f-guardar-lanzar');
    await p.waitForSelector('.mensaje.error:text-is("Ya hay un flujo en marcha: solo uno a la vez.")');

    await pulsar(p, `${tarjeta} [data-accion="parar"]`);
    await p.waitForSelector('.mensaje.ok:has-text("El flujo se detendrá")');
    await p.waitForSelector(`${tarjeta} dd[data-clave="estado"]:not(:text-is("en marcha"))`, {timeout: 180000});
    for (const n of ['prueba', 'otro']) {
      await pulsar(p, `article[data-nombre="${n}"] [data-accion="borrar"]`);
      await pulsar(p, '#dialogo-confirmar button.peligro');
      await p.waitForSelector(`article[data-nombre="${n}"]`, {state: 'detached'});
    }
    await p.waitForSelector('#f-lista :text("Aún no hay flujos guardados.")');
  });
});
