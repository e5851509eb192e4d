// Start-up: the views, the tabs and the status poll that feeds them.
import {sondear, marcarCerrado, mostrarMensajesDe} from './api.js';
import {fechaHora} from './dom.js';
import {crearPanel} from './generador.js';
import {crearProgreso} from './progreso.js';
import {crearBanco, seguirBanco} from './banco.js';
import {crearProbadas} from './probadas.js';
import {crearEditor} from './editor.js';
import {crearAjustes} from './ajustes.js';
import {crearRobustez} from './robustez.js';
import {crearFlujos} from './flujos.js';
import {crearCarteras} from './carteras.js';
import {crearReto} from './reto.js';
import {crearDatos} from './datos.js';
import {crearFondeo} from './fondeo.js';
import {crearDirecto} from './directo.js';
import {crearMetatrader} from './metatrader.js';
import {crearIb} from './ib.js';

const CADA_MS = 2000;

const panel = crearPanel(document.getElementById('panel'));
// Each view with its section: a hidden view is handed nothing; the newest
// status waits for it and comes when it is shown.
const vistas = [
  ['progreso', crearProgreso],
  ['banco', crearBanco],
  ['probadas', crearProbadas],
  ['editor', (s) => crearEditor(s, () => panel.config())],
  ['ajustes', (s) => crearAjustes(s, cerrar)],
  ['robustez', crearRobustez],
  ['flujos', (s) => crearFlujos(s, () => panel.config())],
  ['carteras', crearCarteras],
  ['reto', crearReto],
  ['datos', crearDatos],
  ['fondeo', crearFondeo],
  ['directo', crearDirecto],
  ['metatrader', crearMetatrader],
  ['ib', crearIb],
].map(([nombre, crear]) => {
  const seccion = document.getElementById('vista-' + nombre);
  return {seccion, vista: crear(seccion), pendiente: null};
});

function repartir(datos) {
  for (const v of vistas) {
    if (v.seccion.hidden) v.pendiente = datos;
    else {
      v.pendiente = null;
      v.vista.actualizar(datos);
    }
  }
}

function mostrar(nombre) {
  for (const b of document.querySelectorAll('.pestanas button')) {
    if (b.dataset.vista === nombre) b.setAttribute('aria-current', 'page');
    else b.removeAttribute('aria-current');
  }
  for (const s of document.querySelectorAll('main > .vista')) s.hidden = s.id !== 'vista-' + nombre;
  mostrarMensajesDe(nombre);
  for (const v of vistas) {
    if (v.seccion.hidden || !v.pendiente) continue;
    const datos = v.pendiente;
    v.pendiente = null;
    v.vista.actualizar(datos);
  }
}
for (const b of document.querySelectorAll('.pestanas button')) b.addEventListener('click', () => mostrar(b.dataset.vista));

const conexion = document.getElementById('conexion');
const caido = document.getElementById('caido');
const cuerpo = document.querySelector('.cuerpo');
let fallosSeguidos = 0;
function marcarConexion(texto, bien) {
  conexion.textContent = texto;
  conexion.classList.toggle('mal', !bien);
  // Two polls in a row without a reply: the server has stopped. The controls
  // are greyed and out of reach until it answers again.
  fallosSeguidos = bien ? 0 : fallosSeguidos + 1;
  const parado = fallosSeguidos >= 2 && document.getElementById('cerrado').hidden;
  caido.hidden = !parado;
  cuerpo.classList.toggle('en-pausa', parado);
  cuerpo.inert = parado;
}

// The generator panel folds away, and stays so on the next visit.
const plegar = document.getElementById('plegar');
function plegado(si) {
  cuerpo.classList.toggle('sin-panel', si);
  document.getElementById('panel').hidden = si;
  plegar.setAttribute('aria-expanded', String(!si));
  plegar.textContent = si ? 'Mostrar el generador' : 'Ocultar el generador';
  try {
    localStorage.setItem('trivela.panel', si ? 'plegado' : 'abierto');
  } catch {}
}
plegar.addEventListener('click', () => plegado(plegar.getAttribute('aria-expanded') === 'true'));
try {
  if (localStorage.getItem('trivela.panel') === 'plegado') plegado(true);
} catch {}
document.querySelector('.saltar').addEventListener('click', (ev) => {
  ev.preventDefault();
  const vista = document.querySelector('main > .vista:not([hidden])');
  (vista?.querySelector('input, select, textarea, button, a[href], [tabindex]') || document.getElementById('contenido')).focus();
});

let pararSondeo = null;
function cerrar() {
  marcarCerrado();
  if (pararSondeo) pararSondeo();
  document.querySelector('.cuerpo').hidden = true;
  document.getElementById('cerrado').hidden = false;
  marcarConexion('cerrado', false);
}

const banco = seguirBanco();
pararSondeo = sondear(() => banco.ruta('api/estado'), CADA_MS, ({estado, datos}) => {
  if (estado === 0) return marcarConexion('sin respuesta', false);
  if (estado !== 200 || !datos || typeof datos !== 'object') return marcarConexion(`sin estado (${estado})`, false);
  marcarConexion(`conectado · ${fechaHora()}`, true);
  banco.completar(datos);
  panel.actualizar(datos);
  repartir(datos);
});
