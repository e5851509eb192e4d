// Robustness from a bank row (fake task), its report and row, the Monte
// Carlo fan, robot downloads saved under the server's name and a refusal.
import {describe, test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {montar, mercado, entradaBanco, pulsar, pulsarEnTabla, captura, lienzoPintado} from './apoyo.mjs';
import {accionFila} from './banco_lleno.mjs';

describe('robustez y descargas', () => {
  let m, b;

  before(async () => {
    m = await montar((datos) => {
      mercado(datos, 'accion', 'TST', 12000);
      fs.writeFileSync(path.join(datos, 'banco', 'banco.json'), JSON.stringify([
        entradaBanco('G00001'),
        // A filter the Interactive Brokers robot does not know: its download is refused.
        entradaBanco('G00002', {gen: {...entradaBanco('G00002').gen, filtros: [{t: 'desconocido'}]}}),
      ]));
      fs.writeFileSync(path.join(datos, 'banco', '.migracion_ciegas'), '');
      // The fake test runs until the test has seen it running and releases it.
      fs.writeFileSync(path.join(datos, 'robustez_falsa.json'), JSON.stringify({
        esperar: path.join(datos, 'suelta_robustez'),
        bloques: {G00001: {veredicto: 'ROBUSTA', hora: '17/12/2026 12:00', wf: true, wfe: 0.81, matriz: null, spp: true, mc_ops: true, mc_precios: false}},
      }));
    }, {pruebas: true});
    b = m.b;
  });

  after(async () => {
    await m?.cerrar();
  });

  test('una robustez rápida lanzada con el teclado se ve en marcha, con su informe, y luego su fila', async () => {
    const p = b.pagina;
    await pulsar(p, 'button[data-vista="banco"]');
    await p.waitForSelector('#b-tabla tr[data-id="G00001"]');
    await accionFila(p, 'G00001', 'pro-rapida');
    await p.waitForSelector('.mensaje.ok:has-text("Robustez profesional de G00001 en marcha")');
    await pulsar(p, 'button[data-vista="robustez"]');
    await p.waitForSelector('#r-marcha:has-text("G00001")');
    await p.waitForSelector('#r-informe:has-text("robustez falsa G00001 rapido")');
    await captura(p, 'robustez-en-marcha');
    fs.writeFileSync(path.join(m.carpeta.datos, 'suelta_robustez'), '');
    const fila = await p.waitForSelector('#r-tabla tr[data-id="G00001"]');
    assert.match(await fila.textContent(), /RÁPIDA · ROBUSTA/);
    assert.ok(await fila.$('.confianza.verde'));
    await p.waitForSelector('#r-marcha:has-text("Ninguna prueba")');
    await captura(p, 'robustez');
  });

  test('el Montecarlo dibuja su abanico con las cifras al lado', async () => {
    const p = b.pagina;
    await pulsarEnTabla(p, '#r-tabla', 'tr[data-id="G00001"] [data-accion="montecarlo"]');
    await p.waitForSelector('#mc-grafico canvas, #mc-texto', {timeout: 120000});
    assert.equal(await p.$('#mc-texto'), null, await p.textContent('#dialogo-detalle'));
    assert.ok(await lienzoPintado(p, '#mc-grafico'));
    assert.match(await p.textContent('#mc-cifras'), /Anual real/);
    await captura(p, 'montecarlo', {completa: false});
    await p.keyboard.press('Escape');
  });

  test('los robots se guardan con el nombre del servidor; un rechazo se ve y no guarda nada', async () => {
    const p = b.pagina;
    await pulsar(p, 'button[data-vista="banco"]');
    for (const tipo of ['mt5', 'ninja', 'ib']) {
      const r = await fetch(`${m.servidor.url}api/${tipo}?id=G00001`, {headers: {'X-Token': m.servidor.token}});
      const nombre = /filename="([^"]+)"/.exec(r.headers.get('content-disposition') || '')?.[1];
      assert.ok(nombre, `${tipo}: ${await r.text()}`);
      const bajada = p.waitForEvent('download');
      await accionFila(p, 'G00001', tipo);
      assert.equal((await bajada).suggestedFilename(), nombre);
    }
    let bajadas = 0;
    p.on('download', () => bajadas++);
    await accionFila(p, 'G00002', 'ib');
    await p.waitForSelector('.mensaje.error:has-text("G00002 todavía no se puede exportar a Interactive Brokers")');
    await p.waitForTimeout(500);
    assert.equal(bajadas, 0);
  });

  test('la exportación de reglas muestra el texto y la ruta', async () => {
    const p = b.pagina;
    await pulsar(p, 'button[data-vista="banco"]');
    await accionFila(p, 'G00001', 'reglas');
    await p.waitForSelector('#x-ruta');
    assert.match(await p.textContent('#x-ruta'), /G00001/);
    assert.ok((await p.textContent('#x-texto')).length > 0);
    await p.keyboard.press('Escape');
    assert.deepEqual(b.fuera, []);
    assert.deepEqual(b.fallos, []);
  });
});
