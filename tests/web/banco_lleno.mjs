// A full bank for the browser tests: 400 strategies (or `n`) as the
// generator and the examiner leave them, with exams passed and failed,
// reserve and stress results, and a rewrite of the bank file every second as
// a running generator does. Deterministic: the same call writes the same bytes.
import fs from 'node:fs';
import path from 'node:path';
import {entradaBanco, montar, ventana} from './apoyo.mjs';

// Market, class and timeframe of the strategies, taken in turn. Only TST has
// a candle file in the tests (apoyo.mjs `mercado`).
export const MERCADOS_LLENO = [['accion', 'TST'], ['forex', 'EURUSD'], ['materia', 'XAUUSD'], ['cripto', 'BTCUSDT'], ['indice', 'SPX500']];
const TFS = ['1h', '4h', '1d', '15m'];

const CRITERIOS = ['30 operaciones a ciegas', '+10 %/año', 'factor de beneficio 1,4', 'caída menor de 25 %', 'gana con costes dobles',
  '3 de 4 tramos positivos', 'el último tramo (lo más reciente) gana', 'gana a comprar y mantener', 'supera al azar (p < 0.01)', 'banco robusto'];

// A small deterministic source of numbers in [0, 1).
function azar(semilla) {
  let x = semilla >>> 0 || 1;
  return () => {
    x ^= x << 13; x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5; x >>>= 0;
    return x / 4294967296;
  };
}

const redondo = (x, d) => Math.round(x * 10 ** d) / 10 ** d;

function medidas(r, anual) {
  const ops = 20 + Math.floor(r() * 180);
  return {
    ops, anual: redondo(anual, 2), pf: redondo(0.8 + r() * 1.6, 2), caida: redondo(-3 - r() * 35, 2), total: redondo(anual * 3.1, 2), anos: 3.1,
    ret_dd: redondo(r() * 3, 2), sqn: redondo(r() * 4, 2), sharpe: redondo(r() * 2.5, 2), sortino: redondo(r() * 3.5, 2),
    estabilidad: redondo(r(), 3), ulcer: redondo(r() * 9, 2), esperanza: redondo(r() * 0.6, 3), aciertos: redondo(30 + r() * 40, 1),
    ratio_gp: redondo(0.6 + r() * 2, 2), perdidas_seguidas: 2 + Math.floor(r() * 9), exposicion: redondo(r() * 60, 1),
    bajo_agua_dias: Math.floor(r() * 400), sqn_r: redondo(r() * 3, 2), r_esperado: redondo(r() * 0.5, 3),
  };
}

// The 160-point curve the bank keeps for each strategy.
function curva(r) {
  const puntos = [];
  let v = 0;
  for (let i = 0; i < 160; i++) {
    v += (r() - 0.45) * 1.5;
    const dia = new Date(Date.UTC(2019, 0, 1) + i * 9 * 86400000).toISOString().slice(0, 10);
    puntos.push([dia, redondo(v, 2)]);
  }
  return puntos;
}

function examen(r, aprobado, tf) {
  const criterios = CRITERIOS.filter((c, i) => i !== 7 || tf !== '15m').map((c) => [c, aprobado || r() < 0.6]);
  if (!aprobado && criterios.every(([, v]) => v)) criterios[1][1] = false;
  return {
    hora: `${String(1 + Math.floor(r() * 28)).padStart(2, '0')}/11/2025 ${String(Math.floor(r() * 24)).padStart(2, '0')}:15`,
    criterios, aprobado, p: redondo(aprobado ? r() * 0.009 : r() * 0.3, 4), mercado: redondo(r() * 12, 2),
    robusto: {vecinos: 0.8, anos: 0.75, anos_por: [1, 1, 0, 1], retraso: true, costes_triples: true, caida_95: -22.5, prob_perder_ano: 0.12, mercados: null, fallos: aprobado ? [] : ['vecinos'], avisos: []},
    por_ano: {2021: 8.2, 2022: -1.5, 2023: 12.4},
  };
}

// The bank entries: ids G00001…, the blind return falling with the id, so a
// sort on any measure reorders the whole table. Of every ten strategies one
// passed its exam (with a reserve result every other time), four failed it
// and the rest wait for it.
export function entradasLlenas(n = 400, {mercados = MERCADOS_LLENO, semilla = 7} = {}) {
  const r = azar(semilla);
  const lista = [];
  for (let i = 1; i <= n; i++) {
    const id = 'G' + String(i).padStart(5, '0');
    const [clase, mercado] = mercados[i % mercados.length];
    const tf = TFS[i % TFS.length];
    const lado = i % 3 === 0 ? -1 : 1;
    const anual = 40 - (i * 37) / n + r() * 4;
    const tipo = i % 10;
    const aprobado = tipo === 0;
    const lento = 5 + Math.floor(r() * 60);
    lista.push(entradaBanco(id, {
      clave: `${mercado}|${tf}|${lado}|ema|${i}`, hora: `${String(1 + (i % 28)).padStart(2, '0')}/11/2026 ${String(i % 24).padStart(2, '0')}:${String(i % 60).padStart(2, '0')}`,
      mercado, clase, tf, lado, grupo: i % 7 === 0 ? 'tendencia' : null,
      gen: {fam: 'ema', p: [lento, lento * 4], filtros: i % 2 ? [{t: 'adx', sobre: true, n: 14, lim: 25}] : [], stop: 2.0, barras: 20, salida: 'fija', tp: 2.0, be: 0.0, sesion: false},
      reglas: {
        entrada: `${lado > 0 ? 'Compra' : 'Vende'} cuando la media de ${lento} cruza ${lado > 0 ? 'por encima' : 'por debajo'} de la de ${lento * 4}`,
        filtros: i % 2 ? ['Solo con ADX(14) por encima de 25', 'Solo de lunes a jueves'] : [],
        salida: 'Stop a 2 ATR, objetivo a 2 ATR o a las 20 barras',
      },
      eleccion: medidas(r, anual * 1.3), ciegas: medidas(r, anual), nota: redondo(anual / 10 + r(), 4), generacion: 1 + i * 7,
      curva: curva(r), corte: '2022-06-01',
      examen: tipo < 5 ? examen(r, aprobado, tf) : null,
      reserva: aprobado && i % 20 === 0
        ? {hora: '02/11/2025 09:00', aprobada: i % 40 === 0, reserva: medidas(r, 9), doble: medidas(r, 4), mercado: 3.2, p: 0.02, desde: '2026-09-01'}
        : null,
    }));
  }
  return lista;
}

