// Funding exams of one strategy (of the bank or external): the pass rate of
// every template on the blind stretch and on the whole history, one template
// in detail, and the editor of the templates.
import {accion, leer, mensaje, olvidarMensaje} from './api.js';
import {confirmar} from './dialogos.js';
import {campo, dia, el, num, pct, vaciar} from './dom.js';
import {rejilla} from './rejilla.js';

// The multipliers of daily results the funding exams offer.
export const MULTIPLICADORES = [0.25, 0.5, 0.75, 1, 1.5, 2, 3, 4, 6];
const TRAMOS = [['ciegas', 'Tramo ciego'], ['todo', 'Toda la historia']];

// The exam's rates come as percentages with one decimal.
const tasa = (x) => (typeof x === 'number' ? pct(x, 1) : '–');

// Strategies from outside the status reply (the tested ones of the archive)
// chosen from another view: kept in the list under "Probadas".
const fuera = new Map();
let alElegir = null;

// Selects strategy `id` (adding it to the list when the bank does not hold
// it) and computes its funding exams.
export function elegirEnFondeo(id, texto) {
  fuera.set(String(id), texto);
  if (alElegir) alElegir(String(id));
}

export function crearFondeo(raiz) {
  const estrategia = el('select', {id: 'f-estrategia'});
  const calcular = el('button', {type: 'button', id: 'f-calcular', clase: 'principal', onclick: cargar}, 'Calcular');
  const estado = el('p', {clase: 'nota', id: 'f-estado', role: 'status'});
  const tablas = el('div', {id: 'f-tablas'});
  const detalle = el('div', {id: 'f-detalle'});
  const reglasTexto = el('textarea', {id: 'f-reglas', rows: 14, spellcheck: false, 'aria-label': 'Plantillas en JSON'});
  const editor = el('details', {id: 'f-editor'},
    el('summary', {}, 'Plantillas de las cuentas'),
    el('p', {clase: 'nota'}, 'Las plantillas en JSON: una lista de cuentas con sus reglas.'),
    reglasTexto,
    el('div', {clase: 'botones'},
      el('button', {type: 'button', id: 'f-guardar', clase: 'principal', onclick: guardar}, 'Guardar'),
      el('button', {type: 'button', id: 'f-restaurar', clase: 'peligro', onclick: restaurar}, 'Restaurar las de serie')));
  editor.addEventListener('toggle', () => editor.open && cargarReglas());

  raiz.append(el('h2', {}, 'Fondeo'),
    el('div', {clase: 'fila'}, campo('Estrategia', estrategia), calcular), estado, tablas, detalle, editor);

  let elegida = '';
  let ultima = '';
  let ultimoEstado = {};

  async function cargar() {
    elegida = estrategia.value;
    vaciar(tablas);
    vaciar(detalle);
    if (!elegida) return mensaje('Elige una estrategia.', false, 'fondeo');
    olvidarMensaje('fondeo');
    estado.textContent = 'Calculando…';
    calcular.disabled = true;
    const {estado: st, datos} = await leer('api/fondeo?id=' + encodeURIComponent(elegida));
    calcular.disabled = false;
    if (st !== 200 || !datos) return (estado.textContent = st === 0 ? 'sin respuesta' : `Error ${st}`);
    if (!datos.ok) return (estado.textContent = String(datos.texto ?? 'No se pudo calcular.'));
    estado.textContent = `Tramo ciego del ${dia(datos.desde)} al ${dia(datos.hasta)}: ${num(datos.ops_ciegas, 0)} operaciones.`;
    for (const [tramo, titulo] of TRAMOS) tablas.append(el('h3', {}, titulo), tabla(tramo, datos[tramo]));
  }

  function tabla(tramo, filas) {
    if (!Array.isArray(filas) || !filas.length) return el('p', {clase: 'nota'}, 'Sin operaciones en este tramo.');
    const t = el('table', {clase: 'datos', 'data-tramo': tramo});
    t.append(el('thead', {}, el('tr', {}, ...['Cuenta', 'Empresa', 'Capital', 'Precio', 'Multiplicador', 'Aprueba',
      'Días (mediana)', 'Coste por aprobada', ''].map((x) => el('th', {scope: 'col'}, x)))));
    const cuerpo = el('tbody');
    for (const f of filas) {
      const ver = el('button', {type: 'button', 'data-accion': 'detalle', onclick: () => verDetalle(tramo, f)}, 'Detalle');
      cuerpo.append(el('tr', {'data-regla': String(f.id)},
        el('td', {}, String(f.nombre ?? f.id)), el('td', {}, String(f.empresa ?? '')),
        el('td', {}, `${num(f.capital, 0)} ${String(f.moneda ?? '')}`), el('td', {}, num(f.precio, 0)),
        el('td', {}, f.sin_datos ? '–' : '×' + num(f.multiplicador, 2)),
        el('td', {}, f.sin_datos ? 'sin datos' : tasa(f.aprueba)),
        el('td', {}, num(f.dias_mediana, 0)), el('td', {}, num(f.coste_por_aprobada, 0)), el('td', {}, ver)));
    }
    t.append(cuerpo);
    // Each table is one Tab stop; the arrows go through its templates.
    rejilla(t, 'regla').poner();
    return el('div', {clase: 'desliza'}, t);
  }

  function verDetalle(tramo, fila) {
    vaciar(detalle);
    const tramoSel = el('select', {id: 'f-d-tramo'}, ...TRAMOS.map(([v, t]) => el('option', {value: v, selected: v === tramo}, t)));
    const mult = el('select', {id: 'f-d-m'}, el('option', {value: ''}, 'Automático'),
      ...MULTIPLICADORES.map((m) => el('option', {value: String(m)}, '×' + num(m, 2))));
    const salida = el('div', {id: 'f-d-salida'});
    const ver = el('button', {type: 'button', id: 'f-d-ver', onclick: () => pedir()}, 'Ver');
    detalle.append(el('h3', {}, `Detalle: ${String(fila.nombre ?? fila.id)}`),
      el('div', {clase: 'fila'}, campo('Tramo', tramoSel), campo('Multiplicador', mult), ver), salida);
    async function pedir() {
      vaciar(salida).append(el('p', {clase: 'cargando'}, el('span', {clase: 'girando'}), 'Calculando…'));
      const q = new URLSearchParams({id: elegida, regla: String(fila.id), tramo: tramoSel.value});
      if (mult.value) q.set('m', mult.value);
      const {estado: st, datos} = await leer('api/fondeo_detalle?' + q);
      vaciar(salida);
      if (st !== 200 || !datos) return salida.append(el('p', {clase: 'mensaje error'}, st === 0 ? 'sin respuesta' : `Error ${st}`));
      if (!datos.ok) return salida.append(el('p', {clase: 'mensaje error', id: 'f-d-error'}, String(datos.texto ?? 'Sin datos.')));
      salida.append(cifras(datos));
    }
    pedir();
    ver.focus();
  }

  // The detail: the multiplier used and the best one, then the figures at every multiplier.
  function cifras(d) {
    const caja = el('div', {id: 'f-d-cifras'});
    const dl = el('dl', {clase: 'cifras'});
    const fila = (t, v) => dl.append(el('dt', {}, t), el('dd', {}, v));
    fila('Operaciones', num(d.ops, 0));
    fila('Multiplicador usado', '×' + num(d.multiplicador, 2));
    fila('Mejor multiplicador', '×' + num(d.mejor, 2));
    if (d.coste !== null && d.coste !== undefined) fila('Coste de los intentos', num(d.coste, 0));
    fila('Días de la serie', `${dia(d.desde)} – ${dia(d.hasta)}`);
    caja.append(dl);
    if (Array.isArray(d.curva) && d.curva.length) {
      const t = el('table', {clase: 'datos'}, el('thead', {}, el('tr', {}, ...['Multiplicador', 'Aprueba', 'Pérdida diaria',
        'Pérdida máxima', 'Sin tiempo', 'Días (mediana)', 'Coste por aprobada'].map((x) => el('th', {scope: 'col'}, x)))));
      const cuerpo = el('tbody');
      for (const c of d.curva)
        cuerpo.append(el('tr', {}, el('td', {}, '×' + num(c.m, 2)), el('td', {}, tasa(c.aprueba)), el('td', {}, tasa(c.diaria)),
          el('td', {}, tasa(c.maxima)), el('td', {}, tasa(c.tiempo)), el('td', {}, num(c.dias_mediana, 0)),
          el('td', {}, num(c.coste_por_aprobada, 0))));
      t.append(cuerpo);
      caja.append(el('div', {clase: 'desliza'}, t));
    }
    return caja;
  }

  async function cargarReglas() {
    const {estado: st, datos} = await leer('api/fondeo_reglas');
    if (st !== 200 || !datos) return mensaje('No se pudieron leer las plantillas.', false, 'fondeo_reglas');
    reglasTexto.value = JSON.stringify(datos.reglas ?? [], null, 2);
  }

  async function guardar() {
    let reglas;
    try {
      reglas = JSON.parse(reglasTexto.value);
    } catch (e) {
      return mensaje('El texto no es JSON válido: ' + e.message, false, 'fondeo_reglas_guardar');
    }
    await accion('fondeo_reglas_guardar', {reglas});
  }

  async function restaurar() {
    if (!(await confirmar('¿Volver a las plantillas de serie? Se pierden tus cambios.', 'Restaurar'))) return;
    const r = await accion('fondeo_reglas_restaurar');
    if (r.ok) cargarReglas();
  }

  function actualizar(e) {
    ultimoEstado = e;
    const banco = Array.isArray(e.banco) ? e.banco : [];
    const externas = Array.isArray(e.fondeo_externas) ? e.fondeo_externas : [];
    const firma = JSON.stringify([banco.map((x) => x.id), externas.map((x) => x.id), [...fuera.keys()]]);
    if (firma === ultima) return;
    ultima = firma;
    const antes = estrategia.value;
    vaciar(estrategia).append(el('option', {value: ''}, '— elige —'));
    const grupo = (titulo, lista) => {
      if (!lista.length) return;
      const g = el('optgroup', {label: titulo});
      for (const x of lista) g.append(el('option', {value: String(x.id)}, x.texto ?? `${String(x.id)} · ${String(x.mercado ?? '')} ${String(x.tf ?? '')}`));
      estrategia.append(g);
    };
    grupo('Banco', banco);
    grupo('Externas', externas);
    const enBanco = new Set(banco.map((x) => String(x.id)));
    grupo('Probadas', [...fuera].filter(([id]) => !enBanco.has(id)).map(([id, texto]) => ({id, texto})));
    estrategia.value = antes;
  }
  alElegir = (id) => {
    if (![...estrategia.options].some((o) => o.value === id)) {
      ultima = '';
      actualizar(ultimoEstado);
    }
    estrategia.value = id;
    cargar();
  };
  return {actualizar};
}
