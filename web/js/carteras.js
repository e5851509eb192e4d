// Portfolios: the candidates with selection and obligatory marks, the build
// form, the list of built portfolios and one result with its weights, curves
// and correlations.
import uPlot from '../vendor/uPlot.esm.js';
import {SERIE_FECHA, opcionesFechas, segundos} from './graficos.js';
import {accion, leer} from './api.js';
import {confirmar} from './dialogos.js';
import {campo, comas, dia, el, leerNumero, num, pct, vaciar} from './dom.js';
import {rejilla} from './rejilla.js';
import {sondearMientrasVisible} from './visible.js';

const CADA_MS = 3000;
const COLORES = ['#3ec980', '#6aa7ff', '#e0a030', '#c678dd', '#e5534b', '#56b6c2', '#d19a66', '#98c379', '#61afef', '#be5046', '#abb2bf'];


// The portfolio's curve and each chosen strategy's own curve over `fechas`.
function dibujarCurvas(contenedor, r) {
  const x = (r.fechas || []).map(segundos);
  if (x.length < 2 || x.some((t) => t === null) || !Array.isArray(r.curva))
    return contenedor.append(el('p', {clase: 'nota'}, 'Sin curva.'));
  const series = [SERIE_FECHA, {label: 'Cartera %', stroke: COLORES[0], width: 2.5}];
  const datos = [x, r.curva];
  Object.entries(r.curvas || {}).forEach(([id, c], i) => {
    if (!Array.isArray(c) || c.length !== x.length) return;
    series.push({label: id, stroke: COLORES[(i + 1) % COLORES.length], width: 1});
    datos.push(c);
  });
  contenedor._grafico = new uPlot({
    width: Math.max(280, Math.min(contenedor.clientWidth || 700, 1100) - 8), height: 260, series,
    ...opcionesFechas(),
  }, datos, contenedor);
}

function tablaMedidas(r) {
  const filas = [['Cartera', r.cartera]];
  for (const id of r.elegidas || []) filas.push([id, r.solas?.[id]]);
  const t = el('table', {clase: 'datos', id: 'c-medidas'},
    el('thead', {}, el('tr', {}, ['', 'Peso', 'Anual %', 'Caída %', 'Sharpe', 'Anual/caída', 'Estabilidad', 'Volatilidad %'].map((h) => el('th', {scope: 'col'}, h)))));
  const cuerpo = el('tbody');
  for (const [id, mm] of filas) {
    const d = mm || {};
    cuerpo.append(el('tr', {}, el('th', {scope: 'row'}, id), el('td', {}, id === 'Cartera' ? '' : pct(r.pesos?.[id] == null ? null : 100 * r.pesos[id], 1)),
      el('td', {}, num(d.anual, 2, true)), el('td', {}, num(d.caida, 2, true)), el('td', {}, num(d.sharpe, 2, true)),
      el('td', {}, num(d.ret_dd, 2, true)), el('td', {}, num(d.estabilidad, 3, true)), el('td', {}, num(d.volatilidad, 2, true))));
  }
  t.append(cuerpo);
  return t;
}

function tablaCorrelaciones(corr, ids) {
  const t = el('table', {clase: 'datos mapa', id: 'c-correlaciones'}, el('thead', {}, el('tr', {}, el('th', {}, ''), ids.map((id) => el('th', {scope: 'col'}, id)))));
  const cuerpo = el('tbody');
  for (const a of ids) {
    const tr = el('tr', {}, el('th', {scope: 'row'}, a));
    for (const b of ids) {
      const v = corr?.[a]?.[b];
      const td = el('td', {}, num(v, 2));
      if (typeof v === 'number' && a !== b) td.style.backgroundColor = v >= 0 ? `rgba(229,83,75,${0.1 + 0.6 * Math.min(1, v)})` : `rgba(62,201,128,${0.1 + 0.6 * Math.min(1, -v)})`;
      tr.append(td);
    }
    cuerpo.append(tr);
  }
  t.append(cuerpo);
  return t;
}

