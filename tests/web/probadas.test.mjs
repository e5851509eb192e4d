// Results that say why, with a full bank (400 strategies): the detail shows
// the exam as a checklist with its measured values, p and years, and the
// reserve test beside the blind stretch with the rule that failed; the tested
// strategies that left the bank stay reachable under "Probadas", with their
// detail, sheet, funding exams, live challenge and robots.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {captura, entradaBanco, fotogramas, irEnTabla, mercado, montar, pulsar, pulsarEnTabla, ventana} from './apoyo.mjs';

// Puts the focus on the action `accion` of row `id` by keyboard: the table is
// one Tab stop, the arrows go to the row and along its actions.
const enFila = (id, accion) => `tr[data-id="${id}"] [data-accion="${accion}"]`;
const irAAccion = (p, id, accion) => irEnTabla(p, '#pr-tabla', enFila(id, accion));
const pulsarAccion = (p, id, accion) => pulsarEnTabla(p, '#pr-tabla', enFila(id, accion));

const CRITERIOS = ['30 operaciones a ciegas', '+10 %/año', 'factor de beneficio 1,4', 'caída menor de 25 %',
  'gana con costes dobles', '3 de 4 tramos positivos', 'el último tramo (lo más reciente) gana',
  'gana a comprar y mantener', 'supera al azar (p < 0.01)', 'banco robusto'];

// An exam block as the examiner stores it; `fallan` are the criteria that fail.
function examen(fallan = []) {
  return {
    hora: '01/12/2026 10:00', criterios: CRITERIOS.map((c, i) => [c, !fallan.includes(i)]), aprobado: fallan.length === 0,
    p: 0.0042, mercado: 3.5,
    robusto: {vecinos: 0.83, anos: 0.67, anos_por: 'años', retraso: 4.1, costes_triples: 2.2, caida_95: -18.4,
      prob_perder_ano: 0.12, mercados: null, fallos: fallan.includes(9) ? ['años'] : [], avisos: []},
    por_ano: {2023: 6.4, 2024: -1.2},
  };
}

// A reserve block that fails on its profit factor.
const RESERVA = {
  hora: '05/12/2026 09:30', aprobada: false,
  reserva: {ops: 31, anual: 4.2, pf: 1.05, caida: -6.1, total: 2.1, anos: 0.5},
  doble: {ops: 31, anual: 1.1, pf: 1.01, caida: -7.0, total: 0.6, anos: 0.5},
  mercado: 2.0, p: 0.02, desde: '2024-03-01',
};

// A tested strategy as the archive keeps it: no curve, its reason and time.
function probada(id, extra = {}) {
  const {curva, ...linea} = entradaBanco(id, {
    examen: examen(), reserva: RESERVA, estres: {veredicto: 'Pasar a demo', fallos: 0},
    motivo_archivo: 'reserva fallida', archivada: '05/12/2026 09:31', ...extra,
  });
  return linea;
}

// A strategy of many short trades: the RSI of 2 bars round 50, out after two
// bars or half a stop.
const OCUPADA = {fam: 'rsi', p: [2, 50], filtros: [], stop: 1.0, barras: 2, salida: 'fija', tp: 0.5, be: 0.0, sesion: false};
// Prices of the TST market, written with its five decimals.
const PRECIO = /^\d{1,3}(\.\d{3})*,\d{5}$/;

