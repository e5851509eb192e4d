// Strategy detail: computed by the server on request (it can take a while),
// for a bank strategy or one kept in an archive. First why it stands where it
// stands: its exam as a checklist with the measured values, the p value and
// the years, and its reserve test beside the blind stretch with the rule that
// failed. Then its charts (equity with the blind cut and drawdown on the same
// dates), months, Monte Carlo, reading in R, stress test and every trade
// with its prices, a page at a time, and all of them in a CSV file.
import {leer} from './api.js';
import {comas, dia, el, num, precio, vaciar} from './dom.js';
import {abrirDialogo} from './dialogos.js';
import {guardarBlob} from './filas.js';
import {caidaFechas, curva, mapaMeses} from './graficos.js';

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
// The robust bank's measures: key, label, decimals, factor (shares shown as %).
const ROBUSTO = [
  ['vecinos', 'Variantes vecinas que ganan', 0, 100, ' %'], ['anos', 'Periodos en positivo', 0, 100, ' %'],
  ['retraso', 'Anual entrando una vela tarde', 1, 1, ' %'], ['costes_triples', 'Anual con costes triples', 1, 1, ' %'],
  ['caida_95', 'Caída del peor 5 % (Monte Carlo)', 1, 1, ' %'], ['prob_perder_ano', 'Probabilidad de perder un año', 1, 100, ' %'],
  ['mercados', 'Otros mercados que ganan', 0, 100, ' %'],
];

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

// ✔ or ✘ with words for a screen reader; a criterion that could not be
// measured keeps its verdict but shows that nothing was measured.
function marca(pasa, sinMedir = false) {
  if (sinMedir)
    return el('span', {clase: 'marca-sin', role: 'img', 'aria-label': pasa ? 'sin medir: cuenta como cumplido' : 'sin medir: cuenta como no cumplido',
      title: pasa ? 'No se pudo medir: cuenta como cumplido' : 'No se pudo medir: cuenta como no cumplido'}, '○');
  return el('span', {clase: pasa ? 'marca-ok' : 'marca-falla', role: 'img', 'aria-label': pasa ? 'pasa' : 'no pasa'}, pasa ? '✔' : '✘');
}

// A checklist of {texto, pasa, medido}; `falla` marks the rule that decided.
function lista(id, filas, falla = null) {
  const t = el('table', {clase: 'datos lista', id});
  t.append(el('thead', {}, el('tr', {}, el('th', {scope: 'col'}, ''), el('th', {scope: 'col'}, 'Criterio'), el('th', {scope: 'col'}, 'Medido'))));
  t.append(el('tbody', {}, (filas || []).map((c, i) => el('tr', {clase: (c.sin_medir ? 'sin-medir' : c.pasa ? 'pasa' : 'falla') + (i === falla ? ' decide' : '')},
    el('td', {}, marca(c.pasa, c.sin_medir === true)), el('th', {scope: 'row'}, comas(c.texto)),
    el('td', {}, c.medido ?? '–', i === falla ? el('strong', {}, ' ← la regla que falla') : null)))));
  return t;
}

function fecha(x) {
  return x ? String(x) : 'fecha desconocida';
}

// The exam: verdict, the criteria with their values, p, the robust bank and the years.
function examen(ex) {
  if (!ex) return el('p', {clase: 'nota', id: 'd-examen-falta'}, 'Sin examen todavía: el examinador la examinará cuando le toque.');
  const criterios = Array.isArray(ex.criterios) ? ex.criterios : [];
  const fallan = criterios.filter((c) => !c.pasa).length;
  const partes = [
    el('p', {clase: 'veredicto ' + (ex.aprobado ? 'ok' : 'error'), id: 'd-examen-veredicto'},
      ex.aprobado ? `Aprobada en el examen del ${fecha(ex.hora)}: cumple los ${criterios.length} criterios.`
        : `Suspendida en el examen del ${fecha(ex.hora)}: falla ${fallan} de ${criterios.length} criterios.`),
    lista('d-examen', criterios),
    el('p', {id: 'd-examen-p'}, `Prueba contra el azar: p = ${num(ex.p, 4)} (aprueba por debajo de ${num(ex.liston, 4)}).`),
  ];
  if (ex.error_medida) partes.push(el('p', {clase: 'nota'}, String(ex.error_medida)));
  const r = ex.robusto;
  if (r && typeof r === 'object' && Object.keys(r).some((k) => k !== 'fallos' && k !== 'avisos')) {
    const dl = el('dl', {clase: 'cifras', id: 'd-robusto'});
    for (const [k, nombre, d, f, u] of ROBUSTO)
      if (k in r) dl.append(el('dt', {}, nombre), el('dd', {}, typeof r[k] === 'number' ? num(r[k] * f, d) + u : 'no aplica'));
    partes.push(el('h4', {}, 'Banco robusto'), dl);
  }
  partes.push(porAno(ex.por_ano));
  return el('div', {}, ...partes);
}