export function crearCarteras(raiz) {
  const candidatas = el('table', {clase: 'banco', id: 'c-candidatas'});
  const maxN = el('input', {type: 'text', id: 'c-max_n', value: '4', size: 4, inputmode: 'numeric'});
  const maxCorr = el('input', {type: 'text', id: 'c-max_corr', value: '0,5', size: 5, inputmode: 'decimal'});
  const objetivo = el('select', {id: 'c-objetivo'}, [['sharpe', 'Sharpe'], ['ret_dd', 'Rentabilidad / caída'], ['estabilidad', 'Estabilidad'], ['anual', 'Rentabilidad anual']]
    .map(([v, t]) => el('option', {value: v}, t)));
  const pesos = el('select', {id: 'c-pesos'}, el('option', {value: 'iguales'}, 'Iguales'), el('option', {value: 'volatilidad'}, 'Por volatilidad'));
  const nombre = el('input', {type: 'text', id: 'c-nombre', size: 20, maxlength: 60, placeholder: 'opcional'});
  const elegidas = el('p', {clase: 'nota', id: 'c-elegidas'});
  const form = el('form', {id: 'c-form', onsubmit: (ev) => { ev.preventDefault(); construir(); }},
    el('div', {clase: 'fila'}, campo('Máx. estrategias (2–10)', maxN), campo('Máx. correlación (−1 a 1)', maxCorr),
      campo('Objetivo', objetivo), campo('Pesos', pesos), campo('Nombre', nombre)),
    elegidas, el('div', {clase: 'botones'}, el('button', {type: 'submit', clase: 'principal', id: 'c-construir'}, 'Construir la cartera')));
  const lista = el('div', {id: 'c-lista'});
  const cuantas = el('p', {clase: 'nota', id: 'c-cuantas'});
  let enBanco = null;  // strategies in the bank, from the status reply
  let candidatasN = null;
  function pintarCuantas() {
    if (candidatasN === null) return;
    const n = candidatasN === 1 ? '1 candidata' : `${num(candidatasN, 0)} candidatas`;
    cuantas.textContent = `Solo entran las aprobadas en el examen: ${n}` +
      (enBanco !== null ? ` entre las ${num(enBanco, 0)} estrategias del banco y las probadas.` : ', del banco y de las probadas.');
  }
  const resultado = el('div', {id: 'c-resultado'});
  raiz.append(el('h2', {}, 'Carteras'), el('h3', {}, 'Candidatas (elige al menos dos)'), cuantas, el('div', {clase: 'desliza'}, candidatas), form,
    el('h3', {}, 'Carteras construidas'), lista, resultado);
  // Each table is one Tab stop; the arrows go through its rows. The list's
  // table is drawn anew in its box, which keeps the stop.
  const teclasCandidatas = rejilla(candidatas);
  const teclasLista = rejilla(lista, 'nombre');

  const marcadas = new Set();
  const obligatorias = new Set();
  let firmaCand = '';
  let firmaLista = '';

  function contar() {
    elegidas.textContent = `${marcadas.size} elegidas, ${[...obligatorias].filter((id) => marcadas.has(id)).length} obligatorias.`;
  }

  async function construir() {
    const ids = [...marcadas].map((id) => id.toUpperCase());
    const peticion = {ids, max_n: leerNumero(maxN.value), max_corr: leerNumero(maxCorr.value), objetivo: objetivo.value, pesos: pesos.value,
      obligatorias: [...obligatorias].filter((id) => marcadas.has(id)).map((id) => id.toUpperCase())};
    await accion('cartera_construir', {nombre: nombre.value, peticion});
    refrescar();
  }

  function casilla(conjunto, id, clave, etiqueta) {
    const c = el('input', {type: 'checkbox', 'data-accion': clave, 'aria-label': `${etiqueta} ${id}`, checked: conjunto.has(id)});
    c.addEventListener('change', () => {
      if (c.checked) conjunto.add(id);
      else conjunto.delete(id);
      if (clave === 'obligatoria' && c.checked && !marcadas.has(id)) {
        marcadas.add(id);
        c.closest('tr').querySelector('[data-accion="elegir"]').checked = true;
      }
      contar();
    });
    return c;
  }

  function pintarCandidatas(datos) {
    vaciar(candidatas);
    candidatas.append(el('thead', {}, el('tr', {}, ['Elegir', 'Obligatoria', 'ID', 'Mercado', 'TF', 'Lado', 'Regla', 'Robustez', 'Anual ciegas %', 'Caída ciegas %'].map((t) => el('th', {scope: 'col'}, t)))));
    const cuerpo = el('tbody');
    for (const c of datos) {
      const id = String(c.id ?? '');
      cuerpo.append(el('tr', {'data-id': id},
        el('td', {}, casilla(marcadas, id, 'elegir', 'Elegir')), el('td', {}, casilla(obligatorias, id, 'obligatoria', 'Obligatoria')),
        el('td', {}, id), el('td', {}, c.mercado ?? '–'), el('td', {}, c.tf ?? '–'),
        el('td', {}, c.lado === 1 ? 'Compra' : c.lado === -1 ? 'Venta' : String(c.lado ?? '–')),
        el('td', {clase: 'reglas'}, comas(c.regla)), el('td', {}, c.pro ?? '–'),
        el('td', {}, num(c.ciegas?.anual, 1, true)), el('td', {}, num(c.ciegas?.caida, 1, true))));
    }
    if (!datos.length) cuerpo.append(el('tr', {}, el('td', {colspan: 10, clase: 'nota'}, 'No hay candidatas: el banco y el archivo de probadas están vacíos.')));
    candidatas.append(cuerpo);
    teclasCandidatas.poner();
    contar();
  }

  async function abrir(n) {
    vaciar(resultado);
    const {estado, datos: r} = await leer('api/cartera?n=' + encodeURIComponent(n));
    vaciar(resultado);
    resultado.append(el('h3', {}, `Cartera «${n}»`));
    if (estado !== 200 || !r || typeof r !== 'object') return resultado.append(el('p', {clase: 'mensaje error', role: 'alert'}, estado === 0 ? 'sin respuesta' : 'No encuentro esa cartera.'));
    resultado.append(el('p', {id: 'c-texto', clase: r.ok === true ? '' : 'mensaje error'}, String(r.texto ?? '')));
    if (r.ok !== true) return;
    resultado.append(el('p', {clase: 'nota'}, `${dia(r.desde)} a ${dia(r.hasta)} · ${num(r.dias, 0)} días · objetivo ${r.objetivo ?? '–'} · pesos ${r.pesos_modo ?? '–'} · correlación máx. ${num(r.max_corr, 2)}`),
      tablaMedidas(r));
    const grafico = el('div', {clase: 'grafico', id: 'c-curva'});
    resultado.append(el('h3', {}, 'Curvas (%)'), grafico);
    dibujarCurvas(grafico, r);
    const ids = Object.keys(r.corr_diaria || {});
    if (ids.length) resultado.append(el('h3', {}, 'Correlación diaria'), el('div', {clase: 'desliza'}, tablaCorrelaciones(r.corr_diaria, ids)));
    const errores = Object.entries(r.errores || {});
    if (errores.length) resultado.append(el('ul', {}, errores.map(([id, t]) => el('li', {clase: 'nota'}, `${id}: ${t}`))));
  }

  async function borrar(n) {
    if (!(await confirmar(`¿Borrar la cartera «${n}»?`, 'Borrar'))) return;
    const r = await accion('cartera_borrar', {nombre: n});
    if (r.ok) vaciar(resultado);
    refrescar();
  }

  function pintarLista({lista: filas, en_marcha: marcha}) {
    vaciar(lista);
    const construyendo = Array.isArray(marcha) ? marcha : [];
    for (const n of construyendo) lista.append(el('p', {clase: 'marcha activo', 'data-construyendo': String(n)}, `«${n}» en construcción…`));
    if (!filas.length && !construyendo.length) return lista.append(el('p', {clase: 'nota'}, 'Aún no hay carteras.'));
    const t = el('table', {clase: 'datos'}, el('thead', {}, el('tr', {}, ['Nombre', 'Hora', 'Estrategias', 'Resumen', ''].map((h) => el('th', {scope: 'col'}, h)))));
    const cuerpo = el('tbody');
    for (const f of filas) {
      const n = String(f.nombre ?? '');
      cuerpo.append(el('tr', {'data-nombre': n},
        el('td', {}, n), el('td', {}, f.hora ?? '–'), el('td', {}, Array.isArray(f.elegidas) ? f.elegidas.join(', ') : '–'),
        el('td', {clase: f.ok === false ? 'veredicto error' : ''}, f.texto ?? ''),
        el('td', {}, el('div', {clase: 'acciones'},
          el('button', {type: 'button', 'data-accion': 'abrir', onclick: () => abrir(n)}, 'Abrir'),
          el('button', {type: 'button', 'data-accion': 'borrar', clase: 'peligro', onclick: () => borrar(n)}, 'Borrar')))));
    }
    t.append(cuerpo);
    lista.append(t);
  }

  sondearMientrasVisible(raiz, 'api/candidatas', 15000, ({estado, datos}) => {
    if (estado !== 200 || !Array.isArray(datos)) return;
    candidatasN = datos.length;
    pintarCuantas();
    const nueva = JSON.stringify(datos);
    if (nueva === firmaCand) return;
    firmaCand = nueva;
    if (!(document.activeElement && candidatas.contains(document.activeElement))) pintarCandidatas(datos);
    else firmaCand = '';
  });
  const refrescar = sondearMientrasVisible(raiz, 'api/carteras', CADA_MS, ({estado, datos}) => {
    if (estado !== 200 || !datos || !Array.isArray(datos.lista)) return;
    const nueva = JSON.stringify(datos);
    if (nueva === firmaLista) return;
    firmaLista = nueva;
    const conFoco = teclasLista.tieneFoco();
    pintarLista(datos);
    teclasLista.poner({enfocar: conFoco});
  });
  function actualizar(e) {
    enBanco = Array.isArray(e.banco) ? e.banco.length : typeof e.banco_n === 'number' ? e.banco_n : null;
    pintarCuantas();
  }
  return {actualizar};
}
