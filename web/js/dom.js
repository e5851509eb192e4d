// Small DOM helpers. Every text from the server goes in through textContent
// (or a text node): nothing here ever parses HTML.

// el('button', {type: 'button', onclick: f}, 'Texto', otroNodo)
export function el(etiqueta, atributos = {}, ...hijos) {
  const n = document.createElement(etiqueta);
  for (const [k, v] of Object.entries(atributos || {})) {
    if (v === undefined || v === null || v === false) continue;
    if (k.startsWith('on') && typeof v === 'function') n.addEventListener(k.slice(2), v);
    else if (k === 'clase') n.className = v;
    else if (k === 'texto') n.textContent = String(v);
    else if (k in n && typeof v !== 'string') n[k] = v;
    else n.setAttribute(k, v === true ? '' : String(v));
  }
  for (const h of hijos.flat()) {
    if (h === undefined || h === null || h === false) continue;
    n.append(h instanceof Node ? h : document.createTextNode(String(h)));
  }
  return n;
}

export function vaciar(n) {
  while (n.firstChild) n.removeChild(n.firstChild);
  return n;
}

export function $(selector, raiz = document) {
  return raiz.querySelector(selector);
}

// Numbers the way the interface shows them: decimal comma, points between
// thousands; up to `decimales` decimals, or exactly that many with `fijos`.
const formatos = new Map();
export function num(x, decimales = 2, fijos = false) {
  if (x === null || x === undefined || x === '') return '–';
  if (typeof x !== 'number' || !Number.isFinite(x)) return String(x);
  const clave = fijos ? -1 - decimales : decimales;
  let f = formatos.get(clave);
  if (!f) {
    f = new Intl.NumberFormat('es-ES', {minimumFractionDigits: fijos ? decimales : 0, maximumFractionDigits: decimales, useGrouping: true});
    formatos.set(clave, f);
  }
  return f.format(x);
}

// A price: with its market's decimals when they are known (1,08450), else
// with every decimal it has, as the journal writes the prices typed into it.
export function precio(x, digitos) {
  return Number.isInteger(digitos) ? num(x, digitos, true) : num(x, 10);
}

export function pct(x, decimales = 1) {
  return x === null || x === undefined ? '–' : num(x, decimales) + ' %';
}

// A labelled form field: <label>Texto <input></label>.
export function campo(texto, control, ayuda) {
  const l = el('label', {clase: 'campo'}, el('span', {clase: 'etiqueta'}, texto), control);
  if (ayuda) l.title = ayuda;
  return l;
}

// A number read from a text box: a decimal comma counts as a point; an empty
// box gives null; text that is no number is sent as it is so that the server
// names the mistake.
export function leerNumero(valor) {
  const t = String(valor ?? '').trim().replace(',', '.');
  if (t === '') return null;
  const x = Number(t);
  return Number.isFinite(x) ? x : t;
}

// Remembers which control of `contenedor` has the focus, by the `data-<clave>`
// of its enclosing item and its data-accion, so that a repaint can give it
// back: call the returned function after repainting.
export function recordarFoco(contenedor, clave) {
  const n = document.activeElement;
  if (!n || !contenedor.contains(n)) return () => {};
  const valor = n.closest(`[data-${clave}]`)?.dataset[clave];
  const accion = n.dataset.accion;
  if (valor === undefined || !accion) return () => {};
  return () => {
    const item = contenedor.querySelector(`[data-${clave}="${CSS.escape(valor)}"]`);
    const b = item?.querySelector(`[data-accion="${accion}"]`);
    (b && !b.disabled ? b : item?.querySelector('button:not(:disabled)'))?.focus();
  };
}

// A moment as every text of the interface writes it: "dd/mm/aaaa hh:mm", local time.
export function fechaHora(d = new Date()) {
  const dos = (x) => String(x).padStart(2, '0');
  return `${dos(d.getDate())}/${dos(d.getMonth() + 1)}/${d.getFullYear()} ${dos(d.getHours())}:${dos(d.getMinutes())}`;
}

// A date the server writes as ISO ("2024-03-05", "2024-03-05 14:00") as the
// rest of the interface writes dates: "05/03/2024", "05/03/2024 14:00".
// Anything else is left as it is.
export function dia(t) {
  const m = /^(\d{4})-(\d\d)-(\d\d)(.*)$/.exec(String(t ?? ''));
  return m ? `${m[3]}/${m[2]}/${m[1]}${m[4].replace(/^T/, ' ')}` : String(t ?? '–');
}

// A Spanish text from the server that writes its numbers with a decimal
// point ("stop a 2.0 ATR", "p < 0.01") as the interface writes numbers.
export function comas(t) {
  return String(t ?? '').replace(/(\d)\.(\d)/g, '$1,$2');
}
