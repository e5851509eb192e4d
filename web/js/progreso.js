// Progress of the generator: generation, genomes evaluated, best and mean
// score chart, restarts, error, nearest miss, and the four task flags.
import {el, num, vaciar} from './dom.js';
import {historial} from './graficos.js';

const BANDERAS = [
  ['en_marcha', 'Generador'],
  ['examinando', 'Examen'],
  ['examinador', 'Examinador'],
  ['reservando', 'Reserva'],
];

export function crearProgreso(raiz) {
  const banderas = el('ul', {clase: 'banderas', id: 'p-banderas'});
  const cifras = el('dl', {clase: 'cifras', id: 'p-cifras'});
  const error = el('p', {clase: 'mensaje error', id: 'p-error', role: 'alert', hidden: true});
  const cerca = el('div', {id: 'p-cerca'});
  const grafico = el('div', {clase: 'grafico', id: 'p-grafico'});
  raiz.append(el('h2', {}, 'Progreso'), banderas, error, cifras,
    el('h3', {}, 'Nota de cada generación'), grafico, cerca);
  let ultimaHistoria = '';

  function cifra(dt, dd, clave) {
    cifras.append(el('dt', {}, dt), el('dd', {'data-clave': clave}, dd));
  }

  function actualizar(e) {
    vaciar(banderas);
    for (const [k, t] of BANDERAS)
      banderas.append(el('li', {clase: e[k] ? 'bandera si' : 'bandera', 'data-clave': k}, `${t}: ${e[k] ? 'sí' : 'no'}`));

    const g = e.estado || {};
    const total = g.config && g.config.generaciones ? num(g.config.generaciones, 0) : '∞';
    vaciar(cifras);
    cifra('Generación', g.generacion === undefined ? '–' : `${num(g.generacion, 0)} de ${total}`, 'generacion');
    cifra('Genomas evaluados', num(g.evaluadas, 0), 'evaluadas');
    cifra('Récord', num(g.record, 3), 'record');
    cifra('Reinicios', num(g.reinicios, 0), 'reinicios');
    cifra('En el banco', num(g.en_banco, 0), 'en_banco');
    cifra('Hora', g.hora ?? '–', 'hora');

    error.hidden = !g.error;
    error.textContent = g.error ? String(g.error) : '';

    const historia = JSON.stringify([g.mejor || [], g.media || [], g.generacion]);
    if (historia !== ultimaHistoria || !grafico.firstChild) {
      ultimaHistoria = historia;
      historial(grafico, g.mejor || [], g.media || [], g.generacion);
    }

    vaciar(cerca);
    if (g.cerca && typeof g.cerca === 'object') {
      const c = g.cerca;
      cerca.append(el('h3', {}, 'El más cercano a tus mínimos'),
        el('p', {}, `Distancia ${num(c.distancia, 4)} · anual ${num(c.anual, 2)} % · PF ${num(c.pf, 2)} · ` +
          `caída ${num(c.caida, 2)} % · ${num(c.ops, 0)} operaciones`));
      const lista = el('ul');
      for (const f of c.fallos || []) {
        const [nombre, medido, pedido] = f;
        lista.append(el('li', {}, `${nombre}: ${num(medido, 2)} (pides ${num(pedido, 2)})`));
      }
      cerca.append(lista);
    }
  }
  return {actualizar};
}
