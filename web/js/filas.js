// Further actions of a bank row: robustness tests, robot downloads, rule
// export and the Monte Carlo fan.
import {accion, bajar, leer, mensaje, olvidarMensaje} from './api.js';
import {abrirDialogo} from './dialogos.js';
import {el} from './dom.js';
import {abrirMontecarlo} from './montecarlo.js';

// Saves a blob under `nombre` through a temporary link.
export function guardarBlob(blob, nombre) {
  const url = URL.createObjectURL(blob);
  const a = el('a', {href: url, download: nombre, hidden: true});
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

const ROBOTS = {mt5: 'MetaTrader 5', ninja: 'NinjaTrader 8', ib: 'Interactive Brokers'};

export async function descargarRobot(tipo, id) {
  const r = await bajar(`api/${tipo}?id=${encodeURIComponent(id)}`);
  if (r.blob) {
    guardarBlob(r.blob, r.nombre);
    mensaje(`Descargado ${r.nombre} (${ROBOTS[tipo]}).`, true, 'robot');
  } else {
    mensaje(r.texto, false, 'robot');
  }
}

export async function exportarReglas(id) {
  const {estado, datos} = await leer('api/exportar?id=' + encodeURIComponent(id));
  if (estado === 0) return mensaje('sin respuesta', false, 'exportar');
  if (!datos || datos.ok !== true || estado !== 200)
    return mensaje(estado === 404 ? `La estrategia ${id} ya no está en el banco ni en el archivo.` : String(datos?.texto ?? `Sin exportación (${estado}).`), false, 'exportar');
  olvidarMensaje('exportar');
  const cuerpo = abrirDialogo('dialogo-detalle', `Reglas de ${id}`);
  cuerpo.append(el('p', {}, 'Guardadas en ', el('code', {id: 'x-ruta'}, String(datos.ruta ?? '–'))),
    el('pre', {clase: 'registro', id: 'x-texto'}, String(datos.texto ?? '')));
}

export function accionesExtra(x) {
  const b = (clave, texto, f, titulo) => {
    const n = el('button', {type: 'button', 'data-accion': clave, onclick: f}, texto);
    if (titulo) n.title = titulo;
    return n;
  };
  return [
    b('pro-rapida', 'Robustez rápida', () => accion('pro', {id: x.id, rapido: true}), 'Robustez profesional rápida (sin matriz)'),
    b('pro-completa', 'Robustez completa', () => accion('pro', {id: x.id, rapido: false}), 'Robustez profesional completa (con la matriz: tarda más que la rápida)'),
    b('montecarlo', 'Montecarlo', () => abrirMontecarlo(x.id)),
    b('reglas', 'Reglas', () => exportarReglas(x.id), 'Exporta las reglas a un archivo de texto'),
    b('mt5', 'MT5', () => descargarRobot('mt5', x.id), 'Robot para MetaTrader 5'),
    b('ninja', 'Ninja', () => descargarRobot('ninja', x.id), 'Robot para NinjaTrader 8'),
    b('ib', 'IB', () => descargarRobot('ib', x.id), 'Robot para Interactive Brokers'),
  ];
}
