// MetaTrader 5 history: the installations found and whether the export script
// is in each, the export files to turn into candle files, and the clock of
// each broker server, with a hand-set clock where the detected one is wrong.
import {accion, leer, mensaje} from './api.js';
import {el, fechaHora, num, vaciar} from './dom.js';
import {rejilla} from './rejilla.js';

const REGLAS = [['europa', 'Horario de verano europeo'], ['eeuu', 'Horario de verano de EE. UU.'], ['ninguno', 'Sin cambio de hora']];

export function crearMetatrader(raiz) {
  const instalaciones = el('ul', {id: 'm-instalaciones', clase: 'archivadas'});
  const exportados = el('div', {id: 'm-exportados'});
  // The exported files are one Tab stop, kept when the list is drawn anew;
  // the arrows go through them.
  const teclas = rejilla(exportados, 'ruta');
  const servidores = el('div', {id: 'm-servidores'});
  const importar = el('button', {type: 'button', id: 'm-importar', clase: 'principal', onclick: importarMarcados}, 'Importar los marcados');
  raiz.append(el('h2', {}, 'MetaTrader 5'),
    el('div', {clase: 'botones'},
      el('button', {type: 'button', id: 'm-leer', onclick: cargar}, 'Volver a mirar'),
      el('button', {type: 'button', id: 'm-script', onclick: instalarScript}, 'Instalar script')),
    el('h3', {}, 'Instalaciones'), instalaciones,
    el('h3', {}, 'Archivos exportados'), exportados, el('div', {clase: 'botones'}, importar),
    el('h3', {}, 'Reloj de los servidores'),
    el('p', {clase: 'nota'}, 'Marca «a mano» para fijar el desfase (horas enteras respecto a UTC) y el cambio de hora de un servidor.'),
    servidores);

  const marcados = new Set();
  const manual = new Map(); // server -> {casilla, desfase, regla}

  async function cargar() {
    const {estado, datos} = await leer('api/mt5_estado');
    if (estado !== 200 || !datos) return mensaje(estado === 0 ? 'sin respuesta' : `No se pudo leer MetaTrader 5 (${estado}).`, false);
    pintarInstalaciones(datos);
    pintarExportados(Array.isArray(datos.exportados) ? datos.exportados : []);
    pintarServidores(datos.servidores && typeof datos.servidores === 'object' ? datos.servidores : {}, datos.exportados || []);
  }

  function pintarInstalaciones(d) {
    vaciar(instalaciones);
    const rutas = Array.isArray(d.instalaciones) ? d.instalaciones : [];
    if (!rutas.length) instalaciones.append(el('li', {}, 'No encuentro MetaTrader 5 en este ordenador.'));
    rutas.forEach((r, i) => instalaciones.append(el('li', {'data-script': d.script?.[i] ? 'si' : 'no'},
      el('span', {}, String(r)), ' · ', d.script?.[i] ? 'script instalado' : 'sin script')));
  }

  function pintarExportados(lista) {
    const conFoco = teclas.tieneFoco();
    vaciar(exportados);
    if (!lista.length) return exportados.append(el('p', {clase: 'nota'}, 'Ningún archivo exportado todavía.'));
    const t = el('table', {clase: 'datos'}, el('thead', {}, el('tr', {},
      ...['', 'Símbolo', 'Velas', 'Servidor', 'Clase', 'Descripción', 'Filas', 'Fecha'].map((x) => el('th', {scope: 'col'}, x)))));
    const cuerpo = el('tbody');
    for (const e of lista) {
      const ruta = String(e.ruta);
      const c = el('input', {type: 'checkbox', 'data-ruta': ruta, 'aria-label': `Importar ${ruta}`, checked: marcados.has(ruta)});
      c.addEventListener('change', () => (c.checked ? marcados.add(ruta) : marcados.delete(ruta)));
      const fecha = Number.isFinite(e.fecha) ? fechaHora(new Date(e.fecha * 1000)) : '–';
      cuerpo.append(el('tr', {title: ruta, 'data-ruta': ruta}, el('td', {}, c), el('td', {}, String(e.simbolo ?? '–')), el('td', {}, String(e.tf ?? '')),
        el('td', {}, String(e.servidor ?? '')), el('td', {}, String(e.clase ?? '')), el('td', {}, String(e.descripcion ?? '')),
        el('td', {}, num(e.velas, 0)), el('td', {}, fecha)));
    }
    t.append(cuerpo);
    exportados.append(el('div', {clase: 'desliza'}, t));
    teclas.poner({enfocar: conFoco});
  }

  // Every server known or named by an export file, with its clock text.
  function pintarServidores(conocidos, lista) {
    vaciar(servidores);
    const nombres = new Set(Object.keys(conocidos));
    for (const e of lista) if (e.servidor) nombres.add(String(e.servidor));
    if (!nombres.size) return servidores.append(el('p', {clase: 'nota'}, 'Aún no hay servidores.'));
    for (const nombre of [...nombres].sort()) {
      const antes = manual.get(nombre);
      const casilla = el('input', {type: 'checkbox', checked: antes?.casilla.checked});
      const desfase = el('input', {type: 'number', step: 1, min: -12, max: 14, value: antes?.desfase.value || '2', clase: 'corto', 'aria-label': `Desfase de ${nombre}`});
      const regla = el('select', {'aria-label': `Cambio de hora de ${nombre}`}, ...REGLAS.map(([v, t]) => el('option', {value: v}, t)));
      if (antes) regla.value = antes.regla.value;
      manual.set(nombre, {casilla, desfase, regla});
      const texto = conocidos[nombre]?.texto;
      servidores.append(el('div', {clase: 'fila servidor', 'data-servidor': nombre},
        el('strong', {}, nombre), el('span', {clase: 'nota'}, texto ? String(texto) : 'reloj sin detectar'),
        el('label', {clase: 'casilla'}, casilla, 'a mano'), desfase, regla));
    }
  }

  async function instalarScript() {
    const r = await accion('mt5_instalar_script');
    if (r.ok) cargar();
  }

  async function importarMarcados() {
    const rutas = [...marcados];
    if (!rutas.length) return mensaje('Marca algún archivo exportado.', false);
    const elegidos = {};
    for (const [nombre, m] of manual) {
      if (!m.casilla.checked) continue;
      const h = Number(m.desfase.value);
      if (!Number.isInteger(h) || h < -12 || h > 14) return mensaje(`El desfase de ${nombre} va en horas enteras, de -12 a 14.`, false);
      elegidos[nombre] = {desfase: h, regla: m.regla.value};
    }
    importar.disabled = true;
    try {
      const r = await accion('mt5_importar', {rutas, manual: elegidos});
      if (r.ok) cargar();
    } finally {
      importar.disabled = false;
    }
  }

  // Read when the view is first shown, and again on "Volver a mirar".
  let leido = false;
  new MutationObserver(() => {
    if (!raiz.hidden && !leido) {
      leido = true;
      cargar();
    }
  }).observe(raiz, {attributes: true, attributeFilter: ['hidden']});
  return {actualizar() {}};
}
