// Strategy detail: computed by the server on request (it can take a while),
// shown with its charts: equity with the blind cut, drawdown, months, Monte
// Carlo percentiles, reading in R, stress test and the last trades.
import {leer} from './api.js';
import {el, num, vaciar} from './dom.js';
import {abrirDialogo} from './dialogos.js';
import {caida, curva, mapaMeses} from './graficos.js';

const MEDIDAS = [
  ['ops', 'Operaciones', 0], ['anual', 'Anual %', 2], ['pf', 'Factor de beneficio', 2], ['caida', 'Caída máx. %', 2],
  ['sharpe', 'Sharpe', 2], ['sqn', 'SQN', 2], ['estabilidad', 'Estabilidad', 2], ['aciertos', 'Aciertos %', 1],
];
const LECTURA = [
  ['operaciones', 'Operaciones', 0], ['r_medio', 'R medio', 3], ['aciertos', 'Aciertos %', 1],
  ['ganancia_media_R', 'Ganancia media (R)', 2], ['perdida_media_R', 'Pérdida media (R)', 2], ['ratio', 'Ratio', 2],
  ['acierto_necesario', 'Acierto necesario %', 1], ['mayor_entre_media', 'Mayor / media', 1],
  ['peso_3_mejores', 'Peso de las 3 mejores %', 0], ['muestra', 'Muestra'],
];
const VARIANTES = [['costes_x2', 'Costes ×2'], ['costes_x3', 'Costes ×3'], ['retraso_1', 'Entrada una vela tarde'], ['sin_filtros', 'Sin filtros']];

function tablaMedidas(est) {
  const tramos = [['eleccion', 'Elección'], ['ciegas', 'A ciegas'], ['total', 'Total']].filter(([k]) => est && est[k]);
  const t = el('table', {clase: 'datos'});
  t.append(el('thead', {}, el('tr', {}, el('th', {}, ''), tramos.map(([, n]) => el('th', {scope: 'col'}, n)))));
  const b = el('tbody');
  for (const [k, nombre, d] of MEDIDAS) {
    if (!tramos.some(([tk]) => est[tk][k] !== undefined)) continue;
    b.append(el('tr', {}, el('th', {scope: 'row'}, nombre), tramos.map(([tk]) => el('td', {}, num(est[tk][k], d)))));
  }
  t.append(b);
  return t;
}

function pares(obj, filas) {
  const dl = el('dl', {clase: 'cifras'});
  for (const [k, nombre, d] of filas) if (obj && k in obj) dl.append(el('dt', {}, nombre), el('dd', {}, d === undefined ? String(obj[k] ?? '–') : num(obj[k], d)));
  return dl;
}

function montecarlo(mc) {
  if (!mc) return el('p', {clase: 'nota'}, 'Sin Monte Carlo.');
  const t = el('table', {clase: 'datos', id: 'd-montecarlo'});
  t.append(el('thead', {}, el('tr', {}, el('th', {}, ''), ['5', '50', '95'].map((p) => el('th', {scope: 'col'}, `Percentil ${p}`)))));
  t.append(el('tbody', {},
    el('tr', {}, el('th', {scope: 'row'}, 'Peor caída %'), ['5', '50', '95'].map((p) => el('td', {}, num(mc.caida?.[p], 1)))),
    el('tr', {}, el('th', {scope: 'row'}, 'Anual saltando operaciones %'), ['5', '50', '95'].map((p) => el('td', {}, num(mc.anual_saltando?.[p], 1))))));
  return t;
}

function estres(es) {
  if (!es) return el('p', {clase: 'nota'}, 'Sin prueba de estrés.');
  const clase = es.veredicto === 'Pasar a demo' ? 'ok' : es.veredicto === 'Descartar' ? 'error' : 'aviso';
  const pasa = (v) => (v === true ? 'pasa' : v === false ? 'falla' : '–');
  const filas = [
    ['Fuera de muestra (a ciegas)', es.fuera?.pasa],
    ['Sensibilidad de los parámetros', Array.isArray(es.sensibilidad) ? es.sensibilidad.every((s) => s.pasa) : null],
    ['Costes dobles', es.costes?.pasa],
    ['Sin las mejores operaciones', es.sin_mejores?.pasa],
    ['Rachas al azar', es.racha?.pasa],
  ];
  return el('div', {},
    el('p', {clase: 'veredicto ' + clase}, `${es.veredicto ?? '–'} · ${num(es.fallos, 0)} de 5 pruebas fallan`),
    el('ul', {}, filas.map(([n, v]) => el('li', {}, `${n}: ${pasa(v)}`))));
}

