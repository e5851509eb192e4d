// The one door to the server: relative URLs, every {"ok", "texto"} reply
// shown as a message, a missing reply as "sin respuesta". The key to the
// server is a cookie the page cannot read: the browser sends it with every
// request of this page.
import {el} from './dom.js';

// The start-up address's one-time secret has been traded for the cookie:
// the address bar and the history keep the plain address.
if (new URLSearchParams(location.search).has('t')) history.replaceState(null, '', location.pathname);

let cerrado = false;

export function estaCerrado() {
  return cerrado;
}
export function marcarCerrado() {
  cerrado = true;
}

// GET of a JSON route. Returns {estado, datos, cabeceras}; estado 0 (and no
// header) when there was no reply.
export async function leer(ruta) {
  try {
    const r = await fetch(ruta, {cache: 'no-store'});
    let datos = null;
    try {
      datos = await r.json();
    } catch {
      datos = null;
    }
    return {estado: r.status, datos, cabeceras: r.headers};
  } catch {
    return {estado: 0, datos: null, cabeceras: new Headers()};
  }
}

// POST of one action. Returns the reply {ok, texto}; a failed request gives
// {ok: false, texto: "sin respuesta"}. With `silencio` no message is shown;
// the message belongs to `vista`, by default the view shown when the action
// was sent (a reply may come after the user has moved on).
export async function accion(nombre, datos = {}, {silencio = false, vista = vistaActual()} = {}) {
  let respuesta;
  try {
    const r = await fetch('api/accion', {
      method: 'POST',
      headers: {'Content-Type': 'application/json'},
      body: JSON.stringify({accion: nombre, ...datos}),
    });
    respuesta = await r.json();
    if (typeof respuesta !== 'object' || respuesta === null || !('ok' in respuesta))
      respuesta = {ok: false, texto: 'Respuesta no válida del servidor.'};
  } catch {
    respuesta = {ok: false, texto: 'sin respuesta'};
  }
  if (!silencio) mensaje(String(respuesta.texto ?? ''), respuesta.ok === true, nombre, vista);
  return respuesta;
}

// The view on screen ("banco", "datos"…).
export function vistaActual() {
  return document.querySelector('main > .vista:not([hidden])')?.id.replace(/^vista-/, '') ?? '';
}

// Messages at most shown at once for one view.
const MENSAJES_POR_VISTA = 2;

// A message of action `origen` in view `vista` (or "panel", the generator
// panel's own place): green when ok, red otherwise. It replaces the earlier
// message of that action in that view, whatever its colour; it is shown only
// while its view is, and newer messages of the view push the oldest out. A
// green one goes by itself; a red one stays until its button closes it or the
// action's next result comes.
export function mensaje(texto, ok, origen = '', vista = vistaActual()) {
  const zona = vista === 'panel' ? document.getElementById('g-avisos') : document.getElementById('mensajes');
  if (!zona) return;
  olvidarMensaje(origen, vista);
  const cerrar = el('button', {type: 'button', clase: 'cerrar', 'aria-label': 'Cerrar aviso', title: 'Cerrar aviso', onclick: () => m.remove()});
  const m = el('p', {clase: ok ? 'mensaje ok' : 'mensaje error', role: ok ? 'status' : 'alert', 'data-origen': origen, 'data-vista': vista,
    hidden: vista !== 'panel' && vista !== vistaActual()}, texto, cerrar);
  zona.prepend(m);
  const deLaVista = [...zona.children].filter((n) => n.dataset.vista === vista);
  for (const viejo of deLaVista.slice(MENSAJES_POR_VISTA)) viejo.remove();
  if (ok) setTimeout(() => m.remove(), 12000);
}

// Takes away the message of action `origen` in `vista`: its next step has
// begun without a message of its own.
export function olvidarMensaje(origen, vista = vistaActual()) {
  for (const id of ['mensajes', 'g-avisos'])
    for (const viejo of [...(document.getElementById(id)?.children ?? [])])
      if (viejo.dataset.origen === origen && viejo.dataset.vista === vista) viejo.remove();
}

// Shows the messages of view `vista` and hides the others'.
export function mostrarMensajesDe(vista) {
  for (const m of document.getElementById('mensajes')?.children ?? []) m.hidden = m.dataset.vista !== vista;
}

// Polls `ruta` (or the route a function gives at each poll) every `cada` ms
// while the tab is visible and calls
// alRecibir({estado, datos}); a missing reply is passed on too and the next
// poll tries again. Returns a function that stops it.
export function sondear(ruta, cada, alRecibir) {
  let temporizador = null;
  let enCurso = false;
  let parado = false;
  const activo = () => !parado && !cerrado && document.visibilityState !== 'hidden';
  async function vuelta() {
    temporizador = null;
    if (enCurso || !activo()) return;
    enCurso = true;
    try {
      alRecibir(await leer(typeof ruta === 'function' ? ruta() : ruta));
    } finally {
      enCurso = false;
    }
    if (activo() && temporizador === null) temporizador = setTimeout(vuelta, cada);
  }
  function alCambiar() {
    if (activo() && temporizador === null && !enCurso) vuelta();
  }
  document.addEventListener('visibilitychange', alCambiar);
  vuelta();
  return () => {
    parado = true;
    if (temporizador) clearTimeout(temporizador);
    document.removeEventListener('visibilitychange', alCambiar);
  };
}

// GET of a file download. An `application/octet-stream` reply comes back as
// {blob, nombre} with the name of its Content-Disposition; any other reply as
// {texto} (a refusal or a note); no reply as {texto: "sin respuesta"}.
export async function bajar(ruta) {
  try {
    const r = await fetch(ruta, {cache: 'no-store'});
    const tipo = (r.headers.get('Content-Type') || '').split(';')[0].trim().toLowerCase();
    if (r.ok && tipo === 'application/octet-stream') {
      const m = /filename="([^"]*)"/i.exec(r.headers.get('Content-Disposition') || '');
      return {blob: await r.blob(), nombre: m && m[1] ? m[1] : 'descarga'};
    }
    const texto = (await r.text()).trim();
    return {texto: texto || `Respuesta vacía (${r.status}).`};
  } catch {
    return {texto: 'sin respuesta'};
  }
}

// POST of a file's raw bytes to `ruta` (an upload).
// The reply {ok, texto} is shown like an action's.
export async function subir(ruta, cuerpo) {
  const vista = vistaActual();
  let respuesta;
  try {
    const r = await fetch(ruta, {method: 'POST', headers: {'Content-Type': 'application/octet-stream'}, body: cuerpo});
    respuesta = await r.json();
    if (typeof respuesta !== 'object' || respuesta === null || !('ok' in respuesta))
      respuesta = {ok: false, texto: 'Respuesta no válida del servidor.'};
  } catch {
    respuesta = {ok: false, texto: 'sin respuesta'};
  }
  mensaje(String(respuesta.texto ?? ''), respuesta.ok === true, ruta.split('?')[0], vista);
  return respuesta;
}
