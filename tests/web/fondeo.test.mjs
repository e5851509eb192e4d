// The funding views on the real launcher: a bank strategy's two tables, one
// template in detail, a template list the validator refuses, and live
// challenges shown with their curve, created and deleted; the free source of
// one of them refuses every connection, so its refresh fails and says why.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import {arrancar, captura, carpetaDatos, lienzoPintado, mercado, navegador, pulsar, pulsarEnTabla, tabHasta} from './apoyo.mjs';

// A loopback port nobody listens on.
function puertoCerrado() {
  return new Promise((r) => {
    const srv = net.createServer().listen(0, '127.0.0.1', () => {
      const {port} = srv.address();
      srv.close(() => r(port));
    });
  });
}

const OTRO = 'e5f6a7b8'; // the challenge on the free-source market

describe('fondeo', () => {
  let carpeta, servidor, b;

  before(async () => {
    carpeta = carpetaDatos();
    const {datos} = carpeta;
    mercado(datos, 'forex', 'EURUSD', 6000);
    // Imported from MetaTrader 5: no free source refreshes it.
    fs.writeFileSync(path.join(datos, 'fuentes_datos.json'), JSON.stringify({forex_EURUSD: {fuente: 'mt5'}}));
    // GBPUSD comes from Dukascopy, which cannot be reached.
    mercado(datos, 'forex', 'GBPUSD', 6000);
    fs.writeFileSync(path.join(datos, 'ajustes.json'),
      JSON.stringify({fuentes: {duka: `http://127.0.0.1:${await puertoCerrado()}/`}}));
    const entrada = {
      id: 'G00001', clase: 'forex', mercado: 'EURUSD', tf: '1h', lado: 1,
      gen: {fam: 'ema', p: [9, 30], filtros: [], stop: 2.0, barras: 24, salida: 'fija', tp: 2.0, be: 0, sesion: false},
      examen: null, reserva: null,
    };
    fs.writeFileSync(path.join(datos, 'banco', 'banco.json'),
      JSON.stringify([entrada, {...entrada, id: 'G00002', mercado: 'GBPUSD'}]));
    fs.writeFileSync(path.join(datos, 'banco', '.migracion_ciegas'), '');
    // Challenges started months before the last candle, so they have a curve.
    const reto = (rid, estrategia) => ({
      rid, estrategia, regla: '', m: 1, inicio_ns: Date.UTC(2023, 5, 1) * 1e6, inicio: '01/06/2023',
    });
    fs.writeFileSync(path.join(datos, 'fondeo_directo.json'), JSON.stringify([reto('a1b2c3d4', 'G00001'), reto(OTRO, 'G00002')]));
    servidor = await arrancar(datos);
    b = await navegador();
    await b.pagina.goto(servidor.url);
    await pulsar(b.pagina, 'button[data-vista="fondeo"]');
  });

  after(async () => {
    await b?.nav.close();
    await servidor?.parar();
    carpeta?.borrar();
  });

  test('las dos tablas y el detalle de una plantilla', async () => {
    const p = b.pagina;
    await p.waitForSelector('#f-estrategia option[value="G00001"]', {state: 'attached'});
    await tabHasta(p, '#f-estrategia');
    await p.selectOption('#f-estrategia', 'G00001');
    await pulsar(p, '#f-calcular');
    await p.waitForSelector('#f-tablas table[data-tramo="todo"] tbody tr');
    const filas = await p.$$eval('#f-tablas table[data-tramo="todo"] tbody tr', (n) => n.length);
    assert.ok(filas > 1);
    await pulsarEnTabla(p, '#f-tablas table[data-tramo="todo"]', 'tbody tr button');
    await p.waitForSelector('#f-d-cifras, #f-d-error');
    if (await p.$('#f-d-cifras')) assert.match(await p.textContent('#f-d-cifras'), /Multiplicador usado/);
    // A fixed multiplier asked for is the one used.
    await tabHasta(p, '#f-d-m');
    await p.selectOption('#f-d-m', '2');
    await pulsar(p, '#f-d-ver');
    await p.waitForSelector('#f-d-cifras dd:text-is("×2"), #f-d-error');
    await captura(p, 'fondeo');
  });

  test('unas plantillas rechazadas muestran el texto del validador', async () => {
    const p = b.pagina;
    await pulsar(p, '#f-editor summary');
    await p.waitForFunction(() => document.querySelector('#f-reglas').value.startsWith('['));
    await tabHasta(p, '#f-reglas');
    await p.fill('#f-reglas', '[{"id": "x"}]');
    await pulsar(p, '#f-guardar');
    const error = await p.waitForSelector('.mensaje.error');
    const texto = await error.textContent();
    assert.ok(texto && !texto.startsWith('El texto no es JSON'), texto);
    const r = await fetch(servidor.url + 'api/accion', {method: 'POST', headers: {'X-Token': servidor.token},
      body: JSON.stringify({accion: 'fondeo_reglas_guardar', reglas: [{id: 'x'}]})});
    assert.equal(texto, (await r.json()).texto);
    assert.deepEqual(b.fuera, []);
    assert.deepEqual(b.fallos, []);
  });

  test('un reto en directo se ve con su curva; uno nuevo se crea y se borra', async () => {
    const p = b.pagina;
    await pulsar(p, 'button[data-vista="directo"]');
    await p.waitForSelector('#r-lista article[data-rid="a1b2c3d4"] canvas');
    assert.ok(await lienzoPintado(p, '#r-lista article[data-rid="a1b2c3d4"] .grafico'));
    assert.notEqual(await p.textContent('#r-lista article[data-rid="a1b2c3d4"] [data-clave="estado"]'), '');
    assert.match(await p.textContent('#r-lista article[data-rid="a1b2c3d4"] .cifras'), /Datos nuevoshay que traerlos a mano/);

    // The first listing ordered the refresh of GBPUSD; once it has failed the
    // card says so (the view asks again when it is shown again).
    const refresco = `#r-lista article[data-rid="${OTRO}"] [data-clave="refresco"]`;
    const fin = Date.now() + 300000; // the failing batch gives up after about 40 s on a quiet machine
    while (!(await p.$(refresco))) {
      assert.ok(Date.now() < fin, 'la tarjeta no dice que el refresco falló');
      await p.waitForTimeout(1000);
      await pulsar(p, 'button[data-vista="fondeo"]');
      await pulsar(p, 'button[data-vista="directo"]');
      await p.waitForSelector(`#r-lista article[data-rid="${OTRO}"]`);
    }
    assert.equal(await p.textContent(refresco),
      'no se pudieron refrescar: Sin conexión a internet: no se pudo llegar a 127.0.0.1; vuelve a pulsar «Descargar» cuando la haya');
    assert.doesNotMatch(await p.textContent(`#r-lista article[data-rid="${OTRO}"]`), /se refrescan solos/);
    await captura(p, 'retos');

    await tabHasta(p, '#r-estrategia');
    await p.selectOption('#r-estrategia', 'G00001');
    await tabHasta(p, '#r-m');
    await p.selectOption('#r-m', '2');
    await pulsar(p, '#r-crear');
    await p.waitForSelector('.mensaje.ok:has-text("Reto en directo creado: G00001 en ")');
    await p.waitForFunction(() => document.querySelectorAll('#r-lista article').length === 3, null);
    await pulsar(p, `#r-lista article:not([data-rid="a1b2c3d4"]):not([data-rid="${OTRO}"]) button[data-accion="borrar"]`);
    await p.waitForSelector('#dialogo-confirmar[open]');
    await pulsar(p, '#dialogo-confirmar button.peligro');
    await p.waitForSelector('.mensaje.ok:text-is("Reto borrado.")');
    await p.waitForFunction(() => document.querySelectorAll('#r-lista article').length === 2, null);
    assert.deepEqual(b.fuera, []);
    assert.deepEqual(b.fallos, []);
  });
});