// The results file that goes with them: every passed exam has its stress block.
export function resultadosLlenos(entradas) {
  const veredictos = ['Pasar a demo', 'Volver al paso 2', 'Descartar'];
  const r = {};
  entradas.forEach((e, k) => {
    if (!e.examen) return;
    r[e.id] = {examen: e.examen};
    if (e.reserva) r[e.id].reserva = e.reserva;
    if (e.examen.aprobado) {
      r[e.id].estres = {hora: '01/11/2025 10:00', veredicto: veredictos[k % 3], fallos: k % 3, exportada: null, lectura: null,
        pruebas: {fuera: true, costes: true, sin_mejores: k % 3 === 0, racha: true, sensibilidad: true}};
    }
  });
  return r;
}

// Writes a file as the system does: a temporary one beside it, then a rename,
// so that a reader never sees it half written.
export function escribirEntero(ruta, texto) {
  const tmp = `${ruta}.${process.pid}.tmp`;
  fs.writeFileSync(tmp, texto);
  fs.renameSync(tmp, ruta);
}

// Writes the bank, its results and the marker of a bank already migrated
// into the data folder `datos`; returns the entries.
export function bancoLleno(datos, opciones = {}) {
  const entradas = entradasLlenas(opciones.n ?? 400, opciones);
  const banco = path.join(datos, 'banco');
  fs.mkdirSync(banco, {recursive: true});
  escribirEntero(path.join(banco, 'banco.json'), JSON.stringify(entradas));
  escribirEntero(path.join(banco, 'resultados.json'), JSON.stringify(resultadosLlenos(entradas)));
  fs.writeFileSync(path.join(banco, '.migracion_ciegas'), '');
  return entradas;
}

// Under the test launcher the examiner then only sleeps, so the bank stays
// as written: the real one would examine the strategies waiting for their
// exam and move the tested ones to the archive.
export function examinadorQuieto(datos) {
  fs.mkdirSync(path.join(datos, 'falsas'), {recursive: true});
  fs.writeFileSync(path.join(datos, 'falsas', 'generador_examinador.txt'), 'dormir 3600\n');
}

// Rewrites the bank file every `cada` ms, as a running generator does. With
// `cambios` each rewrite first changes the score and the generation of that
// many strategies: the first one every time, the others in turn; without it
// the bytes stay the same. Returns a function that stops it.
export function reescribirBanco(datos, entradas, {cada = 1000, cambios = 0} = {}) {
  const ruta = path.join(datos, 'banco', 'banco.json');
  let vuelta = 0;
  const t = setInterval(() => {
    for (let k = 0; k < cambios; k++) {
      const e = entradas[k === 0 ? 0 : 1 + ((vuelta * (cambios - 1) + k - 1) % (entradas.length - 1))];
      e.nota = redondo(e.nota + 0.01, 4);
      e.generacion += 1;
    }
    vuelta++;
    escribirEntero(ruta, JSON.stringify(entradas));
  }, cada);
  return () => clearInterval(t);
}

// Runs the action `accion` (its data-accion) of the bank row `id` by
// keyboard: the focus put on the row's menu button (a full bank is hundreds
// of Tab presses long), Enter opens the menu, the arrows reach the item,
// Enter runs it.
export async function accionFila(pagina, id, accion) {
  await pagina.focus(`#b-tabla tr[data-id="${id}"] button.menu-fila`);
  await pagina.keyboard.press('Enter');
  await pagina.waitForSelector('#b-menu [role="menuitem"]');
  for (let i = 0; i < 20; i++) {
    if (await pagina.evaluate((a) => document.activeElement?.dataset?.accion === a, accion)) return pagina.keyboard.press('Enter');
    await pagina.keyboard.press('ArrowDown');
  }
  throw new Error(`el menú de ${id} no tiene ${accion}`);
}

// A test file's world on the test launcher whose examiner leaves the bank
// alone: the data folder prepared by `preparar(datos)`, the page at 1400×1000.
export async function montarQuieto(preparar) {
  const m = await montar((datos) => {
    preparar(datos);
    examinadorQuieto(datos);
  }, {pruebas: true});
  await ventana(m.b.pagina, 1400, 1000);
  return m;
}
