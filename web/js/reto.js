// The trading journal of the 20-trade challenge: the table of trades, the
// add form and the "N de 20" counter.
import {accion} from './api.js';
import {confirmar} from './dialogos.js';
import {campo, dia, el, num, precio, vaciar} from './dom.js';
import {rejilla} from './rejilla.js';
import {sondearMientrasVisible} from './visible.js';

const CADA_MS = 5000;
const RETO = 20;
const COLUMNAS = [
  ['fecha', 'Fecha'], ['activo', 'Activo'], ['senal', 'Señal'], ['lado', 'Lado'], ['entrada', 'Entrada'], ['stop', 'Stop'],
  ['objetivo', 'Objetivo'], ['salida', 'Salida'], ['R', 'R'], ['plan', 'Plan'], ['emocion', 'Emoción'], ['nota', 'Nota'], ['estrategia', 'Estrategia'],
];
const NUMEROS = new Set(['entrada', 'stop', 'objetivo', 'salida', 'R']);
const PRECIOS = ['entrada', 'stop', 'objetivo', 'salida'];

// Decimals a price is written with (up to 8).
function decimales(x) {
  const t = String(x);
  if (t.includes('e')) return 8;
  const punto = t.indexOf('.');
  return punto < 0 ? 0 : Math.min(8, t.length - punto - 1);
}

// The decimals of each market of the journal: those of its most precise
// price, so that 0.9100 beside 0.9123 reads "0,9100" as its market quotes it.
function digitosPorActivo(datos) {
  const d = new Map();
  for (const e of datos) {
    const clave = String(e.activo ?? '').trim().toUpperCase();
    for (const k of PRECIOS) if (typeof e[k] === 'number') d.set(clave, Math.max(d.get(clave) ?? 0, decimales(e[k])));
  }
  return d;
}

function hoy() {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

export function crearReto(raiz) {
  const texto = (id, extra = {}) => el('input', {type: 'text', id, size: 10, maxlength: 300, ...extra});
  const numero = (id) => texto(id, {inputmode: 'decimal', size: 8});
  const c = {
    fecha: el('input', {type: 'date', id: 'j-fecha', value: hoy()}),
    activo: texto('j-activo', {required: true}), senal: texto('j-senal', {size: 16}),
    lado: el('select', {id: 'j-lado'}, el('option', {value: 'compra'}, 'Compra'), el('option', {value: 'venta'}, 'Venta')),
    entrada: numero('j-entrada'), stop: numero('j-stop'), objetivo: numero('j-objetivo'), salida: numero('j-salida'), R: numero('j-R'),
    plan: el('select', {id: 'j-plan'}, el('option', {value: 'sí'}, 'Sí'), el('option', {value: 'no'}, 'No')),
    emocion: el('select', {id: 'j-emocion'}, [1, 2, 3, 4, 5].map((n) => el('option', {value: String(n), selected: n === 3}, String(n)))),
    nota: texto('j-nota', {size: 40}), estrategia: texto('j-estrategia', {size: 10, placeholder: 'G00012'}),
  };
  const etiquetas = {...Object.fromEntries(COLUMNAS), R: 'R (opcional: se calcula)', plan: '¿Seguiste el plan?', emocion: 'Emoción (1 a 5)', estrategia: 'Estrategia (opcional)'};
  const form = el('form', {id: 'j-form', onsubmit: (ev) => { ev.preventDefault(); anadir(); }},
    el('div', {clase: 'fila'}, COLUMNAS.map(([k]) => campo(etiquetas[k], c[k]))),
    el('div', {clase: 'botones'}, el('button', {type: 'submit', clase: 'principal', id: 'j-anadir'}, 'Añadir la operación')));
  const contador = el('p', {clase: 'marcha activo', id: 'j-contador', role: 'status'});
  const tabla = el('table', {clase: 'banco', id: 'j-tabla'});
  raiz.append(el('h2', {}, 'Diario del reto'), contador,
    el('p', {clase: 'nota'}, 'Apunta tus operaciones reales: el reto cuenta las 20 primeras. Los precios admiten coma decimal.'),
    form, el('div', {clase: 'desliza'}, tabla));
  // The table is one Tab stop; the arrows go through its rows.
  const teclas = rejilla(tabla);

  let firma = '';
  let refrescar = () => {};

  async function anadir() {
    const op = {};
    for (const [k] of COLUMNAS) op[k] = NUMEROS.has(k) ? c[k].value.trim() : c[k].value;
    op.emocion = Number(c.emocion.value);
    const r = await accion('reto_anadir', {op});
    if (r.ok) for (const k of ['entrada', 'stop', 'objetivo', 'salida', 'R', 'nota']) c[k].value = '';
    refrescar();
  }

  async function borrar(id) {
    if (await confirmar('¿Borrar esta operación del diario?', 'Borrar')) {
      await accion('reto_borrar', {id});
      refrescar();
    }
  }

  function celda(k, v, digitos) {
    if (k === 'R') return el('td', {clase: typeof v === 'number' ? (v >= 0 ? 'veredicto ok' : 'veredicto error') : ''}, typeof v === 'number' ? num(v, 2) : '–');
    if (NUMEROS.has(k)) return el('td', {clase: 'num'}, typeof v === 'number' ? precio(v, digitos) : v === null || v === undefined || v === '' ? '–' : String(v));
    if (k === 'fecha') return el('td', {}, v ? dia(v) : '');
    return el('td', {clase: k === 'nota' ? 'reglas' : ''}, v === null || v === undefined ? '' : String(v));
  }

  function recibir({estado, datos}) {
    if (estado !== 200 || !Array.isArray(datos)) return;
    const nueva = JSON.stringify(datos);
    if (nueva === firma) return;
    firma = nueva;
    contador.textContent = `${Math.min(datos.length, RETO)} de ${RETO}` + (datos.length > RETO ? ` (y ${datos.length - RETO} más fuera del reto)` : '');
    const conFoco = teclas.tieneFoco();
    vaciar(tabla);
    tabla.append(el('thead', {}, el('tr', {}, el('th', {scope: 'col'}, 'Nº'), COLUMNAS.map(([, t]) => el('th', {scope: 'col'}, t)), el('th', {scope: 'col'}, ''))));
    const cuerpo = el('tbody');
    const digitos = digitosPorActivo(datos);
    datos.forEach((e, i) => {
      const id = String(e.id ?? '');
      const d = digitos.get(String(e.activo ?? '').trim().toUpperCase());
      cuerpo.append(el('tr', {'data-id': id, clase: i >= RETO ? 'fuera' : ''}, el('td', {}, String(i + 1)), COLUMNAS.map(([k]) => celda(k, e[k], d)),
        el('td', {}, el('button', {type: 'button', 'data-accion': 'borrar', clase: 'peligro', onclick: () => borrar(id)}, 'Borrar'))));
    });
    if (!datos.length) cuerpo.append(el('tr', {}, el('td', {colspan: COLUMNAS.length + 2, clase: 'nota'}, 'Aún no hay operaciones apuntadas.')));
    tabla.append(cuerpo);
    teclas.poner({enfocar: conFoco});
  }

  refrescar = sondearMientrasVisible(raiz, 'api/reto', CADA_MS, recibir);
  return {actualizar() {}};
}
