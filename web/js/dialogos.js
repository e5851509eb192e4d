// Modal dialogs: native <dialog>, so Escape closes them and focus stays inside.
import {el, vaciar} from './dom.js';

// Asks a yes/no question; resolves true only when the user confirms.
export function confirmar(pregunta, textoSi = 'Aceptar') {
  const d = document.getElementById('dialogo-confirmar');
  vaciar(d);
  return new Promise((resolver) => {
    const si = el('button', {type: 'submit', value: 'si', clase: 'peligro'}, textoSi);
    const no = el('button', {type: 'submit', value: 'no'}, 'Cancelar');
    const form = el('form', {method: 'dialog'}, el('p', {}, pregunta), el('div', {clase: 'botones'}, no, si));
    d.append(form);
    d.addEventListener('close', () => resolver(d.returnValue === 'si'), {once: true});
    d.returnValue = '';
    d.showModal();
    no.focus();
  });
}

// Opens the detail dialog empty with a close button; returns its body.
export function abrirDialogo(id, titulo) {
  const d = document.getElementById(id);
  vaciar(d);
  const cuerpo = el('div', {clase: 'contenido'});
  const cerrar = el('button', {type: 'button', clase: 'cerrar', 'aria-label': 'Cerrar', onclick: () => d.close()}, 'Cerrar ✕');
  d.append(el('div', {clase: 'titulo'}, el('h2', {}, titulo), cerrar), cuerpo);
  if (!d.open) d.showModal();
  cerrar.focus();
  return cuerpo;
}
