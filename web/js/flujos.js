// Workflows: the saved workflows with their progress, and the form that saves
// one over the generator panel's current configuration.
import {accion} from './api.js';
import {confirmar} from './dialogos.js';
import {campo, el, leerNumero, num, recordarFoco, vaciar} from './dom.js';
import {sondearMientrasVisible} from './visible.js';

const CADA_MS = 2000;
const REGISTRO_VISTO = 8;

function caja(id, valor, extra = {}) {
  return el('input', {type: 'text', id, value: valor, inputmode: 'decimal', size: 7, ...extra});
}

export function crearFlujos(raiz, configPanel) {
  const nombre = el('input', {type: 'text', id: 'fl-nombre', maxlength: 60, size: 24, required: true});
  const minutos = caja('fl-minutos', '60');
  const rondas = caja('fl-rondas', '1');
  const finalistas = caja('fl-finalistas', '0');
  const filtro = {
    min_ops: caja('fl-min_ops', '30'), min_anual: caja('fl-min_anual', '10'), min_pf: caja('fl-min_pf', '1,3'),
    max_caida: caja('fl-max_caida', '-25'), min_sqn: caja('fl-min_sqn', ''), min_estabilidad: caja('fl-min_estabilidad', ''),
    top: caja('fl-top', '10'),
  };
  const estres = el('input', {type: 'checkbox', id: 'fl-exigir_estres'});
  const robustez = el('select', {id: 'fl-robustez'},
    el('option', {value: 'no'}, 'Sin robustez'), el('option', {value: 'rapida', selected: true}, 'Rápida'), el('option', {value: 'completa'}, 'Completa'));
  const guardar = el('button', {type: 'submit', id: 'fl-guardar'}, 'Guardar');
  const lanzar = el('button', {type: 'button', clase: 'principal', id: 'fl-guardar-lanzar', onclick: () => enviar(true)}, 'Guardar y lanzar');
  const form = el('form', {id: 'fl-form', onsubmit: (ev) => { ev.preventDefault(); enviar(false); }},
    el('p', {clase: 'nota'}, 'El flujo busca con la configuración actual del panel izquierdo (mercado, señales, mínimos).'),
    el('div', {clase: 'fila'},
      campo('Nombre', nombre),
      campo('Minutos por ronda (5–1440)', minutos),
      campo('Rondas (0 = sin límite)', rondas),
      campo('Finalistas (0 = sin límite)', finalistas)),
    el('fieldset', {}, el('legend', {}, 'Filtro de finalistas'), el('div', {clase: 'fila'},
      campo('Mín. operaciones', filtro.min_ops), campo('Mín. anual %', filtro.min_anual), campo('Mín. PF', filtro.min_pf),
      campo('Máx. caída %', filtro.max_caida), campo('Mín. SQN', filtro.min_sqn), campo('Mín. estabilidad', filtro.min_estabilidad),
      campo('Mejores por ronda (1–50)', filtro.top))),
    el('div', {clase: 'fila'}, el('label', {clase: 'casilla'}, estres, 'Exigir la prueba de estrés'), campo('Robustez de los finalistas', robustez)),
    el('div', {clase: 'botones'}, guardar, lanzar));
  const lista = el('div', {id: 'fl-lista'});
  raiz.append(el('h2', {}, 'Flujos'), el('h3', {}, 'Flujos guardados'), lista, el('h3', {}, 'Nuevo flujo o cambiar uno'), form);

  let firma = '';
  let refrescar = () => {};

  async function enviar(conLanzar) {
    const f = {};
    for (const [k, c] of Object.entries(filtro)) f[k] = leerNumero(c.value);
    const flujo = {
      nombre: nombre.value, config: configPanel(), minutos: leerNumero(minutos.value),
      rondas: leerNumero(rondas.value) ?? 0, finalistas: leerNumero(finalistas.value) ?? 0,
      filtro: f, exigir_estres: estres.checked, robustez: robustez.value,
    };
    await accion('flujo_guardar', {flujo, lanzar: conLanzar});
    refrescar();
  }

  async function hacer(nombreAccion, n) {
    await accion(nombreAccion, {nombre: n});
    refrescar();
  }

  async function borrar(n) {
    if (await confirmar(`¿Borrar el flujo «${n}»? Las estrategias que encontró y sus resultados se quedan.`, 'Borrar')) hacer('flujo_borrar', n);
  }

  function tarjeta({nombre: n, flujo: f, estado: e}) {
    f = f || {};
    e = e || {};
    const marcha = e.en_marcha === true;
    const cifras = el('dl', {clase: 'cifras'});
    const cifra = (dt, dd, clave) => cifras.append(el('dt', {}, dt), el('dd', {'data-clave': clave}, dd));
    cifra('Estado', marcha ? 'en marcha' : e.paso === 'interrumpido' ? 'interrumpido' : e.fin ? 'terminado' : e.inicio ? 'parado' : 'sin lanzar', 'estado');
    cifra('Mercado', `${f.config?.sim ?? '–'} · ${f.config?.tf ?? '–'}`, 'mercado');
    cifra('Ronda', `${num(e.ronda ?? 0, 0)}${f.rondas ? ' de ' + num(f.rondas, 0) : ''}`, 'ronda');
    cifra('Paso', e.paso ?? '–', 'paso');
    cifra('Finalistas', `${num(Array.isArray(e.finalistas) ? e.finalistas.length : 0, 0)}${f.finalistas ? ' de ' + num(f.finalistas, 0) : ''}`, 'finalistas');
    cifra('Inicio', e.inicio ?? '–', 'inicio');
    if (e.fin) cifra('Fin', e.fin, 'fin');
    const partes = [el('div', {clase: 'titulo'}, el('h3', {}, String(f.titulo || n)), el('span', {clase: marcha ? 'bandera si' : 'bandera'}, marcha ? 'en marcha' : 'parado')), cifras];
    if (e.error) partes.push(el('p', {clase: 'mensaje error', role: 'alert'}, String(e.error)));
    const fin = Array.isArray(e.finalistas) ? e.finalistas : [];
    if (fin.length)
      partes.push(el('ul', {clase: 'finalistas'}, fin.map((x) => el('li', {}, el('strong', {}, x.id ?? '?'), ` · ronda ${x.ronda ?? '–'} · ${x.mercado ?? ''} ${x.tf ?? ''} · ${x.regla ?? ''}`))));
    const reg = Array.isArray(e.registro) ? e.registro.slice(-REGISTRO_VISTO) : [];
    if (reg.length) partes.push(el('pre', {clase: 'registro'}, reg.join('\n')));
    partes.push(el('div', {clase: 'botones'},
      el('button', {type: 'button', 'data-accion': 'lanzar', disabled: marcha, onclick: () => hacer('flujo_lanzar', n)}, 'Lanzar'),
      el('button', {type: 'button', 'data-accion': 'parar', disabled: !marcha, onclick: () => hacer('flujo_parar', n)}, 'Parar'),
      el('button', {type: 'button', 'data-accion': 'borrar', clase: 'peligro', onclick: () => borrar(n)}, 'Borrar')));
    return el('article', {clase: 'tarjeta', 'data-nombre': n}, partes);
  }

  function recibir({estado, datos}) {
    if (estado !== 200 || !Array.isArray(datos)) return;
    const nueva = JSON.stringify(datos);
    if (nueva === firma) return;
    firma = nueva;
    const devolver = recordarFoco(lista, 'nombre');
    vaciar(lista);
    if (!datos.length) lista.append(el('p', {clase: 'nota'}, 'Aún no hay flujos guardados.'));
    for (const x of datos) lista.append(tarjeta(x));
    devolver();
  }

  refrescar = sondearMientrasVisible(raiz, 'api/flujos', CADA_MS, recibir);
  return {actualizar() {}};
}
