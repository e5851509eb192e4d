// Interactive Brokers history (read only): try the connection, search
// contracts, choose some with their candle sizes and years, and download.
// A probe or a search can take up to 40 s: the buttons stay off meanwhile.
import {accion, leer, mensaje, olvidarMensaje} from './api.js';
import {campo, el, leerNumero, vaciar} from './dom.js';
import {rejilla} from './rejilla.js';

const MAX_CONTRATOS = 30;
// What the download takes: hourly and daily candles, from half a year to 20 years back.
const VELAS = ['1h', '1d'];
const ANOS_MIN = 0.5;
const ANOS_MAX = 20;

export function crearIb(raiz) {
  const puerto = el('input', {type: 'text', id: 'ib-puerto', inputmode: 'numeric', maxlength: 5, placeholder: 'automático', autocomplete: 'off'});
  const probar = el('button', {type: 'button', id: 'ib-probar', onclick: () => consultar('probar')}, 'Probar');
  const q = el('input', {type: 'search', id: 'ib-q', maxlength: 30, autocomplete: 'off'});
  const buscar = el('button', {type: 'button', id: 'ib-buscar', onclick: () => consultar('buscar')}, 'Buscar');
  q.addEventListener('keydown', (ev) => ev.key === 'Enter' && !buscar.disabled && consultar('buscar'));
  const espera = el('p', {clase: 'cargando', id: 'ib-espera', hidden: true}, el('span', {clase: 'girando'}), 'Esperando a Interactive Brokers (hasta 40 s)…');
  const conexion = el('p', {id: 'ib-conexion', role: 'status'});
  const resultados = el('div', {id: 'ib-resultados'});
  // The contracts found are one Tab stop; the arrows go through them.
  const teclas = rejilla(resultados, 'conid');
  const cuenta = el('p', {clase: 'nota', id: 'ib-cuenta'});
  const velas = VELAS.map((v) => el('input', {type: 'checkbox', value: v, checked: true}));
  const anos = el('input', {type: 'number', id: 'ib-anos', min: ANOS_MIN, max: ANOS_MAX, step: 0.5, value: '10', clase: 'corto'});
  const descargar = el('button', {type: 'button', id: 'ib-descargar', clase: 'principal', onclick: lanzarDescarga}, 'Descargar');
  raiz.append(el('h2', {}, 'Interactive Brokers'),
    el('p', {clase: 'nota'}, 'Solo lectura: se piden velas históricas a TWS o IB Gateway abiertos en este ordenador.'),
    el('div', {clase: 'fila'}, campo('Puerto (vacío: automático)', puerto), probar), conexion,
    el('div', {clase: 'fila'}, campo('Buscar contrato (hasta 30 caracteres)', q), buscar), espera, resultados,
    el('h3', {}, 'Descargar'), cuenta,
    el('fieldset', {}, el('legend', {}, 'Velas'), ...velas.map((c) => el('label', {clase: 'casilla'}, c, c.value))),
    el('div', {clase: 'fila'}, campo('Años (de 0,5 a 20)', anos), descargar));

  const elegidos = new Map(); // conId -> contract record

  function ocupado(si) {
    espera.hidden = !si;
    probar.disabled = si;
    buscar.disabled = si;
  }

  async function consultar(que) {
    const p = puerto.value.trim();
    if (p && !/^\d{1,5}$/.test(p)) return mensaje('El puerto es un número (o vacío para probar los habituales).', false, 'ib_consulta');
    const texto = q.value.trim().slice(0, 30);
    if (que === 'buscar' && !texto) return mensaje('Escribe qué buscar.', false, 'ib_consulta');
    olvidarMensaje('ib_consulta');
    ocupado(true);
    const ruta = que === 'probar' ? `api/ib_probar?puerto=${encodeURIComponent(p)}`
      : `api/ib_buscar?puerto=${encodeURIComponent(p)}&q=${encodeURIComponent(texto)}`;
    const {estado, datos} = await leer(ruta);
    ocupado(false);
    if (estado !== 200 || !datos || typeof datos !== 'object') {
      conexion.textContent = estado === 0 ? 'sin respuesta' : `Error ${estado}`;
      return;
    }
    if (!datos.ok) {
      conexion.textContent = String(datos.texto ?? 'Sin respuesta de Interactive Brokers.');
      conexion.className = 'mensaje error';
      return;
    }
    conexion.className = 'mensaje ok';
    conexion.textContent = `Conectado por el puerto ${String(datos.puerto ?? '–')}` +
      (datos.donde ? ` (${String(datos.donde)})` : '') + (datos.version ? `, versión ${String(datos.version)}` : '') + '.';
    if (que === 'buscar') pintar(Array.isArray(datos.resultados) ? datos.resultados : []);
  }

  function pintar(lista) {
    vaciar(resultados);
    if (!lista.length) return resultados.append(el('p', {clase: 'nota'}, 'Sin contratos para esa búsqueda.'));
    const t = el('table', {clase: 'datos'}, el('thead', {}, el('tr', {},
      ...['', 'Símbolo', 'Tipo', 'Bolsa', 'Moneda', 'Descripción'].map((x) => el('th', {scope: 'col'}, x)))));
    const cuerpo = el('tbody');
    for (const c of lista) {
      const id = String(c.conId);
      const casilla = el('input', {type: 'checkbox', 'data-conid': id, 'aria-label': `Elegir ${String(c.simbolo ?? id)}`, checked: elegidos.has(id)});
      casilla.addEventListener('change', () => {
        if (casilla.checked && elegidos.size >= MAX_CONTRATOS) {
          casilla.checked = false;
          return mensaje(`Como mucho ${MAX_CONTRATOS} contratos por descarga.`, false, 'ib_descargar');
        }
        if (casilla.checked) elegidos.set(id, c);
        else elegidos.delete(id);
        contar();
      });
      cuerpo.append(el('tr', {'data-conid': id}, el('td', {}, casilla), el('td', {}, String(c.simbolo ?? '')),
        el('td', {}, String(c.tipo ?? '')), el('td', {}, String(c.bolsa ?? '')), el('td', {}, String(c.moneda ?? '')),
        el('td', {}, String(c.descripcion ?? ''))));
    }
    t.append(cuerpo);
    resultados.append(el('div', {clase: 'desliza'}, t));
    teclas.poner();
  }

  function contar() {
    cuenta.textContent = `${elegidos.size} de ${MAX_CONTRATOS} contratos elegidos`;
    descargar.disabled = elegidos.size === 0;
  }

  async function lanzarDescarga() {
    const v = velas.filter((c) => c.checked).map((c) => c.value);
    if (!v.length) return mensaje('Marca algún tamaño de vela.', false, 'ib_descargar');
    const a = leerNumero(anos.value);
    if (typeof a !== 'number' || a < ANOS_MIN || a > ANOS_MAX) return mensaje('Los años van de 0,5 a 20.', false, 'ib_descargar');
    const r = await accion('ib_descargar', {puerto: puerto.value.trim(), items: [...elegidos.values()], velas: v, anos: a});
    if (r.ok) {
      elegidos.clear();
      for (const c of resultados.querySelectorAll('input[type=checkbox]')) c.checked = false;
      contar();
    }
  }

  contar();
  return {actualizar() {}};
}