// Per-year results of the robust bank: one column per calendar year.
function porAno(mapa) {
  const anos = mapa && typeof mapa === 'object' ? Object.keys(mapa).sort() : [];
  if (!anos.length) return el('p', {clase: 'nota', id: 'd-por-ano'}, 'Sin resultados por año.');
  const t = el('table', {clase: 'datos anos', id: 'd-por-ano'});
  t.append(el('thead', {}, el('tr', {}, anos.map((a) => el('th', {scope: 'col'}, a)))));
  t.append(el('tbody', {}, el('tr', {}, anos.map((a) => el('td', {clase: mapa[a] > 0 ? 'gana' : mapa[a] < 0 ? 'pierde' : ''}, num(mapa[a], 1))))));
  return el('div', {}, el('h4', {}, 'Resultado de cada año (suma de las operaciones, %)'), el('div', {clase: 'desliza'}, t));
}

// The reserve: its verdict, its measures beside the blind stretch's and its rules.
function reserva(rs) {
  if (!rs) return el('p', {clase: 'nota', id: 'd-reserva-falta'}, 'Sin probar en la reserva.');
  const reglas = Array.isArray(rs.reglas) ? rs.reglas : [];
  const falla = typeof rs.falla === 'number' ? rs.falla : null;
  const texto = rs.aprobada ? `Aprobada en la reserva el ${fecha(rs.hora)}: cumple las ${reglas.length} reglas.`
    : `Suspendida en la reserva el ${fecha(rs.hora)}` + (falla !== null ? `: falla «${comas(reglas[falla]?.texto)}».` : '.');
  const t = el('table', {clase: 'datos', id: 'd-reserva'});
  t.append(el('thead', {}, el('tr', {}, el('th', {scope: 'col'}, ''), el('th', {scope: 'col'}, 'A ciegas'),
    el('th', {scope: 'col'}, `Reserva (desde el ${rs.desde ? dia(rs.desde) : '–'})`))));
  t.append(el('tbody', {}, (rs.medidas || []).map((f) => el('tr', {},
    el('th', {scope: 'row'}, String(f.medida ?? '')), el('td', {}, num(f.ciegas, f.decimales)), el('td', {}, num(f.reserva, f.decimales))))));
  return el('div', {},
    el('p', {clase: 'veredicto ' + (rs.aprobada ? 'ok' : 'error'), id: 'd-reserva-veredicto'}, texto),
    t, el('h4', {}, 'Reglas de la reserva, en el orden en que se comprueban'), lista('d-reserva-reglas', reglas, falla));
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

// The trade list's columns: title, cell text, CSV value and cell class. The
// prices keep their market's decimals; a strategy over several markets names
// the market of each trade.
function columnasOps(digitos, conMercado) {
  const unico = digitos && typeof digitos === 'object' ? Object.values(digitos)[0] : undefined;
  const dg = (o) => (o.mercado !== undefined ? digitos?.[o.mercado] : unico);
  const cifra = (x, d) => (typeof x !== 'number' ? x : (Number.isInteger(d) ? x.toFixed(d) : String(x)).replace('.', ','));
  return [
    ['Entrada', (o) => dia(o.entrada), (o) => o.entrada],
    ['Salida', (o) => dia(o.salida), (o) => o.salida],
    ...(conMercado ? [['Mercado', (o) => String(o.mercado ?? '–'), (o) => o.mercado]] : []),
    ['Lado', (o) => o.lado, (o) => o.lado],
    ['Precio de entrada', (o) => precio(o.precio_entrada, dg(o)), (o) => cifra(o.precio_entrada, dg(o)), 'num'],
    ['Precio de salida', (o) => precio(o.precio_salida, dg(o)), (o) => cifra(o.precio_salida, dg(o)), 'num'],
    ['Resultado %', (o) => num(o.r, 3), (o) => o.r, 'num resultado'],
    ['R', (o) => num(o.R, 2), (o) => o.R, 'num'],
    ['Tramo', (o) => (o.ciegas ? 'a ciegas' : 'elección'), (o) => (o.ciegas ? 'a ciegas' : 'eleccion')],
  ];
}

// Trades a page of the list draws: a strategy may have thousands.
const POR_PAGINA = 200;

// Every trade, newest first, a page at a time in a box of its own, with a
// CSV download of them all.
function operaciones(ops, total, digitos, id) {
  const filas = [...(ops || [])].reverse();
  const columnas = columnasOps(digitos, filas.some((o) => o.mercado !== undefined));
  const t = el('table', {clase: 'datos', id: 'd-operaciones'});
  t.append(el('thead', {}, el('tr', {}, columnas.map(([h, , , c]) => el('th', {scope: 'col', clase: c ?? ''}, h)))));
  const cuerpo = el('tbody');
  t.append(cuerpo);
  const paginas = Math.max(1, Math.ceil(filas.length / POR_PAGINA));
  let pagina = 0;
  const donde = el('span', {id: 'd-ops-pagina', role: 'status'});
  const boton = (idb, texto, ir) => el('button', {type: 'button', id: idb, onclick: () => mostrar(ir())}, texto);
  const primera = boton('d-ops-primera', '« Las más recientes', () => 0);
  const anterior = boton('d-ops-anterior', '‹ Más recientes', () => pagina - 1);
  const siguiente = boton('d-ops-siguiente', 'Más antiguas ›', () => pagina + 1);
  const ultima = boton('d-ops-ultima', 'Las más antiguas »', () => paginas - 1);
  const caja = el('div', {clase: 'lista-ops'}, t);

  function mostrar(k) {
    pagina = Math.max(0, Math.min(paginas - 1, k));
    const desde = pagina * POR_PAGINA;
    const trozo = filas.slice(desde, desde + POR_PAGINA);
    vaciar(cuerpo);
    cuerpo.append(...trozo.map((o) => el('tr', {clase: o.r >= 0 ? 'gana' : 'pierde'}, columnas.map(([, f, , c]) => el('td', {clase: c ?? ''}, f(o))))));
    donde.textContent = `Página ${num(pagina + 1, 0)} de ${num(paginas, 0)}: operaciones ${num(desde + 1, 0)} a ${num(desde + trozo.length, 0)}.`;
    primera.disabled = anterior.disabled = pagina === 0;
    siguiente.disabled = ultima.disabled = pagina === paginas - 1;
    caja.scrollTop = 0;
  }
  mostrar(0);

  const csv = el('button', {type: 'button', id: 'd-csv', onclick: () => bajarCsv(filas, columnas, id)}, 'Bajar todas en CSV');
  const cuantas = filas.length < (total ?? 0) ? `Las últimas ${num(filas.length, 0)} de ${num(total, 0)} operaciones, las más recientes primero.`
    : `${num(filas.length, 0)} operaciones, las más recientes primero.`;
  const pasar = el('div', {clase: 'fila paginas', hidden: paginas === 1}, primera, anterior, donde, siguiente, ultima);
  return el('div', {}, el('div', {clase: 'fila'}, el('p', {clase: 'nota', id: 'd-ops-total'}, cuantas), csv), pasar, caja);
}

function bajarCsv(filas, columnas, id) {
  const celda = (v) => (/[;"\n]/.test(String(v ?? '')) ? `"${String(v).replaceAll('"', '""')}"` : String(v ?? ''));
  const lineas = [columnas.map(([h]) => h).join(';')];
  const valor = (x) => (typeof x === 'number' ? String(x).replace('.', ',') : x);
  for (const o of filas) lineas.push(columnas.map(([, , v]) => celda(valor(v(o)))).join(';'));
  guardarBlob(new Blob(['\uFEFF' + lineas.join('\r\n') + '\r\n'], {type: 'text/csv'}), `Trivela_${id}_operaciones.csv`);
}

function seccion(titulo, ...contenido) {
  return el('section', {clase: 'bloque'}, el('h3', {}, titulo), ...contenido);
}

export async function abrirDetalle(id) {
  const cuerpo = abrirDialogo('dialogo-detalle', `Estrategia ${id}`);
  cuerpo.append(el('p', {clase: 'cargando', role: 'status'}, el('span', {clase: 'girando', 'aria-hidden': 'true'}), ' Calculando el detalle…'));
  const {estado, datos} = await leer('api/detalle?id=' + encodeURIComponent(id));
  vaciar(cuerpo);
  if (estado === 0) return cuerpo.append(el('p', {clase: 'mensaje error'}, 'El servidor no responde: no se pudo calcular el detalle.'));
  if (estado === 404) return cuerpo.append(el('p', {clase: 'mensaje error'}, 'La estrategia ya no está en el banco ni en el archivo.'));
  if (estado !== 200 || !datos) return cuerpo.append(el('p', {clase: 'mensaje error'}, `No se pudo calcular: ${datos?.error ?? 'error ' + estado}`));
  pintar(cuerpo, datos, id);
}

function pintar(cuerpo, x, id) {
  const d = x.detalle || {};
  const r = x.reglas || {};
  const razones = x.razones || {};
  const gCurva = el('div', {clase: 'grafico', id: 'd-curva'});
  const gCaida = el('div', {clase: 'grafico', id: 'd-caida'});
  const gMeses = el('div', {id: 'd-meses'});
  const registro = el('pre', {clase: 'registro', hidden: true});
  const verRegistro = el('button', {type: 'button', onclick: async () => {
    const {estado, datos} = await leer('api/estrategia?id=' + encodeURIComponent(id));
    registro.textContent = estado === 200 ? JSON.stringify(datos, null, 1) : estado === 0 ? 'El servidor no responde.' : 'No encontrada.';
    registro.hidden = false;
  }}, 'Ver el registro guardado');
  const archivada = x.archivada
    ? el('p', {clase: 'nota', id: 'd-archivada'}, `Archivada el ${String(x.archivada)}` + (x.motivo_archivo ? ` (${String(x.motivo_archivo)}).` : '.'))
    : null;
  // A strategy that is not archived has no line about it.
  cuerpo.append(...[
    el('p', {clase: 'nota'}, `${x.mercado ?? ''} · ${x.tf ?? ''} · ${x.lado === -1 ? 'Venta' : 'Compra'} · ${num(d.total_ops, 0)} operaciones · corte a ciegas ${x.corte ? dia(x.corte) : '–'}`),
    archivada,
    el('div', {clase: 'botones'}, el('a', {href: 'ficha?id=' + encodeURIComponent(id), target: '_blank', rel: 'noopener', id: 'd-ficha'}, 'Abrir la ficha para imprimir')),
    seccion('Examen', examen(razones.examen)),
    seccion('Reserva', reserva(razones.reserva)),
    seccion('Reglas', el('p', {}, comas(r.entrada ?? '–')), el('ul', {}, (r.filtros || []).map((f) => el('li', {}, comas(f)))), el('p', {}, comas(r.salida))),
    seccion('Curva (la línea marca el comienzo del tramo a ciegas)', gCurva),
    seccion('Caída desde el máximo, en las mismas fechas', gCaida),
    seccion('Medidas', d.estadisticas ? tablaMedidas(d.estadisticas) : el('p', {clase: 'nota'}, 'Sin operaciones.')),
    seccion('Meses', gMeses),
    seccion('Monte Carlo', montecarlo(d.montecarlo)),
    seccion('Variantes (anual %)', pares(d.variantes, VARIANTES.map(([k, n]) => [k, n, 2]))),
    seccion('Lectura en R', d.lectura ? pares(d.lectura, LECTURA) : el('p', {clase: 'nota'}, 'Sin lectura.')),
    seccion('Prueba de estrés', estres(d.estres)),
    seccion('Operaciones', operaciones(d.operaciones, d.total_ops, d.digitos, id)),
    el('div', {clase: 'botones'}, verRegistro), registro].filter(Boolean));
  // Charts need their box laid out to know their width.
  requestAnimationFrame(() => {
    const g = curva(gCurva, x.curva, x.corte);
    caidaFechas(gCaida, x.curva, d.operaciones, d.total_ops, g ? g.scales.x : null);
    mapaMeses(gMeses, d.meses);
  });
}
