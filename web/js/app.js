// Start-up: the views, the tabs and the status poll that feeds them.
import {sondear, marcarCerrado} from './api.js';
import {crearPanel} from './generador.js';
import {crearProgreso} from './progreso.js';
import {crearBanco, seguirBanco} from './banco.js';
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
const vistas = [
  crearProgreso(document.getElementById('vista-progreso')),
  crearBanco(document.getElementById('vista-banco')),
  crearEditor(document.getElementById('vista-editor'), () => panel.config()),
  crearAjustes(document.getElementById('vista-ajustes'), cerrar),
  crearRobustez(document.getElementById('vista-robustez')),
  crearFlujos(document.getElementById('vista-flujos'), () => panel.config()),
  crearCarteras(document.getElementById('vista-carteras')),
  crearReto(document.getElementById('vista-reto')),
  crearDatos(document.getElementById('vista-datos')),
  crearFondeo(document.getElementById('vista-fondeo')),
  crearDirecto(document.getElementById('vista-directo')),
  crearMetatrader(document.getElementById('vista-metatrader')),
  crearIb(document.getElementById('vista-ib')),
];

function mostrar(nombre) {
  for (const b of document.querySelectorAll('.pestanas button')) {
    if (b.dataset.vista === nombre) b.setAttribute('aria-current', 'page');
    else b.removeAttribute('aria-current');
  }
  for (const s of document.querySelectorAll('main > .vista')) s.hidden = s.id !== 'vista-' + nombre;
}
for (const b of document.querySelectorAll('.pestanas button')) b.addEventListener('click', () => mostrar(b.dataset.vista));

const conexion = document.getElementById('conexion');
function marcarConexion(texto, bien) {
  conexion.textContent = texto;
  conexion.classList.toggle('mal', !bien);
}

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
  marcarConexion(`conectado · ${new Date().toLocaleTimeString('es-ES')}`, true);
  banco.completar(datos);
  panel.actualizar(datos);
  for (const v of vistas) v.actualizar(datos);
});
