// Workflows, portfolios and the journal against the real launcher.
import {describe, test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {montar, mercado, entradaBanco, irEnTabla, pulsar, pulsarEnTabla, escribir, captura, lienzoPintado} from './apoyo.mjs';

describe('flujos, carteras y reto', () => {
  let m, b;

  before(async () => {
    m = await montar((datos) => {
      mercado(datos, 'accion', 'TST', 12000);
      fs.writeFileSync(path.join(datos, 'banco', '.migracion_ciegas'), '');
      // Nineteen trades already in the journal.
      const op = (i) => ({fecha: '2026-12-01', activo: 'EURUSD', senal: 'ruptura', lado: 'compra', entrada: 1.1, stop: 1.09, objetivo: 1.12,
        salida: 1.11, R: 1.0, plan: 'sí', emocion: 3, nota: `operación ${i}`, estrategia: '', id: `a${String(i).padStart(3, '0')}`, origen: 'a mano'});
      fs.writeFileSync(path.join(datos, 'reto.json'), JSON.stringify(Array.from({length: 19}, (_, i) => op(i + 1))));
      // Three strategies approved in the exam: only those are portfolio candidates.
      const aprobada = (id, p) => entradaBanco(id, {gen: {...entradaBanco(id).gen, p}, examen: {aprobado: true}});
      fs.writeFileSync(path.join(datos, 'banco', 'banco.json'), JSON.stringify([
        aprobada('G00001', [10, 50]), aprobada('G00002', [5, 30]), aprobada('G00003', [20, 100])]));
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
    await escribir(p, '#fl-nombre', 'Prueba');
    await pulsar(p, '#fl-guardar-lanzar');
    await p.waitForSelector('.mensaje.ok:text-is("Flujo «prueba» en marcha.")');
    const tarjeta = 'article[data-nombre="prueba"]';
    await p.waitForSelector(`${tarjeta} dd[data-clave="ronda"]:text-is("1 de 1")`);
    await p.waitForSelector(`${tarjeta} dd[data-clave="paso"]:has-text("generando")`);
    assert.equal(await p.textContent(`${tarjeta} dd[data-clave="estado"]`), 'en marcha');
    await captura(p, 'flujos');

    await escribir(p, '#fl-nombre', 'Otro');
    await pulsar(p, '#fl-guardar-lanzar');
    await p.waitForSelector('.mensaje.error:text-is("Ya hay un flujo en marcha: solo uno a la vez.")');

    await pulsar(p, `${tarjeta} [data-accion="parar"]`);
    await p.waitForSelector('.mensaje.ok:has-text("El flujo se detendrá")');
    await p.waitForSelector(`${tarjeta} dd[data-clave="estado"]:not(:text-is("en marcha"))`, {timeout: 180000});
    for (const n of ['prueba', 'otro']) {
      await pulsar(p, `article[data-nombre="${n}"] [data-accion="borrar"]`);
      await pulsar(p, '#dialogo-confirmar button.peligro');
      await p.waitForSelector(`article[data-nombre="${n}"]`, {state: 'detached'});
    }
    await p.waitForSelector('#fl-lista :text("Aún no hay flujos guardados.")');
  });

  test('una cartera de dos candidatas con una obligatoria se construye, se abre y se borra', async () => {
    const p = b.pagina;
    await pulsar(p, 'button[data-vista="carteras"]');
    await p.waitForSelector('#c-candidatas tr[data-id="G00002"]');
    await irEnTabla(p, '#c-candidatas', 'tr[data-id="G00001"] [data-accion="elegir"]');
    await p.keyboard.press('Space');
    await irEnTabla(p, '#c-candidatas', 'tr[data-id="G00002"] [data-accion="obligatoria"]');
    await p.keyboard.press('Space');
    assert.equal(await p.textContent('#c-elegidas'), '2 elegidas, 1 obligatorias.');
    const pedida = p.waitForRequest((r) => r.url().endsWith('/api/accion') && r.postData().includes('cartera_construir'));
    await escribir(p, '#c-nombre', 'Dos');
    await p.keyboard.press('Enter');
    const cuerpo = JSON.parse((await pedida).postData());
    assert.deepEqual(cuerpo.peticion.ids, ['G00001', 'G00002']);
    assert.deepEqual(cuerpo.peticion.obligatorias, ['G00002']);
    await p.waitForSelector('.mensaje.ok:has-text("Construyendo la cartera «dos»")');
    await p.waitForSelector('#c-lista tr[data-nombre="dos"]', {timeout: 180000});
    await pulsarEnTabla(p, '#c-lista', 'tr[data-nombre="dos"] [data-accion="abrir"]');
    await p.waitForSelector('#c-texto');
    assert.ok(await p.$('#c-medidas'), await p.textContent('#c-resultado'));
    await p.waitForSelector('#c-curva canvas');
    assert.ok(await lienzoPintado(p, '#c-curva'));
    assert.match(await p.textContent('#c-medidas'), /G00002/);
    await captura(p, 'carteras');
    await pulsarEnTabla(p, '#c-lista', 'tr[data-nombre="dos"] [data-accion="borrar"]');
    await pulsar(p, '#dialogo-confirmar button.peligro');
    await p.waitForSelector('.mensaje.ok:text-is("Cartera «dos» borrada.")');
    await p.waitForSelector('#c-lista tr[data-nombre="dos"]', {state: 'detached'});
  });

  test('el diario calcula la R de precios con coma, muestra una nota con <script> como texto y responde a la 21.ª', async () => {
    const p = b.pagina;
    await pulsar(p, 'button[data-vista="reto"]');
    await p.waitForSelector('#j-contador:text-is("19 de 20")');
    const rellenar = async (nota) => {
      await escribir(p, '#j-activo', 'EURUSD');
      await escribir(p, '#j-entrada', '1,2345');
      await escribir(p, '#j-stop', '1,2300');
      await escribir(p, '#j-salida', '1,2435');
      await escribir(p, '#j-nota', nota);
      await p.keyboard.press('Enter');
    };
    await rellenar('<script>window.__xss=1</script>');
    await p.waitForSelector('.mensaje.ok:text-is("Operación 20 de 20 guardada.")');
    await p.waitForSelector('#j-contador:text-is("20 de 20")');
    const fila = p.locator('#j-tabla tbody tr').nth(19);
    assert.equal(await fila.locator('td').nth(9).textContent(), '2');
    assert.equal(await fila.locator('td').nth(12).textContent(), '<script>window.__xss=1</script>');
    assert.equal(await p.evaluate(() => window.__xss), undefined);
    await rellenar('otra');
    await p.waitForSelector('.mensaje.ok:text-is("Operación 21 guardada (el reto cuenta las 20 primeras).")');
    await p.waitForSelector('#j-tabla tbody tr:nth-child(21)');
    await escribir(p, '#j-entrada', 'uno');
    await p.keyboard.press('Enter');
    await p.waitForSelector('.mensaje.error:text-is("«entrada» tiene que ser un número.")');
    await captura(p, 'reto');
    await pulsarEnTabla(p, '#j-tabla', 'tbody tr:last-child [data-accion="borrar"]');
    await pulsar(p, '#dialogo-confirmar button.peligro');
    await p.waitForSelector('.mensaje.ok:text-is("Operación borrada.")');
    await p.waitForSelector('#j-tabla tbody tr:nth-child(21)', {state: 'detached'});
    assert.deepEqual(b.fuera, []);
    assert.deepEqual(b.fallos, []);
  });
});
