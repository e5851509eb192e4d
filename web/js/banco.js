// The bank: a sortable table of the strategies with their marks and row
// actions, emptying the bank with a confirmation, and the recently archived.
import {accion} from './api.js';
import {el, num, vaciar} from './dom.js';
import {abrirDetalle} from './detalle.js';
import {confirmar} from './dialogos.js';
import {accionesExtra} from './filas.js';

const LADO = (v) => (v === -1 ? 'Venta' : v === 1 ? 'Compra' : String(v ?? '–'));
const MARCA = (v) => (v === true ? '✔' : v === false ? '✘' : '–');
const medida = (m, k) => (m && typeof m === 'object' ? m[k] : null);

// Columns: title, sort value, cell content.
const COLUMNAS = [
  ['ID', (x) => x.id, (x) => x.id],
  ['Mercado', (x) => x.mercado, (x) => x.mercado],
  ['Clase', (x) => x.clase, (x) => x.clase],
  ['TF', (x) => x.tf, (x) => x.tf],
  ['Lado', (x) => x.lado, (x) => LADO(x.lado)],
  ['Reglas', (x) => x.reglas?.entrada, reglas],
  ['Ops elec.', (x) => medida(x.eleccion, 'ops'), (x) => num(medida(x.eleccion, 'ops'), 0)],
  ['Anual elec. %', (x) => medida(x.eleccion, 'anual'), (x) => num(medida(x.eleccion, 'anual'), 1)],
  ['Ops ciegas', (x) => medida(x.ciegas, 'ops'), (x) => num(medida(x.ciegas, 'ops'), 0)],
  ['Anual ciegas %', (x) => medida(x.ciegas, 'anual'), (x) => num(medida(x.ciegas, 'anual'), 1)],
  ['PF ciegas', (x) => medida(x.ciegas, 'pf'), (x) => num(medida(x.ciegas, 'pf'), 2)],
  ['Caída ciegas %', (x) => medida(x.ciegas, 'caida'), (x) => num(medida(x.ciegas, 'caida'), 1)],
  ['Nota', (x) => x.nota, (x) => num(x.nota, 3)],
  ['Gen.', (x) => x.generacion, (x) => num(x.generacion, 0)],
  ['Hora', (x) => fechaOrdenable(x.hora), (x) => x.hora ?? '–'],
  ['Grupo', (x) => x.grupo, (x) => x.grupo ?? '–'],
  ['Examen', (x) => x.examen, (x) => MARCA(x.examen)],
  ['Reserva', (x) => x.reserva, (x) => MARCA(x.reserva)],
  ['Estrés', (x) => x.estres, (x) => x.estres ?? '–'],
  ['Confianza', (x) => x.confianza?.nota ?? -1, confianza],
];

// "dd/mm/yyyy HH:MM" sorted as time.
function fechaOrdenable(h) {
  const m = /^(\d\d)\/(\d\d)\/(\d{4}) (\d\d):(\d\d)$/.exec(String(h ?? ''));
  return m ? `${m[3]}${m[2]}${m[1]}${m[4]}${m[5]}` : String(h ?? '');
}

function reglas(x) {
  const r = x.reglas || {};
  const filtros = Array.isArray(r.filtros) ? r.filtros : [];
  return el('div', {clase: 'reglas'},
    el('div', {}, r.entrada ?? '–'),
    filtros.map((f) => el('div', {clase: 'filtro'}, '· ', f)),
    r.salida ? el('div', {clase: 'salida'}, r.salida) : null);
}

function confianza(x) {
  const c = x.confianza || {};
  const color = ['verde', 'ambar', 'rojo', 'gris'].includes(c.color) ? c.color : 'gris';
  const t = el('span', {clase: 'confianza ' + color}, el('span', {clase: 'punto', 'aria-hidden': 'true'}),
    c.nota === null || c.nota === undefined ? '–' : num(c.nota, 0), c.provisional ? ' (provisional)' : '');
  t.title = String(c.motivo ?? '') + (c.faltan && c.faltan.length ? ` · faltan: ${c.faltan.join(', ')}` : '');
  return el('div', {}, t, el('div', {clase: 'motivo'}, c.motivo ?? ''));
}

function comparar(a, b) {
  if (a === b) return 0;
  if (a === null || a === undefined) return 1;
  if (b === null || b === undefined) return -1;
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  return String(a).localeCompare(String(b), 'es', {numeric: true});
}

