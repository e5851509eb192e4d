// Settings: capital, CPU shares and exam improvements; version and data
// folder; and closing Trivela.
import {accion} from './api.js';
import {comas, el, campo, leerNumero} from './dom.js';
import {confirmar} from './dialogos.js';

export function crearAjustes(raiz, alCerrar) {
  let hecho = false;
  const capital = el('input', {type: 'text', id: 'a-capital', inputmode: 'decimal', size: 10});
  const cpuG = el('input', {type: 'text', id: 'a-cpu_generador', inputmode: 'decimal', size: 5});
  const cpuE = el('input', {type: 'text', id: 'a-cpu_examinador', inputmode: 'decimal', size: 5});
  const mejoras = el('input', {type: 'checkbox', id: 'a-mejoras_examen'});
  const version = el('dd', {id: 'a-version'}, '–');
  const datos = el('dd', {id: 'a-datos'}, '–');
  const form = el('form', {id: 'form-ajustes', novalidate: true},
    el('h2', {}, 'Ajustes'),
    campo('Capital ($, de 100 a 100.000.000)', capital),
    campo('Procesadores para el generador (desde 0,2)', cpuG),
    campo('Procesadores para el examinador (de 0,1 a 4)', cpuE),
    el('label', {clase: 'casilla', for: 'a-mejoras_examen'}, mejoras, ' Mejorar las estrategias tras el examen'),
    el('div', {clase: 'botones'}, el('button', {type: 'submit', clase: 'principal', id: 'a-guardar'}, 'Guardar ajustes')));
  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    await accion('ajustes', {ajustes: {
      capital: leerNumero(capital.value), cpu_generador: leerNumero(cpuG.value),
      cpu_examinador: leerNumero(cpuE.value), mejoras_examen: mejoras.checked ? 1 : 0,
    }});
  });
  const salir = el('button', {type: 'button', clase: 'peligro', id: 'a-salir', onclick: async () => {
    if (!(await confirmar('¿Cerrar Trivela? Se paran todas las tareas en marcha.', 'Cerrar Trivela'))) return;
    const r = await accion('salir');
    if (r.ok) alCerrar();
  }}, 'Cerrar Trivela');
  raiz.append(form,
    el('section', {clase: 'bloque'}, el('h3', {}, 'Acerca de'), el('dl', {clase: 'cifras'}, el('dt', {}, 'Versión'), version, el('dt', {}, 'Carpeta de datos'), datos)),
    el('section', {clase: 'bloque'}, el('h3', {}, 'Salir'), salir));

  function actualizar(e) {
    version.textContent = String(e.version ?? '–');
    datos.textContent = String(e.datos ?? '–');
    if (hecho || !e.ajustes) return;
    const a = e.ajustes;
    // Numbers as the interface writes them: a decimal comma (read back either way).
    capital.value = comas(a.capital);
    cpuG.value = comas(a.cpu_generador);
    cpuE.value = comas(a.cpu_examinador);
    mejoras.checked = !!a.mejoras_examen;
    hecho = true;
  }
  return {actualizar};
}
