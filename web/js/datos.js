// Market data: the search and the catalogue to choose series, their download
// with its progress, re-reading the market list, and importing a CSV file.
import {accion, leer, mensaje, subir} from './api.js';
import {campo, el, leerNumero, num, vaciar} from './dom.js';
import {rejilla} from './rejilla.js';

const MAX_ELEGIDOS = 200;
const MAX_SUBIDA = 400 * 1024 * 1024;
const ESPERA_BUSQUEDA_MS = 350;
const CLASES = [
  ['forex', 'Forex'], ['indice', 'Índice'], ['materia', 'Materia prima'],
  ['cripto', 'Cripto'], ['etf', 'ETF'], ['accion', 'Acción'],
];
const VELAS = ['1m', '5m', '1h', '1d'];
const NOMBRE_CLASE = Object.fromEntries(CLASES);

// "yahoo:etf:SPY:1d" -> the candle size, the last part.
const velasDe = (id) => String(id).split(':').pop();

export function crearDatos(raiz) {
  const elegidos = new Set();
  const casillas = new Map(); // id -> every check box that stands for it

  // -- search ---------------------------------------------------------------
  const buscar = el('input', {type: 'search', id: 'd-buscar', maxlength: 40, autocomplete: 'off'});
  const buscando = el('p', {clase: 'nota', id: 'd-buscando', role: 'status'});
  const sinRed = el('p', {clase: 'veredicto aviso', id: 'd-sin-red', role: 'status', hidden: true});
  const resultados = el('ul', {clase: 'resultados', id: 'd-resultados'});
  let temporizador = null;
  let pregunta = 0;
  buscar.addEventListener('input', () => {
    clearTimeout(temporizador);
    temporizador = setTimeout(lanzarBusqueda, ESPERA_BUSQUEDA_MS);
  });

  // The catalogue's rows come first and at once: they need no network. The
  // whole search waits for the online sources and adds the rows it found
  // after them, leaving the rows already shown (and the focus) in place.
  async function lanzarBusqueda() {
    const q = buscar.value.trim();
    const mia = ++pregunta;
    const limpiar = () => {
      avisarSinRed('');
      quitarCasillas(resultados);
      vaciar(resultados);
    };
    if (q.length < 2) {
      limpiar();
      buscando.textContent = q ? 'Escribe al menos 2 caracteres.' : '';
      return;
    }
    buscando.textContent = 'Buscando…';
    const consulta = 'api/buscar_mercado?q=' + encodeURIComponent(q);
    const local = await leer(consulta + '&local=1');
    if (mia !== pregunta) return; // a newer search has been asked meanwhile
    limpiar();
    if (local.estado === 200 && Array.isArray(local.datos)) {
      poner(local.datos);
      buscando.textContent = 'Buscando en internet…';
    }
    const {estado, datos, cabeceras} = await leer(consulta);
    if (mia !== pregunta) return;
    if (estado !== 200 || !Array.isArray(datos)) {
      buscando.textContent = estado === 0 ? 'sin respuesta' : `La búsqueda falló (${estado}).`;
      return;
    }
    poner(datos);
    const n = resultados.children.length;
    buscando.textContent = n ? n === 1 ? '1 resultado' : `${n} resultados` : 'Sin resultados.';
    if (cabeceras.get('X-Sin-Respuesta') === '1') {
      avisarSinRed(datos.some((r) => r.origen !== 'catálogo')
        ? 'Una de las fuentes de internet no respondió: puede que falten mercados.'
        : 'La búsqueda en internet no respondió: solo se muestran los mercados del catálogo.');
    }
  }

  // Adds the rows not shown yet, in the reply's order.
  function poner(lista) {
    const vistas = new Set([...resultados.children].map((li) => li.dataset.clave));
    for (const r of lista) {
      const clave = `${String(r.clase ?? '')}:${String(r.sim ?? '')}`;
      if (vistas.has(clave)) continue;
      vistas.add(clave);
      resultados.append(filaResultado(r, clave));
    }
  }

  function avisarSinRed(texto) {
    sinRed.textContent = texto;
    sinRed.hidden = !texto;
  }

  function filaResultado(r, clave) {
    const ids = Array.isArray(r.ids) ? r.ids : [];
    const li = el('li', {'data-sim': String(r.sim ?? ''), 'data-clave': clave},
      el('span', {clase: 'sim'}, String(r.sim ?? '')), ' ',
      el('span', {clase: 'nombre'}, String(r.nombre ?? '')), ' ',
      el('span', {clase: 'nota'}, `${NOMBRE_CLASE[r.clase] || String(r.clase ?? '')} · ${String(r.origen ?? r.fuente ?? '')}`),
      r.descargado ? el('span', {clase: 'marca'}, 'descargado') : null);
    const velas = el('span', {clase: 'velas'});
    for (const id of ids) velas.append(casilla(id, velasDe(id)));
    li.append(velas);
    return li;
  }

  // -- the choice -----------------------------------------------------------
  function casilla(id, texto) {
    const c = el('input', {type: 'checkbox', value: id, 'data-id': id, checked: elegidos.has(id)});
    c.addEventListener('change', () => elegir(id, c.checked, c));
    if (!casillas.has(id)) casillas.set(id, new Set());
    casillas.get(id).add(c);
    return el('label', {clase: 'casilla'}, c, texto);
  }

  function quitarCasillas(zona) {
    for (const c of zona.querySelectorAll('input[type=checkbox][data-id]')) casillas.get(c.dataset.id)?.delete(c);
  }

  function elegir(id, si, origen) {
    if (si && !elegidos.has(id) && elegidos.size >= MAX_ELEGIDOS) {
      if (origen) origen.checked = false;
      mensaje(`Como mucho ${MAX_ELEGIDOS} series por descarga.`, false, 'descargar');
      return;
    }
    if (si) elegidos.add(id);
    else elegidos.delete(id);
    for (const c of casillas.get(id) || []) c.checked = si;
    pintarElegidos();
  }

  const cuenta = el('p', {clase: 'nota', id: 'd-cuenta'});
  const listaElegidos = el('ul', {clase: 'elegidos', id: 'd-elegidos'});
  function pintarElegidos() {
    cuenta.textContent = `${elegidos.size} de ${MAX_ELEGIDOS} series elegidas`;
    vaciar(listaElegidos);
    for (const id of elegidos) {
      listaElegidos.append(el('li', {'data-id': id}, el('span', {}, id), ' ',
        el('button', {type: 'button', clase: 'quitar', 'aria-label': `Quitar ${id}`, onclick: () => elegir(id, false)}, 'Quitar')));
    }
    botonDescargar.disabled = elegidos.size === 0;
  }

  // -- download ---------------------------------------------------------------
  const anos = el('input', {type: 'number', id: 'd-anos', min: 0.25, max: 10, step: 0.25, value: '2', inputmode: 'decimal'});
  const botonDescargar = el('button', {type: 'button', id: 'd-descargar', clase: 'principal', onclick: descargar}, 'Descargar');
  const botonRecargar = el('button', {type: 'button', id: 'd-recargar', onclick: () => accion('recargar_mercados')}, 'Recargar mercados');

  async function descargar() {
    const a = leerNumero(anos.value);
    if (typeof a !== 'number' || a < 0.25 || a > 10) {
      mensaje('Los años van de 0,25 a 10.', false, 'descargar');
      anos.focus();
      return;
    }
    botonDescargar.disabled = true;
    try {
      // Started or queued: the choice is done with, the next one starts empty.
      const r = await accion('descargar', {ids: [...elegidos], anos: a});
      if (r.ok) for (const id of [...elegidos]) elegir(id, false);
    } finally {
      botonDescargar.disabled = elegidos.size === 0;
    }
  }

  const progreso = el('div', {clase: 'descarga', id: 'd-progreso', hidden: true});
  const bien = el('span', {clase: 'bien'});
  const mal = el('span', {clase: 'mal'});
  const barra = el('div', {clase: 'barra', id: 'd-barra', role: 'progressbar', 'aria-label': 'Progreso de la descarga',
    'aria-valuemin': '0', 'aria-valuemax': '1', 'aria-valuenow': '0'}, bien, mal);
  const cifra = el('span', {id: 'd-cifra'});
  const actual = el('p', {id: 'd-actual', clase: 'nota'});
  const errores = el('ul', {id: 'd-errores', clase: 'errores'});
  progreso.append(el('h3', {}, 'Descarga'), el('div', {clase: 'fila'}, barra, cifra), actual, errores);

  // -- catalogue ------------------------------------------------------------
  const resumenCatalogo = el('summary', {}, 'Catálogo');
  const tablaCatalogo = el('table', {clase: 'datos', id: 'd-catalogo'});
  const catalogo = el('details', {id: 'd-catalogo-det'}, resumenCatalogo, el('div', {clase: 'desliza'}, tablaCatalogo));
  // The catalogue is one Tab stop; the arrows go through its series.
  const teclasCatalogo = rejilla(tablaCatalogo);

  async function cargarCatalogo() {
    const {estado, datos} = await leer('api/catalogo');
    if (estado !== 200 || !Array.isArray(datos)) {
      resumenCatalogo.textContent = estado === 0 ? 'Catálogo: sin respuesta' : `Catálogo: no se pudo leer (${estado})`;
      return;
    }
    const conFoco = teclasCatalogo.tieneFoco();
    quitarCasillas(tablaCatalogo);
    vaciar(tablaCatalogo);
    tablaCatalogo.append(el('thead', {}, el('tr', {},
      ...['', 'Clase', 'Símbolo', 'Nombre', 'Fuente', 'Velas', 'Datos'].map((t) => el('th', {scope: 'col'}, t)))));
    const cuerpo = el('tbody');
    let bajados = 0;
    for (const f of datos) {
      if (f.descargado) bajados++;
      cuerpo.append(el('tr', {'data-id': String(f.id), clase: f.descargado ? 'bajado' : ''},
        el('td', {}, casilla(String(f.id), '')),
        el('td', {}, NOMBRE_CLASE[f.clase] || String(f.clase ?? '')),
        el('td', {}, String(f.sim ?? '')),
        el('td', {}, String(f.nombre ?? '')),
        el('td', {}, String(f.fuente ?? '')),
        el('td', {}, String(f.velas ?? '')),
        el('td', {}, f.descargado ? el('span', {clase: 'marca'}, 'descargado') : '–')));
    }
    tablaCatalogo.append(cuerpo);
    teclasCatalogo.poner({enfocar: conFoco});
    resumenCatalogo.textContent = `Catálogo: ${num(datos.length, 0)} series, ${num(bajados, 0)} descargadas`;
  }

  // -- import -----------------------------------------------------------------
  const iClase = el('select', {id: 'i-clase'}, ...CLASES.map(([v, t]) => el('option', {value: v}, t)));
  const iSim = el('input', {type: 'text', id: 'i-sim', maxlength: 24, autocomplete: 'off', required: true});
  const iVelas = el('select', {id: 'i-velas'}, ...VELAS.map((v) => el('option', {value: v, selected: v === '1h'}, v)));
  const iZona = el('input', {type: 'text', id: 'i-zona', value: 'UTC', autocomplete: 'off'});
  const iArchivo = el('input', {type: 'file', id: 'i-archivo', accept: '.csv,.txt,text/csv,text/plain'});
  const iBoton = el('button', {type: 'submit', id: 'i-importar'}, 'Importar');
  // The reply of the last import stays here: how the dates were read and
  // which rows were left out must not go with the passing message.
  const iResultado = el('p', {id: 'i-resultado', role: 'status', hidden: true});
  const formulario = el('form', {id: 'i-form', clase: 'fila'},
    campo('Clase', iClase), campo('Símbolo', iSim), campo('Velas', iVelas),
    campo('Zona horaria de las fechas', iZona, 'Las fechas sin desfase propio se leen en esta zona (por ejemplo Europe/Madrid).'),
    campo('Archivo CSV', iArchivo), iBoton);
  formulario.addEventListener('submit', (ev) => {
    ev.preventDefault();
    importar();
  });

  async function importar() {
    const archivo = iArchivo.files && iArchivo.files[0];
    if (!iSim.value.trim()) return mensaje('Escribe el símbolo.', false, 'api/importar');
    if (!archivo) return mensaje('Elige un archivo.', false, 'api/importar');
    // The server does not read a body over the limit; a browser still sending
    // it would see the connection reset instead of the reply.
    if (archivo.size > MAX_SUBIDA) return mensaje('El archivo pasa de 400 MB.', false, 'api/importar');
    const q = new URLSearchParams({clase: iClase.value, sim: iSim.value.trim(), velas: iVelas.value, zona: iZona.value.trim() || 'UTC'});
    iBoton.disabled = true;
    try {
      const r = await subir('api/importar?' + q, archivo);
      iResultado.textContent = String(r.texto ?? '');
      iResultado.className = 'veredicto ' + (r.ok === true ? 'ok' : 'error');
      iResultado.hidden = false;
      if (r.ok) cargarCatalogo();
    } finally {
      iBoton.disabled = false;
    }
  }

  raiz.append(el('h2', {}, 'Datos'),
    el('h3', {}, 'Buscar mercados'), campo('Buscar (2 a 40 caracteres)', buscar), buscando, sinRed, resultados,
    el('h3', {}, 'Descargar'), cuenta, listaElegidos,
    el('div', {clase: 'fila'}, campo('Años de historia (0,25 a 10)', anos), botonDescargar, botonRecargar),
    progreso, el('h3', {}, 'Importar un CSV'), formulario, iResultado, catalogo);
  pintarElegidos();
  cargarCatalogo();

  // -- status -----------------------------------------------------------------
  let total = 0;
  let visto = '';
  function actualizar(e) {
    const d = e && typeof e.descarga === 'object' && e.descarga ? e.descarga : {};
    const hechos = Number(d.hechos) || 0;
    if (Number(d.total) > 0) total = Number(d.total);
    progreso.hidden = !('hechos' in d || 'total' in d);
    if (progreso.hidden) return;
    const marcha = d.en_marcha === true;
    // One line of "errores" a failed series: drawn and counted apart.
    const fallidas = Math.min(hechos, Array.isArray(d.errores) ? d.errores.length : 0);
    const max = Math.max(total, hechos, 1);
    barra.setAttribute('aria-valuemax', String(max));
    barra.setAttribute('aria-valuenow', String(hechos));
    bien.style.width = `${(100 * (hechos - fallidas)) / max}%`;
    mal.style.width = `${(100 * fallidas) / max}%`;
    cifra.textContent = `${num(hechos, 0)} de ${num(Math.max(total, hechos), 0)}` +
      (fallidas ? ` · ${num(fallidas, 0)} ${fallidas === 1 ? 'fallida' : 'fallidas'}` : '') + (marcha ? ' · en marcha' : ' · terminada');
    barra.setAttribute('aria-valuetext', cifra.textContent);
    actual.textContent = d.actual ? String(d.actual) : '';
    vaciar(errores);
    for (const x of Array.isArray(d.errores) ? d.errores : []) errores.append(el('li', {clase: 'error'}, String(x)));
    // Each series finished changes what the catalogue marks as downloaded.
    const firma = `${marcha}|${hechos}`;
    if (visto && firma !== visto) cargarCatalogo();
    visto = firma;
  }
  return {actualizar};
}