describe('probadas y razones', () => {
  let m;

  before(async () => {
    m = await montar((datos) => {
      mercado(datos, 'accion', 'TST', 12000);
      // A full bank, every strategy already examined so that the examiner has
      // nothing left to take; G00001 failed three criteria.
      const banco = [];
      for (let i = 1; i <= 400; i++) {
        const id = 'G' + String(i).padStart(5, '0');
        banco.push(entradaBanco(id, {examen: examen(i === 1 ? [1, 5, 9] : [0]), nota: 1 + (i % 37) / 10, ...(i === 2 ? {gen: OCUPADA} : {})}));
      }
      fs.writeFileSync(path.join(datos, 'banco', 'banco.json'), JSON.stringify(banco));
      // Thirty tested strategies archived earlier, then G00500 and G00501.
      const antes = Array.from({length: 30}, (_, k) => probada('G' + String(600 + k).padStart(5, '0'), {archivada: '01/12/2026 08:00'}));
      fs.writeFileSync(path.join(datos, 'banco', 'archivo_probadas.jsonl'),
        [...antes, probada('G00500'), probada('G00501', {reserva: {...RESERVA, aprobada: true, reserva: {...RESERVA.reserva, pf: 1.6}, p: 0.001},
          motivo_archivo: 'reserva aprobada'})].map((x) => JSON.stringify(x)).join('\n') + '\n');
      fs.writeFileSync(path.join(datos, 'banco', '.migracion_ciegas'), '');
      // A long run stopped at generation 2,878: the chart holds its last 500.
      const mejor = Array.from({length: 500}, (_, i) => 1 + Math.log1p(i) / 4);
      fs.writeFileSync(path.join(datos, 'banco', 'estado.json'), JSON.stringify({
        en_marcha: false, generacion: 2878, evaluadas: 287800, mejor, media: mejor.map((x) => x / 2), reinicios: 3,
        record: 2.55, en_banco: 400, hora: '17/12/2026 09:00', error: null, cerca: null,
      }));
    });
  });

  after(async () => {
    await m?.cerrar();
  });

  test('la nota de cada generación lleva los números de generación reales', async () => {
    const p = m.b.pagina;
    await ventana(p, 1400, 1000);
    await pulsar(p, 'button[data-vista="progreso"]');
    await p.waitForSelector('#p-grafico canvas');
    const x = await p.$eval('#p-grafico', (n) => n._grafico.data[0]);
    assert.equal(x.length, 500);
    assert.equal(x[0], 2379);
    assert.equal(x[499], 2878);
    await captura(p, 'progreso-1400', {completa: false});
    await ventana(p, 1024, 700);
    await captura(p, 'progreso-1024', {completa: false});
  });

  test('la lista de probadas lleva al detalle, que explica el examen y la reserva', async () => {
    const p = m.b.pagina;
    await ventana(p, 1400, 1000);
    await pulsar(p, 'button[data-vista="probadas"]');
    await p.waitForSelector('#pr-tabla tr[data-id="G00500"]');
    assert.equal(await p.textContent('#pr-resumen'), '32 estrategias probadas.');
    // The most recently archived first.
    assert.deepEqual(await p.$$eval('#pr-tabla tbody tr', (f) => f.slice(0, 3).map((x) => x.dataset.id)), ['G00501', 'G00500', 'G00629']);
    await captura(p, 'probadas-1400');
    await ventana(p, 1024, 700);
    // The page does not scroll sideways at 1024 px: the table scrolls in a box
    // that stays inside its view, with its sideways scroll bar in the window;
    // scrolled to the right end, the last column shows whole and the ID stays.
    const caja = await p.evaluate(() => {
      const c = document.getElementById('pr-caja');
      c.scrollLeft = c.scrollWidth;
      const b = c.getBoundingClientRect();
      const v = document.getElementById('vista-probadas').getBoundingClientRect();
      const ultima = document.querySelector('#pr-tabla thead th:last-child').getBoundingClientRect();
      const id = document.querySelector('#pr-tabla tbody tr:nth-child(5) th').getBoundingClientRect();
      return {ancho: document.documentElement.scrollWidth, ventana: innerWidth, alto: innerHeight, derecha: b.right, vista: v.right,
        abajo: b.bottom, ultima: ultima.right, izquierda: id.left - b.left, desplazada: c.scrollLeft > 0};
    });
    assert.ok(caja.ancho <= caja.ventana, `la página mide ${caja.ancho} px`);
    assert.ok(caja.derecha <= caja.vista, `la caja sale de su vista: ${caja.derecha} > ${caja.vista}`);
    assert.ok(caja.abajo <= caja.alto, `la barra de la caja queda fuera de la ventana: ${caja.abajo} > ${caja.alto}`);
    assert.ok(caja.desplazada && caja.ultima <= caja.derecha + 1, `la última columna acaba en ${caja.ultima}, la caja en ${caja.derecha}`);
    assert.ok(Math.abs(caja.izquierda) <= 2, `ID a ${caja.izquierda} px`);
    await captura(p, 'probadas-1024-derecha', {completa: false});
    await p.$eval('#pr-caja', (c) => { c.scrollLeft = 0; });
    await captura(p, 'probadas-1024', {completa: false});
    await ventana(p, 1400, 1000);

    await pulsarAccion(p, 'G00500', 'detalle');
    await p.waitForSelector('#d-examen', {timeout: 120000});
    // The ten criteria, each with its mark and a measured value.
    const filas = await p.$$eval('#d-examen tbody tr', (t) => t.map((f) => ({
      clase: f.className, marca: f.cells[0].textContent, criterio: f.cells[1].textContent, medido: f.cells[2].textContent,
    })));
    assert.deepEqual(filas.map((f) => f.criterio), CRITERIOS.map((c) => c.replace('0.01', '0,01')));
    for (const f of filas) {
      assert.equal(f.marca, '✔');
      assert.ok(f.medido && f.medido !== '–', `sin valor medido: ${f.criterio}`);
    }
    assert.match(filas[0].medido, /^\d+ operaciones$/);
    assert.match(filas[4].medido, /%\/año con costes dobles$/);
    assert.match(filas[5].medido, /de 4 positivos: /);
    assert.equal(filas[8].medido, 'p = 0,0042');
    assert.equal(await p.textContent('#d-examen-p'), 'Prueba contra el azar: p = 0,0042 (aprueba por debajo de 0,01).');
    assert.deepEqual(await p.$$eval('#d-por-ano th', (t) => t.map((x) => x.textContent)), ['2023', '2024']);
    assert.deepEqual(await p.$$eval('#d-por-ano td', (t) => t.map((x) => x.textContent)), ['6,4', '-1,2']);

    // The reserve beside the blind stretch, and the rule that failed.
    assert.match(await p.textContent('#d-reserva-veredicto'), /^Suspendida en la reserva el 05\/12\/2026 09:30: falla «factor de beneficio 1,2»\.$/);
    const reserva = await p.$$eval('#d-reserva tbody tr', (t) => t.map((f) => [...f.cells].map((c) => c.textContent)));
    assert.equal(reserva[0][0], 'Operaciones');
    assert.match(reserva[0][1], /^\d+$/);
    assert.equal(reserva[0][2], '31');
    assert.deepEqual(reserva[2].slice(0, 1).concat(reserva[2].slice(2)), ['Factor de beneficio', '1,05']);
    assert.deepEqual(reserva[6].slice(1), ['0,0042', '0,02']);
    assert.match(await p.textContent('#d-reserva thead'), /Reserva \(desde el 01\/03\/2024\)/);
    const decide = await p.$eval('#d-reserva-reglas tr.decide', (f) => f.textContent);
    assert.match(decide, /factor de beneficio 1,2.*factor 1,05.*la regla que falla/);
    assert.equal(await p.$$eval('#d-reserva-reglas tr.falla', (t) => t.length), 2);  // the PF and p rules
    // An archived strategy gets its curve drawn again, and says when it left.
    await p.waitForSelector('#d-curva canvas');
    await p.waitForSelector('#d-caida canvas');
    assert.match(await p.textContent('#d-archivada'), /^Archivada el 05\/12\/2026 09:31 \(reserva fallida\)\.$/);
    await captura(p, 'detalle-1400', {completa: false});
    await p.$eval('#d-reserva', (n) => n.scrollIntoView());
    await captura(p, 'detalle-reserva-1400', {completa: false});
    await ventana(p, 1024, 700);
    await p.$eval('#d-examen', (n) => n.scrollIntoView());
    await captura(p, 'detalle-1024', {completa: false});
    await ventana(p, 1400, 1000);
    await p.keyboard.press('Escape');
    assert.deepEqual(m.b.fallos, []);
  });

  test('una estrategia del banco suspendida dice qué criterios falla', async () => {
    const p = m.b.pagina;
    await p.evaluate(() => import('./web/js/detalle.js').then((d) => d.abrirDetalle('G00001')));
    await p.waitForSelector('#d-examen', {timeout: 120000});
    assert.equal(await p.textContent('#d-examen-veredicto'), 'Suspendida en el examen del 01/12/2026 10:00: falla 3 de 10 criterios.');
    assert.deepEqual(await p.$$eval('#d-examen tr.falla th', (t) => t.map((x) => x.textContent)),
      ['+10 %/año', '3 de 4 tramos positivos', 'banco robusto']);
    assert.match(await p.$eval('#d-examen tr.falla:last-child td:last-child', (n) => n.textContent), /^falla: años$/);
    assert.equal(await p.textContent('#d-reserva-falta'), 'Sin probar en la reserva.');
    await p.keyboard.press('Escape');
  });

  test('la lista de operaciones trae todas con sus precios, por páginas, y el CSV también', async () => {
    const p = m.b.pagina;
    await p.evaluate(() => import('./web/js/detalle.js').then((d) => d.abrirDetalle('G00002')));
    await p.waitForSelector('#d-operaciones tbody tr', {timeout: 120000});
    const total = Number((await p.textContent('#d-ops-total')).match(/^([\d.]+) operaciones, las más recientes primero\.$/)[1].replaceAll('.', ''));
    assert.ok(total > 400, `${total} operaciones`);
    assert.deepEqual(await p.$$eval('#d-operaciones thead th', (t) => t.map((x) => x.textContent)),
      ['Entrada', 'Salida', 'Lado', 'Precio de entrada', 'Precio de salida', 'Resultado %', 'R', 'Tramo']);

    // Page by page, newest first, every trade once, each price with the
    // market's five decimals.
    const paginas = Math.ceil(total / 200);
    const vistas = [];
    for (let k = 1; k <= paginas; k++) {
      assert.equal(await p.textContent('#d-ops-pagina'), `Página ${k} de ${paginas}: operaciones ${(k - 1) * 200 + 1} a ${Math.min(total, k * 200)}.`
        .replace(/\d{4,}/g, (n) => Number(n).toLocaleString('es-ES')));
      vistas.push(...await p.$$eval('#d-operaciones tbody tr', (t) => t.map((f) => [...f.cells].map((c) => c.textContent))));
      if (k < paginas) await pulsar(p, '#d-ops-siguiente');
    }
    assert.ok(await p.$eval('#d-ops-siguiente', (b) => b.disabled));
    assert.equal(vistas.length, total);
    assert.equal(new Set(vistas.map((f) => f.join('|'))).size, total);
    for (const f of vistas) {
      assert.match(f[3], PRECIO, `precio de entrada ${f[3]}`);
      assert.match(f[4], PRECIO, `precio de salida ${f[4]}`);
    }
    const fecha = (t) => t.replace(/^(\d\d)\/(\d\d)\/(\d{4})/, '$3-$2-$1');
    assert.ok(fecha(vistas[0][0]) > fecha(vistas[total - 1][0]));
    await pulsar(p, '#d-ops-primera');
    assert.match(await p.textContent('#d-ops-pagina'), /^Página 1 de /);
    await p.$eval('#d-ops-total', (n) => n.scrollIntoView());
    await captura(p, 'detalle-operaciones-1400', {completa: false});
    await ventana(p, 1024, 700);
    await p.$eval('#d-ops-total', (n) => n.scrollIntoView());
    await captura(p, 'detalle-operaciones-1024', {completa: false});
    await ventana(p, 1400, 1000);

    // The CSV has every trade, in the same order, with the prices.
    const [bajada] = await Promise.all([p.waitForEvent('download'), pulsar(p, '#d-csv')]);
    assert.equal(bajada.suggestedFilename(), 'Trivela_G00002_operaciones.csv');
    const lineas = fs.readFileSync(await bajada.path(), 'utf8').replace(/^\uFEFF/, '').trimEnd().split('\r\n').map((l) => l.split(';'));
    assert.deepEqual(lineas[0], ['Entrada', 'Salida', 'Lado', 'Precio de entrada', 'Precio de salida', 'Resultado %', 'R', 'Tramo']);
    assert.equal(lineas.length - 1, total);
    lineas.slice(1).forEach((l, i) => {
      const f = vistas[i];
      assert.equal(l[0], fecha(f[0]));
      assert.deepEqual([l[3], l[4]], [f[3].replaceAll('.', ''), f[4].replaceAll('.', '')]);
      assert.match(l[3], /^\d+,\d{5}$/);
    });
    await p.keyboard.press('Escape');
    assert.deepEqual(m.b.fallos, []);
  });

  test('a 1024 × 700 ninguna vista se desplaza de lado', async () => {
    const p = m.b.pagina;
    await ventana(p, 1024, 700);
    for (const vista of await p.$$eval('.pestanas button', (b) => b.map((x) => x.dataset.vista))) {
      await p.click(`.pestanas button[data-vista="${vista}"]`);
      await fotogramas(p);
      const r = await p.evaluate(() => ({ancho: document.documentElement.scrollWidth, ventana: innerWidth}));
      assert.ok(r.ancho <= r.ventana, `${vista}: la página mide ${r.ancho} px en una ventana de ${r.ventana}`);
    }
    await ventana(p, 1400, 1000);
  });

  test('desde las probadas: la ficha, un robot, el fondeo y el reto en directo', async () => {
    const p = m.b.pagina;
    await pulsar(p, 'button[data-vista="probadas"]');
    await p.waitForSelector('#pr-tabla tr[data-id="G00500"]');

    // The sheet, served from the archive.
    await irAAccion(p, 'G00500', 'ficha');
    const [hoja] = await Promise.all([p.context().waitForEvent('page'), p.keyboard.press('Enter')]);
    await hoja.waitForLoadState();
    assert.match(await hoja.textContent('h1'), /^Estrategia G00500 · TST 1h$/);
    const html = await hoja.content();
    assert.match(html, /<th>Examen<\/th><td>aprobado<\/td>/);
    assert.match(html, /<th>Reserva<\/th><td>suspendida<\/td>/);
    await hoja.close();

    // The MetaTrader 5 robot.
    const [bajada] = await Promise.all([p.waitForEvent('download'), pulsarAccion(p, 'G00500', 'mt5')]);
    assert.match(bajada.suggestedFilename(), /^Trivela_G00500.*\.mq5$/);
    await p.waitForSelector('.mensaje.ok:text("Descargado")');

    // Its funding exams, computed in the funding view.
    await pulsarAccion(p, 'G00500', 'fondeo');
    assert.equal(await p.$eval('#f-estrategia', (s) => s.value), 'G00500');
    await p.waitForSelector('#f-tablas table, #f-tablas p', {timeout: 120000});
    assert.doesNotMatch(await p.textContent('#f-estado'), /Error|No se pudo/);

    // A live challenge of it.
    await pulsar(p, 'button[data-vista="probadas"]');
    await pulsarAccion(p, 'G00500', 'reto');
    assert.equal(await p.$eval('#r-estrategia', (s) => s.value), 'G00500');
    assert.equal(await p.evaluate(() => document.activeElement.id), 'r-regla');
    await pulsar(p, '#r-crear');
    await p.waitForSelector('#r-lista .reto', {timeout: 120000});
    const tarjeta = await p.textContent('#r-lista .reto');
    assert.match(tarjeta, /G00500/);
    assert.match(tarjeta, /sin datos desde el \d\d\/\d\d\/\d{4}/);
    assert.doesNotMatch(tarjeta, /h sin datos/);
    await captura(p, 'retos-1400');
    await ventana(p, 1024, 700);
    await captura(p, 'retos-1024');
    await ventana(p, 1400, 1000);
    assert.deepEqual(m.b.fallos, []);
    assert.deepEqual(m.b.fuera, []);
  });
});
