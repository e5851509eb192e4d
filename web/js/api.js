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
// {ok: false, texto: "sin respuesta"}. With `silencio` no message is shown.
export async function accion(nombre, datos = {}, {silencio = false} = {}) {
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
  if (!silencio) mensaje(String(respuesta.texto ?? ''), respuesta.ok === true, nombre);
  return respuesta;
}

// A message in the bar at the top: green when ok, red otherwise. A green one
// goes by itself; a red one stays until its button closes it, newer messages
// push it out, or a success of the same `origen` (the action that failed)
// makes it stale.
export function mensaje(texto, ok, origen = '') {
  const zona = document.getElementById('mensajes');
  if (!zona) return;
  if (ok && origen) for (const viejo of zona.querySelectorAll('.mensaje.error')) if (viejo.dataset.origen === origen) viejo.remove();
  const cerrar = el('button', {type: 'button', clase: 'cerrar', 'aria-label': 'Cerrar aviso', title: 'Cerrar aviso', onclick: () => m.remove()});
  const m = el('p', {clase: ok ? 'mensaje ok' : 'mensaje error', role: ok ? 'status' : 'alert', 'data-origen': origen || null}, texto, cerrar);
  zona.prepend(m);
  while (zona.children.length > 4) zona.lastChild.remove();
  if (ok) setTimeout(() => m.remove(), 12000);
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
  let respuesta;
  try {
    const r = await fetch(ruta, {method: 'POST', headers: {'Content-Type': 'application/octet-stream'}, body: cuerpo});
    respuesta = await r.json();
    if (typeof respuesta !== 'object' || respuesta === null || !('ok' in respuesta))
      respuesta = {ok: false, texto: 'Respuesta no válida del servidor.'};
  } catch {
    respuesta = {ok: false, texto: 'sin respuesta'};
  }
  mensaje(String(respuesta.texto ?? ''), respuesta.ok === true, ruta.split('?')[0]);
  return respuesta;
}
