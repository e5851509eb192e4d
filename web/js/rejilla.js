// A table whose rows carry buttons, links or check boxes, as one Tab stop (a
// roving tab index, as grids do): the arrows up and down go to the same
// control of the next or previous row, left and right along the row's
// controls, Home and End to the first and last row; Enter (Space for a check
// box) acts on the control. The stop is the control last focused, found again
// by its row's `data-<clave>` and its data-accion when the table is painted
// anew. `tabla` may also be a box whose table is replaced at each painting.
const CONTROLES = 'button:not(:disabled), a[href], input[type=checkbox]:not(:disabled)';

export function rejilla(tabla, clave = 'id') {
  tabla.classList.add('rejilla');
  let fila = null;
  let accion = null;

  const controles = (tr) => [...tr.querySelectorAll(CONTROLES)];
  const filas = () => [...tabla.querySelectorAll('tbody tr')].filter((tr) => tr.querySelector(CONTROLES));

  // Call after each painting of the table: every control leaves the Tab
  // order but the stop; a focus that was in the table comes back to it.
  function poner({enfocar = false} = {}) {
    const todas = filas();
    for (const tr of todas) for (const c of controles(tr)) c.tabIndex = -1;
    const tr = todas.find((t) => t.dataset[clave] === fila) ?? todas[0];
    if (!tr) return;
    const cs = controles(tr);
    const parada = cs.find((c) => c.dataset.accion === accion) ?? cs[0];
    parada.tabIndex = 0;
    if (enfocar) parada.focus();
  }

  // Whether the focus is in the table now: the painter asks it before
  // painting, to give it back afterwards.
  const tieneFoco = () => tabla.contains(document.activeElement);

  tabla.addEventListener('focusin', (ev) => {
    const tr = ev.target.closest('tbody tr');
    if (!tr || !ev.target.matches(CONTROLES)) return;
    if (tr.dataset[clave] === fila && ev.target.dataset.accion === accion && ev.target.tabIndex === 0) return;
    fila = tr.dataset[clave];
    accion = ev.target.dataset.accion;
    poner();
  });

  tabla.addEventListener('keydown', (ev) => {
    if (ev.altKey || ev.ctrlKey || ev.metaKey || ev.shiftKey) return;
    const tr = ev.target.closest('tbody tr');
    const todas = filas();
    const i = todas.indexOf(tr);
    const cs = i < 0 ? [] : controles(tr);
    const j = cs.indexOf(ev.target);
    if (j < 0) return;
    const en = (t) => (t ? controles(t)[Math.min(j, controles(t).length - 1)] : null);
    const destino = {
      ArrowDown: () => en(todas[i + 1]), ArrowUp: () => en(todas[i - 1]),
      ArrowRight: () => cs[j + 1], ArrowLeft: () => cs[j - 1],
      Home: () => en(todas[0]), End: () => en(todas[todas.length - 1]),
    }[ev.key];
    if (!destino) return;
    ev.preventDefault();
    destino()?.focus();
  });

  return {poner, tieneFoco};
}
