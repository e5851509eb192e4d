// Robustness: the table of finished tests with their verdict colours, the
// running test, and the report viewer (refreshed while its test runs).
import {leer} from './api.js';
import {comas, el, num, vaciar} from './dom.js';
import {abrirMontecarlo} from './montecarlo.js';
import {rejilla} from './rejilla.js';
import {sondearMientrasVisible} from './visible.js';

const CADA_MS = 2000;
const MARCA = (v) => (v === true ? '✔' : v === false ? '✘' : '–');

// Verdict colour: green robust, amber doubtful or only indicative, red fragile.
export function colorVeredicto(v) {
  const t = String(v ?? '').replace(/^RÁPIDA · /, '');
  if (t === 'ROBUSTA') return 'verde';
  if (t === 'FRÁGIL') return 'rojo';
  if (t === 'DUDOSA' || t === 'ORIENTATIVA' || t === 'sin fallos') return 'ambar';
  return 'gris';
}

export function crearRobustez(raiz) {
  const marcha = el('p', {clase: 'marcha', id: 'r-marcha', role: 'status'});
  const tabla = el('table', {clase: 'banco', id: 'r-tabla'});
  const titulo = el('h3', {id: 'r-titulo-informe'}, 'Informe');
  const informe = el('pre', {clase: 'registro informe', id: 'r-informe', tabindex: '0'}, 'Elige una estrategia para ver su informe.');
  raiz.append(el('h2', {}, 'Robustez'), marcha,
    el('p', {clase: 'nota'}, 'Se lanza desde el banco (Robustez rápida o completa). Solo una prueba a la vez.'),
    el('div', {clase: 'desliza'}, tabla), titulo, informe);
  // The table is one Tab stop; the arrows go through its rows and their actions.
  const teclas = rejilla(tabla);

  let elegido = null;   // id whose report is shown
  let enMarcha = null;  // id of the running test, "?" when unknown
  let firma = '';
  let temporizador = null;
  let pidiendo = false;

  async function cargarInforme() {
    if (!elegido || pidiendo) return;
    pidiendo = true;
    const id = elegido;
    try {
      const {estado, datos} = await leer('api/pro_informe?id=' + encodeURIComponent(id));
      if (id !== elegido) return;
      titulo.textContent = `Informe de ${id}${id === enMarcha ? ' (en curso)' : ''}`;
      if (estado === 0) return;
      const texto = comas(datos?.texto ?? 'Sin informe.');
      // A finished report opens at its top; one still being written follows
      // its end while the reader is there.
      const primera = informe.dataset.id !== id;
      const antes = informe.scrollTop;
      const abajo = antes + informe.clientHeight >= informe.scrollHeight - 4;
      informe.textContent = texto;
      informe.dataset.id = id;
      if (primera) informe.scrollTop = id === enMarcha ? informe.scrollHeight : 0;
      else informe.scrollTop = abajo ? informe.scrollHeight : antes;
    } finally {
      pidiendo = false;
    }
  }

  // The report is asked for again every 2 s while its test runs and the view is shown.
  function programar() {
    if (temporizador) clearTimeout(temporizador);
    temporizador = null;
    if (elegido && elegido === enMarcha && !raiz.hidden)
      temporizador = setTimeout(async () => {
        await cargarInforme();
        programar();
      }, CADA_MS);
  }

  function verInforme(id) {
    elegido = id;
    informe.textContent = 'Cargando…';
    delete informe.dataset.id;
    cargarInforme().then(programar);
  }

  function fila(f) {
    const color = colorVeredicto(f.veredicto);
    const id = String(f.id ?? '');
    return el('tr', {'data-id': id},
      el('td', {}, id),
      el('td', {}, f.mercado ?? '–'),
      el('td', {}, f.tf ?? '–'),
      el('td', {}, el('span', {clase: 'confianza ' + color}, el('span', {clase: 'punto', 'aria-hidden': 'true'}), String(f.veredicto ?? '–'))),
      el('td', {}, f.hora ?? '–'),
      el('td', {}, MARCA(f.wf)),
      el('td', {}, num(f.wfe, 2, true)),
      el('td', {}, MARCA(f.matriz)),
      el('td', {}, MARCA(f.spp)),
      el('td', {}, MARCA(f.mc_ops)),
      el('td', {}, MARCA(f.mc_precios)),
      el('td', {}, f.montar ?? '–'),
      el('td', {}, f.rapida ? 'rápida' : 'completa'),
      el('td', {}, el('div', {clase: 'acciones'},
        el('button', {type: 'button', 'data-accion': 'informe', onclick: () => verInforme(id)}, 'Informe'),
        el('button', {type: 'button', 'data-accion': 'montecarlo', onclick: () => abrirMontecarlo(id)}, 'Montecarlo'))));
  }

  function pintar(lista) {
    const conFoco = teclas.tieneFoco();
    vaciar(tabla);
    const titulos = ['ID', 'Mercado', 'TF', 'Veredicto', 'Hora', 'WF', 'WFE', 'Matriz', 'SPP', 'MC ops', 'MC precios', 'Montar', 'Modo', 'Ver'];
    tabla.append(el('thead', {}, el('tr', {}, titulos.map((t) => el('th', {scope: 'col'}, t)))));
    const cuerpo = el('tbody', {}, lista.map(fila));
    if (!lista.length) cuerpo.append(el('tr', {}, el('td', {colspan: titulos.length, clase: 'nota'}, 'Aún no hay pruebas de robustez terminadas.')));
    tabla.append(cuerpo);
    teclas.poner({enfocar: conFoco});
  }

  function pintarMarcha() {
    vaciar(marcha);
    marcha.classList.toggle('activo', !!enMarcha);
    if (!enMarcha) return marcha.append('Ninguna prueba de robustez en marcha.');
    marcha.append(`En marcha: ${enMarcha === '?' ? 'una prueba' : enMarcha} `);
    if (enMarcha !== '?')
      marcha.append(el('button', {type: 'button', id: 'r-ver-marcha', onclick: () => verInforme(enMarcha)}, 'Ver su informe'));
  }

  function recibir({estado, datos}) {
    if (estado !== 200 || !datos || typeof datos !== 'object') return;
    const lista = Array.isArray(datos.lista) ? datos.lista : [];
    const antes = enMarcha;
    enMarcha = datos.en_marcha ?? null;
    // A test that starts shows its report; one that ends refreshes it once more.
    if (enMarcha && enMarcha !== '?' && enMarcha !== antes && (!elegido || elegido === antes)) verInforme(enMarcha);
    else if (antes && antes === elegido && enMarcha !== antes) cargarInforme();
    const nueva = JSON.stringify([lista, enMarcha]);
    if (nueva !== firma) {
      firma = nueva;
      pintar(lista);
      pintarMarcha();
    }
    programar();
  }

  sondearMientrasVisible(raiz, 'api/pro', CADA_MS, recibir);
  return {actualizar() {}};
}
