// Live challenges: a bank strategy played from today on a funding template.
// The list is asked every 60 s only while the view is shown, because each
// answer replays every challenge on the server.
import uPlot from '../vendor/uPlot.esm.js';
import {SERIE_FECHA, opcionesFechas, segundos} from './graficos.js';
import {accion, mensaje, sondear} from './api.js';
import {confirmar} from './dialogos.js';
import {campo, dia, el, fechaHora, num, pct, vaciar} from './dom.js';
import {MULTIPLICADORES} from './fondeo.js';

const CADA_MS = 60000;
const ESTADOS = {
  en_curso: 'En curso', aprobado: 'Aprobado', suspendido_diaria: 'Suspendido por pérdida diaria',
  suspendido_maxima: 'Suspendido por pérdida máxima', suspendido_tiempo: 'Suspendido por tiempo',
};
const COLOR = {saldo: '#3ec980', suelo: '#e5534b', objetivo: '#6aa7ff', corte: '#e0a030'};


// Dashed vertical lines where a phase was passed (indices into the curve).
function lineasCorte(cortes) {
  return {
    hooks: {
      draw: [(u) => {
        const c = u.ctx;
        c.save();
        c.strokeStyle = COLOR.corte;
        c.lineWidth = 2 * devicePixelRatio;
        c.setLineDash([6 * devicePixelRatio, 4 * devicePixelRatio]);
        for (const i of cortes) {
          const x = u.valToPos(u.data[0][Math.min(i, u.data[0].length - 1)], 'x', true);
          if (!Number.isFinite(x)) continue;
          c.beginPath();
          c.moveTo(x, u.bbox.top);
          c.lineTo(x, u.bbox.top + u.bbox.height);
          c.stroke();
        }
        c.restore();
      }],
    },
  };
}

// The balance (% of capital) day by day with its floor and the phase target.
function grafico(contenedor, r) {
  const curva = Array.isArray(r.curva) ? r.curva : [];
  const fechas = Array.isArray(r.fechas) ? r.fechas : [];
  const suelos = Array.isArray(r.suelos) ? r.suelos : [];
  const xs = [];
  const ys = [];
  const ss = [];
  for (let i = 0; i < curva.length; i++) {
    const t = segundos(fechas[i]);
    if (t === null) continue;
    xs.push(t);
    ys.push(curva[i]);
    ss.push(typeof suelos[i] === 'number' ? suelos[i] : null);
  }
  if (xs.length < 1) {
    contenedor.append(el('p', {clase: 'nota'}, 'Aún no hay días con datos desde el inicio.'));
    return;
  }
  const objetivo = typeof r.objetivo === 'number' ? xs.map(() => r.objetivo) : xs.map(() => null);
  new uPlot({
    width: Math.max(280, Math.min(contenedor.clientWidth || 640, 900) - 8), height: 200,
    ...opcionesFechas(56),
    series: [SERIE_FECHA,
      {label: 'Saldo %', stroke: COLOR.saldo, width: 2, points: {show: xs.length < 3}},
      {label: 'Suelo %', stroke: COLOR.suelo, width: 1.5, dash: [4, 3], points: {show: false}},
      {label: 'Objetivo %', stroke: COLOR.objetivo, width: 1, dash: [2, 3], points: {show: false}}],
    plugins: [lineasCorte(Array.isArray(r.cortes) ? r.cortes : [])],
  }, [xs, ys, ss, objetivo], contenedor);
}

// Strategies chosen from another view that the bank does not hold (the
// tested ones of the archive), kept in the list under "Probadas".
const fuera = new Map();
let alElegir = null;

// Selects strategy `id` for a new challenge (adding it to the list when the
// bank does not hold it) and leaves the focus on the account to choose.
export function elegirEnRetos(id, texto) {
  fuera.set(String(id), texto);
  if (alElegir) alElegir(String(id));
}

// The last candle in words: its day, and how stale it is once it is old.
function ultimaVela(r) {
  const h = typeof r.horas_sin_datos === 'number' ? r.horas_sin_datos : null;
  if (h === null || h < 24) return `${dia(r.ultima_vela)} (al día)`;
  return `sin datos desde el ${dia(r.ultima_vela)}`;
}

// Hours without candles after which a free source is taken as not refreshing.
const HORAS_SIN_REFRESCO = 96;

