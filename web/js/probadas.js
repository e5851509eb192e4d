// The tested strategies: those that finished their tests left the bank for
// the archive of tested strategies and stay reachable here, with their
// detail, sheet, funding exams, live challenge and the three robots.
import {leer} from './api.js';
import {abrirDetalle} from './detalle.js';
import {el, num, vaciar} from './dom.js';
import {elegirEnFondeo} from './fondeo.js';
import {elegirEnRetos} from './directo.js';
import {descargarRobot} from './filas.js';
import {rejilla} from './rejilla.js';

const LADO = (v) => (v === -1 ? 'Venta' : v === 1 ? 'Compra' : String(v ?? '–'));
const MARCA = (v, si, no) => (v === true ? `✔ ${si}` : v === false ? `✘ ${no}` : '–');

// Goes to the view `nombre` as its tab would.
function irA(nombre) {
  document.querySelector(`.pestanas button[data-vista="${nombre}"]`)?.click();
}

export function etiqueta(x) {
  return `${String(x.id)} · ${String(x.mercado ?? '')} ${String(x.tf ?? '')}`;
}

export function crearProbadas(raiz) {
  const resumen = el('p', {clase: 'nota', id: 'pr-resumen', role: 'status'});
  const tabla = el('table', {clase: 'datos probadas', id: 'pr-tabla'});
  raiz.append(el('h2', {}, 'Probadas'),
    el('p', {clase: 'nota'}, 'Las estrategias que terminan sus pruebas (examen, estrés y reserva o robustez completa) salen del banco y se guardan aquí.'),
    resumen, el('div', {clase: 'caja-probadas', id: 'pr-caja'}, tabla));
  // The table is one Tab stop; the arrows go through its rows and their actions.
  const teclas = rejilla(tabla);

  function acciones(x) {
    const b = (clave, texto, f, titulo) => el('button', {type: 'button', 'data-accion': clave, onclick: f, title: titulo}, texto);
    return el('div', {clase: 'acciones'},
      b('detalle', 'Detalle', () => abrirDetalle(x.id), 'Por qué aprobó o suspendió, con sus gráficos'),
      el('a', {href: 'ficha?id=' + encodeURIComponent(x.id), target: '_blank', rel: 'noopener', 'data-accion': 'ficha'}, 'Ficha'),
      b('fondeo', 'Fondeo', () => { irA('fondeo'); elegirEnFondeo(x.id, etiqueta(x)); }, 'Exámenes de fondeo de esta estrategia'),
      b('reto', 'Reto', () => { irA('directo'); elegirEnRetos(x.id, etiqueta(x)); }, 'Crear un reto en directo con esta estrategia'),
      b('mt5', 'MT5', () => descargarRobot('mt5', x.id), 'Robot para MetaTrader 5'),
      b('ninja', 'Ninja', () => descargarRobot('ninja', x.id), 'Robot para NinjaTrader 8'),
      b('ib', 'IB', () => descargarRobot('ib', x.id), 'Robot para Interactive Brokers'));
  }

  function pintar(lista) {
    const conFoco = teclas.tieneFoco();
    vaciar(tabla);
    // The actions right after the ID, so that a narrow window still shows them.
    tabla.append(el('thead', {}, el('tr', {}, ['ID', 'Acciones', 'Mercado', 'TF', 'Lado', 'Anual ciegas %', 'PF ciegas', 'Caída ciegas %',
      'Examen', 'Reserva', 'Robustez', 'Archivada'].map((t) => el('th', {scope: 'col'}, t)))));
    const cuerpo = el('tbody');
    for (const x of lista) {
      const c = x.ciegas || {};
      cuerpo.append(el('tr', {'data-id': String(x.id)},
        el('th', {scope: 'row', clase: 'id'}, String(x.id)), el('td', {}, acciones(x)), el('td', {}, String(x.mercado ?? '–')), el('td', {}, String(x.tf ?? '–')),
        el('td', {}, LADO(x.lado)), el('td', {}, num(c.anual, 1, true)), el('td', {}, num(c.pf, 2, true)), el('td', {}, num(c.caida, 1, true)),
        el('td', {}, MARCA(x.examen, 'aprobada', 'suspendida')), el('td', {}, MARCA(x.reserva, 'aprobada', 'suspendida')),
        el('td', {}, x.pro ? String(x.pro) : '–'), el('td', {}, String(x.archivada ?? '–'))));
    }
    if (!lista.length) cuerpo.append(el('tr', {}, el('td', {colspan: 12, clase: 'nota'}, 'Ninguna estrategia ha terminado sus pruebas todavía.')));
    tabla.append(cuerpo);
    teclas.poner({enfocar: conFoco});
  }

  async function cargar() {
    const {estado, datos} = await leer('api/probadas');
    if (estado === 0) return (resumen.textContent = 'El servidor no responde: no se pudo leer el archivo de las probadas.');
    if (estado !== 200 || !Array.isArray(datos)) return (resumen.textContent = `No se pudo leer el archivo de las probadas (${estado}).`);
    resumen.textContent = datos.length === 1 ? '1 estrategia probada.' : `${num(datos.length, 0)} estrategias probadas.`;
    pintar(datos);
  }

  // Read when the view is shown, and again every half minute while it is.
  let leida = 0;
  async function cargarYa() {
    leida = Date.now();
    await cargar();
  }
  new MutationObserver(() => { if (!raiz.hidden) cargarYa(); }).observe(raiz, {attributes: true, attributeFilter: ['hidden']});
  function actualizar() {
    if (!raiz.hidden && Date.now() - leida > 30000) cargarYa();
  }
  return {actualizar};
}