function operaciones(ops) {
  const ultimas = (ops || []).slice(-30).reverse();
  const t = el('table', {clase: 'datos', id: 'd-operaciones'});
  t.append(el('thead', {}, el('tr', {}, ['Entrada', 'Salida', 'Lado', 'Resultado %', 'R', 'Tramo'].map((h) => el('th', {scope: 'col'}, h)))));
  t.append(el('tbody', {}, ultimas.map((o) => el('tr', {clase: o.r >= 0 ? 'gana' : 'pierde'},
    el('td', {}, o.entrada), el('td', {}, o.salida), el('td', {}, o.lado), el('td', {}, num(o.r, 3)),
    el('td', {}, num(o.R, 2)), el('td', {}, o.ciegas ? 'a ciegas' : 'elección')))));
  return t;
}

function seccion(titulo, ...contenido) {
  return el('section', {clase: 'bloque'}, el('h3', {}, titulo), ...contenido);
}

export async function abrirDetalle(id) {
  const cuerpo = abrirDialogo('dialogo-detalle', `Estrategia ${id}`);
  cuerpo.append(el('p', {clase: 'cargando', role: 'status'}, el('span', {clase: 'girando', 'aria-hidden': 'true'}), ' Calculando el detalle…'));
  const {estado, datos} = await leer('api/detalle?id=' + encodeURIComponent(id));
  vaciar(cuerpo);
  if (estado === 0) return cuerpo.append(el('p', {clase: 'mensaje error'}, 'sin respuesta'));
  if (estado === 404) return cuerpo.append(el('p', {clase: 'mensaje error'}, 'La estrategia ya no está en el banco.'));
  if (estado !== 200 || !datos) return cuerpo.append(el('p', {clase: 'mensaje error'}, `No se pudo calcular: ${datos?.error ?? 'error ' + estado}`));
  pintar(cuerpo, datos, id);
}

function pintar(cuerpo, x, id) {
  const d = x.detalle || {};
  const r = x.reglas || {};
  const gCurva = el('div', {clase: 'grafico', id: 'd-curva'});
  const gCaida = el('div', {clase: 'grafico', id: 'd-caida'});
  const gMeses = el('div', {id: 'd-meses'});
  const registro = el('pre', {clase: 'registro', hidden: true});
  const verRegistro = el('button', {type: 'button', onclick: async () => {
    const {estado, datos} = await leer('api/estrategia?id=' + encodeURIComponent(id));
    registro.textContent = estado === 200 ? JSON.stringify(datos, null, 1) : estado === 0 ? 'sin respuesta' : 'No encontrada.';
    registro.hidden = false;
  }}, 'Ver el registro guardado');
  cuerpo.append(
    el('p', {clase: 'nota'}, `${x.mercado ?? ''} · ${x.tf ?? ''} · ${x.lado === -1 ? 'Venta' : 'Compra'} · ${num(d.total_ops, 0)} operaciones · corte a ciegas ${x.corte ?? '–'}`),
    seccion('Reglas', el('p', {}, r.entrada ?? '–'), el('ul', {}, (r.filtros || []).map((f) => el('li', {}, f))), el('p', {}, r.salida ?? '')),
    seccion('Curva (la línea marca el comienzo del tramo a ciegas)', gCurva),
    seccion('Caída', gCaida),
    seccion('Medidas', d.estadisticas ? tablaMedidas(d.estadisticas) : el('p', {clase: 'nota'}, 'Sin operaciones.')),
    seccion('Meses', gMeses),
    seccion('Monte Carlo', montecarlo(d.montecarlo)),
    seccion('Variantes (anual %)', pares(d.variantes, VARIANTES.map(([k, n]) => [k, n, 2]))),
    seccion('Lectura en R', d.lectura ? pares(d.lectura, LECTURA) : el('p', {clase: 'nota'}, 'Sin lectura.')),
    seccion('Prueba de estrés', estres(d.estres)),
    seccion('Últimas operaciones', operaciones(d.operaciones)),
    el('div', {clase: 'botones'}, verRegistro), registro);
  // Charts need their box laid out to know their width.
  requestAnimationFrame(() => {
    curva(gCurva, x.curva, x.corte);
    caida(gCaida, d.caida);
    mapaMeses(gMeses, d.meses);
  });
}