export function crearDirecto(raiz) {
  const estrategia = el('select', {id: 'r-estrategia'});
  const regla = el('select', {id: 'r-regla'});
  const mult = el('select', {id: 'r-m'}, ...MULTIPLICADORES.map((m) => el('option', {value: String(m), selected: m === 1}, '×' + num(m, 2))));
  const crear = el('button', {type: 'button', id: 'r-crear', clase: 'principal', onclick: crearReto}, 'Crear reto');
  const aviso = el('p', {clase: 'nota', id: 'r-aviso', role: 'status'});
  const lista = el('div', {id: 'r-lista'});
  raiz.append(el('h2', {}, 'Retos en directo'),
    el('p', {clase: 'nota'}, 'Cada reto juega una estrategia del banco (o de las probadas) desde hoy con las reglas de una cuenta. Se revisan cada minuto mientras miras esta vista.'),
    el('div', {clase: 'fila'}, campo('Estrategia', estrategia), campo('Cuenta', regla), campo('Multiplicador', mult), crear),
    aviso, lista);

  async function crearReto() {
    if (!estrategia.value) return mensaje('Elige una estrategia del banco o de las probadas.', false, 'fondeo_directo_crear');
    const r = await accion('fondeo_directo_crear', {estrategia: estrategia.value, regla: regla.value, m: Number(mult.value)});
    if (r.ok) refrescar();
  }

  async function borrar(reto) {
    if (!(await confirmar(`¿Borrar el reto de ${String(reto.estrategia)} en ${String(reto.regla_nombre ?? reto.regla)}?`, 'Borrar'))) return;
    const r = await accion('fondeo_directo_borrar', {rid: reto.rid});
    if (r.ok) refrescar();
  }

  function tarjeta(r) {
    const caja = el('article', {clase: 'reto', 'data-rid': String(r.rid ?? '')});
    const titulo = `${String(r.estrategia ?? '')} · ${String(r.mercado ?? '')} ${String(r.tf ?? '')} · ${String(r.regla_nombre ?? r.regla ?? '')} · ×${num(r.m, 2)}`;
    const boton = el('button', {type: 'button', clase: 'peligro', 'data-accion': 'borrar', onclick: () => borrar(r)}, 'Borrar');
    caja.append(el('div', {clase: 'titulo'}, el('h3', {}, titulo), boton));
    if (r.error) {
      caja.append(el('p', {clase: 'mensaje error'}, String(r.error)));
      return caja;
    }
    const clase = r.estado === 'aprobado' ? 'ok' : r.estado === 'en_curso' ? '' : 'error';
    const dl = el('dl', {clase: 'cifras'});
    const fila = (t, v) => dl.append(el('dt', {}, t), el('dd', {}, v));
    fila('Estado', el('span', {clase: 'veredicto ' + clase, 'data-clave': 'estado'}, ESTADOS[r.estado] || String(r.estado ?? '–')));
    fila('Fase', `${num(r.fase, 0)} de ${num(r.fases, 0)}`);
    fila('Días', `${num(r.dias, 0)} (${num(r.dias_op, 0)} con operaciones) desde el ${dia(r.inicio)}`);
    fila('Saldo', `${pct(r.saldo, 2)} · objetivo ${pct(r.objetivo, 2)} · suelo ${pct(r.suelo, 2)}`);
    fila('Capital', `${num(r.capital, 0)} ${String(r.moneda ?? '')}`);
    fila('Última vela', ultimaVela(r));
    const atascado = typeof r.horas_sin_datos === 'number' && r.horas_sin_datos > HORAS_SIN_REFRESCO;
    const fallido = typeof r.refresco_fallido === 'string' && r.refresco_fallido;
    fila('Datos nuevos', !r.gratis ? 'hay que traerlos a mano'
      : fallido ? el('span', {clase: 'veredicto aviso', 'data-clave': 'refresco'}, `no se pudieron refrescar: ${fallido}`)
        : atascado ? 'la fuente gratuita no trae datos nuevos: mira la descarga en la vista Datos' : 'se refrescan solos (fuente gratuita)');
    const curva = el('div', {clase: 'grafico'});
    caja.append(dl, curva);
    queueMicrotask(() => grafico(curva, r));
    return caja;
  }

  function pintar({estado, datos}) {
    if (estado === 0) return (aviso.textContent = 'sin respuesta');
    if (estado !== 200 || !datos || !Array.isArray(datos.retos)) return (aviso.textContent = `No se pudieron leer los retos (${estado}).`);
    const retos = datos.retos;
    aviso.textContent = retos.length ? `${retos.length} ${retos.length === 1 ? 'reto' : 'retos'} · revisados el ${fechaHora()}` : 'Ningún reto todavía.';
    vaciar(lista);
    for (const r of retos) lista.append(tarjeta(r));
  }

  // The poll runs only while the view is shown.
  let parar = null;
  function refrescar() {
    if (parar) parar();
    parar = raiz.hidden ? null : sondear('api/fondeo_directo', CADA_MS, pintar);
  }
  new MutationObserver(refrescar).observe(raiz, {attributes: true, attributeFilter: ['hidden']});

  let firma = '';
  let ultimoEstado = {};
  alElegir = (id) => {
    actualizar(ultimoEstado);
    estrategia.value = id;
    regla.focus();
  };
  function actualizar(e) {
    ultimoEstado = e;
    const banco = Array.isArray(e.banco) ? e.banco : [];
    const reglas = Array.isArray(e.fondeo_reglas) ? e.fondeo_reglas : [];
    const nueva = JSON.stringify([banco.map((x) => x.id), reglas.map((x) => [x.id, x.nombre]), [...fuera.keys()]]);
    if (nueva === firma) return;
    firma = nueva;
    const [antesE, antesR] = [estrategia.value, regla.value];
    vaciar(estrategia).append(el('option', {value: ''}, '— elige —'));
    for (const x of banco) estrategia.append(el('option', {value: String(x.id)}, `${String(x.id)} · ${String(x.mercado ?? '')} ${String(x.tf ?? '')}`));
    const enBanco = new Set(banco.map((x) => String(x.id)));
    const otras = [...fuera].filter(([id]) => !enBanco.has(id));
    if (otras.length) estrategia.append(el('optgroup', {label: 'Probadas'}, otras.map(([id, texto]) => el('option', {value: id}, texto))));
    vaciar(regla);
    for (const x of reglas) regla.append(el('option', {value: String(x.id)}, String(x.nombre ?? x.id)));
    estrategia.value = antesE;
    if (antesR) regla.value = antesR;
  }
  return {actualizar};
}
