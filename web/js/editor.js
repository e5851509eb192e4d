// Hand-made strategy editor: a signal with its parameters, up to four
// filters, exits and the entry order. "Describir", "Probar" and "Guardar"
// send it with the configuration of the left panel (market and timeframe).
import {accion} from './api.js';
import {comas, dia, el, campo, leerNumero, num, vaciar} from './dom.js';
import {MESES, curva} from './graficos.js';

const DIAS = ['Lunes', 'Martes', 'Miércoles', 'Jueves', 'Viernes'];
const MEDIDAS = [['ops', 'Operaciones', 0], ['anual', 'Anual %', 2], ['pf', 'Factor de beneficio', 2], ['caida', 'Caída máx. %', 2]];
let cuenta = 0;
const nuevoId = (p) => `${p}-${++cuenta}`;

function selector(id, pares, valor) {
  const s = el('select', {id});
  for (const [v, t] of pares) s.append(el('option', {value: String(v)}, t));
  if (valor !== undefined) s.value = String(valor);
  return s;
}

export function crearEditor(raiz, configPanel) {
  let estado = null;
  let hecho = false;
  const fam = el('select', {id: 'e-fam'});
  const parametros = el('div', {clase: 'fila', id: 'e-parametros'});
  const filtros = el('div', {id: 'e-filtros'});
  const anadir = el('button', {type: 'button', id: 'e-anadir', onclick: () => nuevoFiltro()}, 'Añadir filtro');
  const salida = selector('e-salida', [['fija', 'Objetivo fijo'], ['arrastre', 'Stop que acompaña'], ['contraria', 'Señal contraria']]);
  const stop = el('input', {type: 'text', id: 'e-stop', inputmode: 'decimal', size: 5, value: '2'});
  const tp = el('input', {type: 'text', id: 'e-tp', inputmode: 'decimal', size: 5, value: '2'});
  const barras = el('input', {type: 'text', id: 'e-barras', inputmode: 'numeric', size: 5, value: '20'});
  const be = el('input', {type: 'text', id: 'e-be', inputmode: 'decimal', size: 5, value: '0'});
  const sesion = el('input', {type: 'checkbox', id: 'e-sesion'});
  const tipo = selector('e-entrada', [['mercado', 'A mercado'], ['stop', 'Orden stop'], ['limite', 'Orden limitada']]);
  const k = el('input', {type: 'text', id: 'e-k', inputmode: 'decimal', size: 5, value: '0,25'});
  const vence = el('input', {type: 'text', id: 'e-vence', inputmode: 'numeric', size: 5, value: '2'});
  const resultado = el('div', {id: 'e-resultado', 'aria-live': 'polite'});

  const form = el('form', {id: 'form-editor', novalidate: true},
    el('h2', {}, 'Editor de estrategias'),
    el('p', {clase: 'nota'}, 'El mercado, la temporalidad y el lado se toman del panel de la izquierda.'),
    el('fieldset', {}, el('legend', {}, 'Señal de entrada'), campo('Señal', fam), parametros),
    el('fieldset', {}, el('legend', {}, 'Filtros (hasta 4)'), filtros, anadir),
    el('fieldset', {}, el('legend', {}, 'Salida'), el('div', {clase: 'fila'},
      campo('Tipo', salida), campo('Stop (ATR)', stop), campo('Objetivo (× stop)', tp), campo('Velas máximas', barras),
      campo('Breakeven (× riesgo, 0 = no)', be), el('label', {clase: 'casilla', for: 'e-sesion'}, sesion, ' Cerrar al final del día'))),
    el('fieldset', {}, el('legend', {}, 'Entrada'), el('div', {clase: 'fila'},
      campo('Orden', tipo), campo('Distancia (ATR)', k), campo('Validez (velas)', vence))),
    el('div', {clase: 'botones'},
      el('button', {type: 'button', id: 'e-describir', onclick: () => probar(true)}, 'Describir'),
      el('button', {type: 'submit', clase: 'principal', id: 'e-probar'}, 'Probar'),
      el('button', {type: 'button', id: 'e-guardar', onclick: guardar}, 'Guardar en el banco')),
    resultado);
  form.addEventListener('submit', (e) => {
    e.preventDefault();
    probar(false);
  });
  raiz.append(form);

  function ponerParametros() {
    vaciar(parametros);
    const rangos = estado?.editor?.rangos?.[fam.value] || [];
    rangos.forEach(([lo, hi], i) => {
      const c = el('input', {type: 'text', inputmode: 'decimal', size: 5, 'data-param': String(i), value: comas(lo)});
      parametros.append(campo(`Parámetro ${i + 1} (${lo}–${hi})`, c));
    });
    if (!rangos.length) parametros.append(el('span', {clase: 'nota'}, 'Esta señal no tiene parámetros.'));
  }
  fam.addEventListener('change', ponerParametros);

  // One filter row: its kind, its fields as the catalogue describes them and
  // the higher timeframe when the kind allows one.
  function nuevoFiltro() {
    if (filtros.children.length >= 4) return;
    const fila = el('fieldset', {clase: 'filtro-editor'});
    const t = selector(nuevoId('e-filtro'), Object.entries(estado?.filtros || {}).map(([kk, f]) => [kk, f[0]]));
    const campos = el('div', {clase: 'fila'});
    const quitar = el('button', {type: 'button', onclick: () => fila.remove()}, 'Quitar');
    fila.append(el('legend', {}, 'Filtro'), el('div', {clase: 'fila'}, campo('Filtro', t), quitar), campos);
    t.addEventListener('change', () => ponerCampos(t.value, campos));
    ponerCampos(t.value, campos);
    filtros.append(fila);
    t.focus();
  }

  function ponerCampos(clave, caja) {
    vaciar(caja);
    for (const [nombre, forma] of estado?.editor?.campos?.[clave] || []) {
      let control;
      if (forma === null) {
        const id = nuevoId('e-campo');
        control = el('input', {type: 'checkbox', id, checked: true});
        caja.append(el('label', {clase: 'casilla', for: id, 'data-campo': nombre}, control, ' ', nombre === 'sobre' ? 'a favor (sobre)' : nombre));
        control.dataset.campo = nombre;
        continue;
      }
      if (forma === 'dias' || forma === 'meses') {
        const nombres = forma === 'dias' ? DIAS : MESES;
        const grupo = el('fieldset', {clase: 'fila', 'data-campo': nombre, 'data-lista': forma}, el('legend', {}, forma === 'dias' ? 'Días' : 'Meses'));
        nombres.forEach((n, i) => {
          const id = nuevoId('e-dia');
          grupo.append(el('label', {clase: 'casilla', for: id}, el('input', {type: 'checkbox', id, value: String(forma === 'dias' ? i : i + 1)}), ' ', n));
        });
        caja.append(grupo);
        continue;
      }
      if (forma && typeof forma === 'object' && Array.isArray(forma.rango)) {
        const [lo, hi] = forma.rango;
        control = el('input', {type: 'number', min: lo, max: hi, step: 'any', value: String(lo)});
        caja.append(campo(`${nombre} (${lo}–${hi})`, control));
      } else if (Array.isArray(forma)) {
        control = selector(nuevoId('e-sel'), forma.map((v) => [v, String(v)]));
        caja.append(campo(nombre, control));
      } else {
        control = el('input', {type: 'text', size: 6});
        caja.append(campo(nombre, control));
      }
      control.dataset.campo = nombre;
    }
    const tf = configPanel().tf;
    const superiores = (estado?.editor?.sin_tf || []).includes(clave) ? [] : estado?.editor?.tf_sup?.[tf] || [];
    if (superiores.length) {
      const s = selector(nuevoId('e-tf'), [['', 'La de la estrategia'], ...superiores.map((x) => [x, x])]);
      s.dataset.campo = 'tf';
      caja.append(campo('Temporalidad', s));
    }
  }

  function genoma() {
    const g = {
      fam: fam.value,
      p: [...parametros.querySelectorAll('[data-param]')].map((c) => leerNumero(c.value)),
      filtros: [],
      salida: salida.value,
      stop: leerNumero(stop.value),
      barras: leerNumero(barras.value),
      tp: leerNumero(tp.value),
      be: leerNumero(be.value) ?? 0,
      sesion: sesion.checked,
    };
    for (const fila of filtros.querySelectorAll('.filtro-editor')) {
      const f = {t: fila.querySelector('select').value};
      for (const c of fila.querySelectorAll('[data-campo]')) {
        const nombre = c.dataset.campo;
        if (c.dataset.lista) f[nombre] = [...c.querySelectorAll('input:checked')].map((x) => Number(x.value));
        else if (c.type === 'checkbox') f[nombre] = c.checked;
        else if (c.tagName === 'LABEL') continue;
        else if (nombre === 'tf') { if (c.value) f.tf = c.value; }
        else f[nombre] = leerNumero(c.value);
      }
      g.filtros.push(f);
    }
    if (tipo.value !== 'mercado') g.entrada = {tipo: tipo.value, k: leerNumero(k.value), vence: leerNumero(vence.value)};
    return g;
  }

  async function probar(soloReglas) {
    vaciar(resultado).append(el('p', {clase: 'cargando', role: 'status'}, el('span', {clase: 'girando', 'aria-hidden': 'true'}), soloReglas ? ' Describiendo…' : ' Probando…'));
    const r = await accion('editor_probar', {config: configPanel(), gen: genoma(), solo_reglas: soloReglas}, {silencio: true});
    vaciar(resultado);
    let datos = null;
    try {
      datos = JSON.parse(String(r.texto));
    } catch {
      datos = null;
    }
    if (!datos || typeof datos !== 'object') return resultado.append(el('p', {clase: 'mensaje error', role: 'alert'}, String(r.texto ?? '')));
    if (!datos.ok) return resultado.append(el('p', {clase: 'mensaje error', role: 'alert'}, String(datos.texto ?? 'No se pudo probar.')));
    pintar(datos);
  }

  function pintar(d) {
    const reg = d.reglas || {};
    resultado.append(el('section', {clase: 'bloque'}, el('h3', {}, 'Reglas'), el('p', {}, comas(reg.entrada)),
      el('ul', {}, (reg.filtros || []).map((f) => el('li', {}, comas(f)))), el('p', {}, comas(reg.salida))));
    if (!d.eleccion) return;
    const t = el('table', {clase: 'datos'});
    t.append(el('thead', {}, el('tr', {}, el('th', {}, ''), el('th', {scope: 'col'}, 'Elección'), el('th', {scope: 'col'}, 'A ciegas'))));
    t.append(el('tbody', {}, MEDIDAS.map(([kk, n, dd]) => el('tr', {}, el('th', {scope: 'row'}, n),
      el('td', {}, num(d.eleccion?.[kk], dd)), el('td', {}, num(d.ciegas?.[kk], dd))))));
    const g = el('div', {clase: 'grafico', id: 'e-curva'});
    resultado.append(el('section', {clase: 'bloque'}, el('h3', {}, `Resultado · nota ${num(d.nota, 3)}`),
      el('p', {clase: 'nota'}, `Historia desde ${dia(d.desde)}; a ciegas desde ${dia(d.corte)} hasta ${dia(d.hasta)} (la reserva no se toca).`),
      t, g));
    requestAnimationFrame(() => curva(g, d.curva, d.corte));
  }

  async function guardar() {
    await accion('editor_guardar', {config: configPanel(), gen: genoma()});
  }

  function actualizar(e) {
    estado = e;
    if (hecho || !e.piezas || !e.editor) return;
    for (const [kk, f] of Object.entries(e.piezas)) fam.append(el('option', {value: kk}, f[0]));
    ponerParametros();
    hecho = true;
  }
  return {actualizar};
}