export function crearBanco(raiz) {
  let orden = {col: 0, dir: 1};
  let estado = null;
  let firma = '';
  const resumen = el('p', {clase: 'nota', id: 'b-resumen'});
  const botonVaciar = el('button', {type: 'button', id: 'b-vaciar', onclick: pedirVaciar}, 'Vaciar el banco');
  const tabla = el('table', {clase: 'banco', id: 'b-tabla'});
  const archivadas = el('div', {id: 'b-archivadas'});
  raiz.append(el('div', {clase: 'titulo'}, el('h2', {}, 'Banco'), resumen, botonVaciar),
    el('div', {clase: 'desliza'}, tabla), archivadas);

  async function pedirVaciar() {
    const si = await confirmar('¿Vaciar el banco? Las estrategias pasan al archivo; se conservan las aprobadas en el examen o probadas en la reserva.', 'Vaciar');
    if (si) await accion('vaciar');
  }

  function acciones(x, e) {
    const usados = Number(e.intentos_reserva ?? 0);
    const max = Number(e.max_reserva ?? 0);
    const quedan = Math.max(0, max - usados);
    const reserva = el('button', {type: 'button', 'data-accion': 'reserva', disabled: quedan <= 0,
      onclick: () => accion('reserva', {id: x.id})}, `Reserva (quedan ${quedan} de ${max})`);
    reserva.title = quedan <= 0 ? 'Ya se han usado los intentos de la reserva de este mes.' : 'Prueba en la reserva de datos sin mirar';
    return el('div', {clase: 'acciones'},
      el('button', {type: 'button', 'data-accion': 'detalle', onclick: () => abrirDetalle(x.id)}, 'Detalle'),
      el('button', {type: 'button', 'data-accion': 'examen', onclick: () => accion('examen', {id: x.id})}, 'Examen'),
      reserva,
      el('a', {href: 'ficha?id=' + encodeURIComponent(x.id), target: '_blank', rel: 'noopener', 'data-accion': 'ficha'}, 'Ficha'),
      accionesExtra(x));
  }

  function pintar() {
    const e = estado;
    const banco = Array.isArray(e.banco) ? [...e.banco] : [];
    const [, valor] = COLUMNAS[orden.col];
    banco.sort((a, b) => orden.dir * comparar(valor(a), valor(b)));

    // Keep the keyboard focus on the same control across a repaint.
    const foco = document.activeElement && tabla.contains(document.activeElement) ? claveFoco(document.activeElement) : null;
    vaciar(tabla);
    const cabecera = el('tr');
    COLUMNAS.forEach(([titulo], i) => {
      const dir = orden.col === i ? (orden.dir > 0 ? 'ascending' : 'descending') : 'none';
      const b = el('button', {type: 'button', clase: 'ordenar', 'data-col': String(i),
        onclick: () => { orden = {col: i, dir: orden.col === i ? -orden.dir : 1}; pintar(); }},
        titulo, orden.col === i ? (orden.dir > 0 ? ' ▲' : ' ▼') : '');
      cabecera.append(el('th', {scope: 'col', 'aria-sort': dir}, b));
    });
    cabecera.insertBefore(el('th', {scope: 'col'}, 'Acciones'), cabecera.children[1]);
    tabla.append(el('thead', {}, cabecera));
    const cuerpo = el('tbody');
    for (const x of banco) {
      const tr = el('tr', {'data-id': String(x.id)});
      for (const [, , celda] of COLUMNAS) tr.append(el('td', {}, celda(x)));
      tr.insertBefore(el('td', {}, acciones(x, e)), tr.children[1]);
      cuerpo.append(tr);
    }
    if (!banco.length) cuerpo.append(el('tr', {}, el('td', {colspan: COLUMNAS.length + 1, clase: 'nota'}, 'El banco está vacío.')));
    tabla.append(cuerpo);
    resumen.textContent = `${banco.length} de ${num(e.banco_max, 0)} estrategias · reserva: ${num(e.intentos_reserva, 0)} de ${num(e.max_reserva, 0)} intentos usados este mes`;
    if (foco) {
      const n = tabla.querySelector(foco);
      if (n) n.focus();
    }
  }

  function claveFoco(n) {
    const col = n.dataset.col;
    if (col !== undefined) return `button[data-col="${col}"]`;
    const fila = n.closest('tr');
    if (fila && n.dataset.accion) return `tr[data-id="${CSS.escape(fila.dataset.id)}"] [data-accion="${n.dataset.accion}"]`;
    return null;
  }

  function pintarArchivadas(lista) {
    vaciar(archivadas);
    archivadas.append(el('h3', {}, 'Archivadas hace poco'));
    if (!lista || !lista.length) return archivadas.append(el('p', {clase: 'nota'}, 'Ninguna.'));
    const ul = el('ul', {clase: 'archivadas'});
    for (const a of [...lista].reverse()) {
      const falla = Array.isArray(a.falla) && a.falla.length ? `suspende: ${a.falla.join('; ')}` : 'sin examen';
      ul.append(el('li', {}, el('strong', {}, a.id ?? '?'), ` · ${a.hora ?? 'sin hora'} · ${falla}`));
    }
    archivadas.append(ul);
  }

  function actualizar(e) {
    const nueva = JSON.stringify([e.banco, e.intentos_reserva, e.max_reserva, e.archivadas]);
    estado = e;
    if (nueva === firma) return;
    firma = nueva;
    pintar();
    pintarArchivadas(e.archivadas);
  }
  return {actualizar};
}
