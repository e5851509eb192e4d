// The generator panel on the left: market, timeframe, side, signals, filters,
// exits, minimums, search size and ranking, prefilled from the saved
// configuration; "Iniciar" sends the whole configuration, "Parar" stops.
import {accion, mensaje} from './api.js';
import {comas, el, campo, leerNumero, vaciar} from './dom.js';

export const MINUTOS = ['1m', '5m', '10m', '15m', '30m'];
const SALIDAS = [['fija', 'Objetivo fijo'], ['arrastre', 'Stop que acompaña'], ['contraria', 'Señal contraria']];
const ENTRADAS = [['mercado', 'A mercado'], ['stop', 'Orden stop'], ['limite', 'Orden limitada']];
const MINIMOS = [
  ['min_ops', 'Operaciones mínimas', 'Al menos 30'],
  ['min_anual', 'Rentabilidad anual mínima %'],
  ['min_pf', 'Factor de beneficio mínimo'],
  ['max_caida', 'Caída máxima % (negativa)'],
  ['min_sqn', 'SQN mínimo', 'Vacío: sin mínimo'],
  ['min_ret_dd', 'Rentabilidad / caída mínima', 'Vacío: sin mínimo'],
  ['min_estabilidad', 'Estabilidad mínima (R²)', 'Vacío: sin mínimo'],
];

function casilla(id, texto, ayuda) {
  const c = el('input', {type: 'checkbox', id});
  const l = el('label', {clase: 'casilla', for: id}, c, ' ', texto);
  if (ayuda) l.title = ayuda;
  return {caja: c, nodo: l};
}

function caja(id, extra = {}) {
  return el('input', {type: 'text', id, inputmode: 'decimal', size: 7, ...extra});
}

function opciones(select, pares, valor) {
  vaciar(select);
  for (const [v, t] of pares) select.append(el('option', {value: String(v)}, t));
  if (valor !== undefined && valor !== null) select.value = String(valor);
}

const SIN_MERCADO = 'Elige un mercado con datos. Si aún no tienes ninguno, descárgalo o impórtalo en la vista Datos.';
const CARGANDO = 'Aún se está leyendo la lista de mercados: elige uno cuando aparezca y vuelve a pulsar «Iniciar».';

export function crearPanel(raiz) {
  let estado = null;
  let relleno = false;
  let catalogoHecho = false;
  let mercadoDeseado = null; // "clase|sim" of the saved configuration until the list arrives
  let tfDeseado = null;
  let firmaMercados = undefined;
  // Status replies still to come that may have been asked before a start the
  // server accepted: they do not turn the panel back to "parado".
  let sostener = 0;

  const selMercado = el('select', {id: 'g-mercado'});
  const selTf = el('select', {id: 'g-tf'});
  const volumen = el('span', {clase: 'nota', id: 'g-volumen'});
  const selLado = el('select', {id: 'g-lado'});
  opciones(selLado, [[1, 'Largos (compras)'], [-1, 'Cortos (ventas)']], 1);

  const listaPiezas = el('div', {clase: 'grupos', id: 'g-piezas'});
  const listaFiltros = el('div', {clase: 'grupos', id: 'g-filtros'});
  const maxFiltros = el('input', {type: 'number', id: 'g-max_filtros', min: 0, max: 4, step: 1});
  const salidas = SALIDAS.map(([k, t]) => ({clave: k, ...casilla('g-salida-' + k, t)}));
  const entradas = ENTRADAS.map(([k, t]) => ({clave: k, ...casilla('g-entrada-' + k, t)}));
  const breakeven = casilla('g-breakeven', 'Breakeven');
  const cierre = casilla('g-cierre_sesion', 'Cierre al final de la sesión');
  const multiTf = casilla('g-multi_tf', 'Filtros en temporalidad superior');
  const minimos = MINIMOS.map(([k, t, a]) => ({clave: k, texto: t, ayuda: a, caja: caja('g-' + k)}));
  const poblacion = el('input', {type: 'number', id: 'g-poblacion', min: 20, max: 400, step: 1});
  const generaciones = el('input', {type: 'number', id: 'g-generaciones', min: 0, max: 100000, step: 1});
  const semilla = el('input', {type: 'text', id: 'g-semilla', inputmode: 'numeric', size: 8});
  const tamano = el('select', {id: 'g-tamano'});
  opciones(tamano, [['riesgo', 'Riesgo por operación'], ['capital', 'Todo el capital']]);
  const riesgo = caja('g-riesgo_pct');
  const cartera = el('input', {type: 'text', id: 'g-cartera', size: 18, placeholder: 'SPY, QQQ'});
  const ranking = el('select', {id: 'g-ranking'});
  const pesos = el('fieldset', {clase: 'pesos', id: 'g-pesos', hidden: true}, el('legend', {}, 'Pesos (0 a 5)'));
  const cajasPeso = new Map();
  const regla = el('select', {id: 'g-fondeo_regla'});
  const campoRegla = campo('Plantilla de fondeo', regla);
  campoRegla.hidden = true;

  const iniciar = el('button', {type: 'submit', clase: 'principal', id: 'g-iniciar'}, 'Iniciar');
  const parar = el('button', {type: 'button', id: 'g-parar', onclick: () => accion('parar', {}, {vista: 'panel'})}, 'Parar');
  const marcha = el('p', {clase: 'marcha', id: 'g-marcha', role: 'status'}, '');
  const avisos = el('div', {clase: 'avisos', id: 'g-avisos', 'aria-live': 'polite'});

  function grupoTodas(lista, marcar) {
    for (const c of lista.querySelectorAll('input[type=checkbox]')) if (!c.disabled) c.checked = marcar;
  }
  const botonesPiezas = el('div', {clase: 'fila'},
    el('button', {type: 'button', onclick: () => grupoTodas(listaPiezas, true)}, 'Todas las señales'),
    el('button', {type: 'button', id: 'g-piezas-ninguna', onclick: () => grupoTodas(listaPiezas, false)}, 'Ninguna señal'));
  const botonesFiltros = el('div', {clase: 'fila'},
    el('button', {type: 'button', onclick: () => grupoTodas(listaFiltros, true)}, 'Todos los filtros'),
    el('button', {type: 'button', onclick: () => grupoTodas(listaFiltros, false)}, 'Ningún filtro'));

  const form = el('form', {id: 'form-generador', novalidate: true},
    el('h2', {}, 'Generador'),
    el('fieldset', {}, el('legend', {}, 'Mercado'),
      campo('Mercado', selMercado), campo('Temporalidad', selTf), volumen, campo('Lado', selLado)),
    el('details', {open: true}, el('summary', {}, 'Señales de entrada'), botonesPiezas, listaPiezas),
    el('details', {}, el('summary', {}, 'Filtros'), campo('Filtros como mucho', maxFiltros), botonesFiltros, listaFiltros,
      multiTf.nodo),
    el('details', {}, el('summary', {}, 'Entradas y salidas'),
      el('fieldset', {}, el('legend', {}, 'Entradas'), entradas.map((e) => e.nodo)),
      el('fieldset', {}, el('legend', {}, 'Salidas'), salidas.map((s) => s.nodo)),
      breakeven.nodo, cierre.nodo),
    el('details', {}, el('summary', {}, 'Mínimos'), minimos.map((m) => campo(m.texto, m.caja, m.ayuda))),
    el('fieldset', {}, el('legend', {}, 'Búsqueda'),
      campo('Población', poblacion, 'De 20 a 400'),
      campo('Generaciones', generaciones, '0: hasta que la pares'),
      campo('Semilla', semilla, 'Vacío: al azar')),
    el('details', {}, el('summary', {}, 'Tamaño y cartera'),
      campo('Tamaño', tamano), campo('Riesgo por operación %', riesgo),
      campo('Cartera (símbolos separados por comas)', cartera, 'Vacío: un solo mercado')),
    el('fieldset', {}, el('legend', {}, 'Ranking'), campo('Ordenar por', ranking), pesos, campoRegla),
    el('div', {clase: 'pie'}, el('div', {clase: 'botones'}, iniciar, parar), marcha, avisos));
  form.addEventListener('submit', (e) => {
    e.preventDefault();
    enviar();
  });
  raiz.append(form);

  // A search needs a market with candles, chosen from the list: while the
  // list has not come yet, or without one chosen, nothing is sent. A start
  // the server accepted shows in the panel at once, until a status asked
  // after it has come.
  async function enviar() {
    if (!Array.isArray(estado?.mercados))
      return mensaje(CARGANDO, false, 'iniciar', 'panel');
    if (!selMercado.value || !selTf.value)
      return mensaje(SIN_MERCADO, false, 'iniciar', 'panel');
    iniciar.disabled = true;
    try {
      const r = await accion('iniciar', {config: config()}, {vista: 'panel'});
      if (r.ok) {
        sostener = 2;
        if (estado) marca(estado);
      }
    } finally {
      iniciar.disabled = false;
    }
  }

  function filaMercado() {
    const lista = (estado && estado.mercados) || [];
    const [clase, sim] = selMercado.value.split('|');
    return lista.find((m) => m.clase === clase && m.sim === sim) || null;
  }

  function ponerMercados(lista) {
    const elegido = selMercado.value || mercadoDeseado;
    vaciar(selMercado);
    if (lista === null || lista === undefined) {
      selMercado.append(el('option', {value: ''}, 'Cargando mercados…'));
      return;
    }
    if (!lista.length) {
      selMercado.append(el('option', {value: ''}, 'No hay mercados: descarga o importa datos'));
      return;
    }
    const grupos = new Map();
    for (const m of lista) {
      if (!grupos.has(m.nombre_clase)) grupos.set(m.nombre_clase, el('optgroup', {label: String(m.nombre_clase)}));
      const texto = m.nombre ? `${m.sim} · ${m.nombre}` : String(m.sim);
      grupos.get(m.nombre_clase).append(el('option', {value: `${m.clase}|${m.sim}`}, texto));
    }
    selMercado.append(...grupos.values());
    if (elegido && [...selMercado.options].some((o) => o.value === elegido)) selMercado.value = elegido;
    mercadoDeseado = null;
    ponerTfs();
  }

  function ponerTfs() {
    const fila = filaMercado();
    const antes = selTf.value || tfDeseado;
    opciones(selTf, (fila ? fila.tfs : []).map((t) => [t, t]));
    if (antes && fila && fila.tfs.includes(antes)) selTf.value = antes;
    if (fila) tfDeseado = null;
    volumen.textContent = fila ? (fila.volumen ? 'Con volumen' : 'Sin volumen: las señales que lo usan no están disponibles') : '';
    marcarDisponibles();
  }
  selMercado.addEventListener('change', ponerTfs);
  selTf.addEventListener('change', marcarDisponibles);

  // Signals and filters that need volume are off on a market without it, and
  // the intraday-only ones off outside the minute timeframes.
  function marcarDisponibles() {
    const fila = filaMercado();
    const conVolumen = fila ? fila.volumen : true;
    const intradia = MINUTOS.includes(selTf.value);
    for (const c of raiz.querySelectorAll('.grupos input[type=checkbox]')) {
      const apagada = (c.dataset.volumen === '1' && !conVolumen) || (c.dataset.intradia === '1' && !intradia);
      c.disabled = apagada;
      c.closest('label').classList.toggle('apagada', apagada);
    }
  }

  function ponerCatalogo(tabla, lista, prefijo) {
    const grupos = new Map();
    for (const [clave, fila] of Object.entries(tabla || {})) {
      const [nombre, grupo, descripcion, intradia, vol] = fila;
      if (!grupos.has(grupo)) grupos.set(grupo, el('fieldset', {}, el('legend', {}, String(grupo))));
      const id = `${prefijo}-${clave}`;
      const c = el('input', {type: 'checkbox', id, value: clave});
      c.dataset.volumen = vol ? '1' : '0';
      c.dataset.intradia = intradia ? '1' : '0';
      const l = el('label', {clase: 'casilla', for: id}, c, ' ', String(nombre));
      l.title = String(descripcion ?? '') + (vol ? ' (necesita volumen)' : '') + (intradia ? ' (solo intradía)' : '');
      grupos.get(grupo).append(l);
    }
    vaciar(lista).append(...grupos.values());
  }

  function ponerRanking(e) {
    opciones(ranking, Object.entries(e.rankings || {}));
    vaciar(pesos).append(el('legend', {}, 'Pesos (0 a 5)'));
    cajasPeso.clear();
    for (const k of e.escalas || []) {
      const c = caja('g-peso-' + k, {size: 4});
      cajasPeso.set(k, c);
      pesos.append(campo(k, c));
    }
    opciones(regla, (e.fondeo_reglas || []).map((r) => [r.id, [r.empresa, r.nombre].filter(Boolean).join(' · ') || r.id]));
  }
  function verRanking() {
    pesos.hidden = ranking.value !== 'personal';
    campoRegla.hidden = ranking.value !== 'fondeo';
  }
  ranking.addEventListener('change', verRanking);

  // A saved value in its box: numbers with a decimal comma, as typed.
  function texto(v) {
    return v === null || v === undefined ? '' : typeof v === 'number' ? comas(v) : String(v);
  }

  function rellenar(cfg) {
    mercadoDeseado = `${cfg.clase}|${cfg.sim}`;
    tfDeseado = cfg.tf;
    selLado.value = String(cfg.lado === -1 ? -1 : 1);
    const marcar = (lista, claves) => {
      for (const c of lista.querySelectorAll('input[type=checkbox]')) c.checked = (claves || []).includes(c.value);
    };
    marcar(listaPiezas, cfg.piezas);
    marcar(listaFiltros, cfg.filtros);
    maxFiltros.value = texto(cfg.max_filtros);
    for (const s of salidas) s.caja.checked = (cfg.salidas || []).includes(s.clave);
    for (const e of entradas) e.caja.checked = (cfg.entradas || []).includes(e.clave);
    breakeven.caja.checked = !!cfg.breakeven;
    cierre.caja.checked = !!cfg.cierre_sesion;
    multiTf.caja.checked = !!cfg.multi_tf;
    for (const m of minimos) m.caja.value = texto(cfg[m.clave]);
    poblacion.value = texto(cfg.poblacion);
    generaciones.value = texto(cfg.generaciones);
    semilla.value = texto(cfg.semilla);
    tamano.value = cfg.tamano === 'capital' ? 'capital' : 'riesgo';
    riesgo.value = texto(cfg.riesgo_pct);
    cartera.value = Array.isArray(cfg.cartera) ? cfg.cartera.join(', ') : '';
    ranking.value = cfg.ranking || 'nota';
    for (const [k, c] of cajasPeso) c.value = texto(cfg.pesos && cfg.pesos[k]);
    if (cfg.fondeo_regla) regla.value = cfg.fondeo_regla;
    verRanking();
  }

  // The configuration as the form holds it, over the saved one (so keys the
  // form does not show are kept). The market and timeframe are the ones
  // chosen, never the saved ones the list does not offer.
  function config() {
    const base = estado && estado.config ? {...estado.config} : {};
    const [clase, sim] = selMercado.value ? selMercado.value.split('|') : ['', ''];
    const elegidas = (lista) =>
      [...lista.querySelectorAll('input[type=checkbox]')].filter((c) => c.checked && !c.disabled).map((c) => c.value);
    const c = Object.assign(base, {
      clase, sim,
      tf: selTf.value,
      lado: Number(selLado.value),
      piezas: elegidas(listaPiezas),
      filtros: elegidas(listaFiltros),
      max_filtros: leerNumero(maxFiltros.value),
      salidas: salidas.filter((s) => s.caja.checked).map((s) => s.clave),
      breakeven: breakeven.caja.checked,
      cierre_sesion: cierre.caja.checked,
      entradas: entradas.filter((e) => e.caja.checked).map((e) => e.clave),
      multi_tf: multiTf.caja.checked,
      poblacion: leerNumero(poblacion.value),
      generaciones: leerNumero(generaciones.value),
      semilla: leerNumero(semilla.value),
      tamano: tamano.value,
      riesgo_pct: leerNumero(riesgo.value),
      ranking: ranking.value,
    });
    for (const m of minimos) c[m.clave] = leerNumero(m.caja.value);
    const simbolos = cartera.value.split(',').map((s) => s.trim().toUpperCase()).filter(Boolean);
    c.cartera = simbolos.length ? simbolos : null;
    if (ranking.value === 'personal') {
      c.pesos = {};
      for (const [k, caja_] of cajasPeso) c.pesos[k] = leerNumero(caja_.value) ?? 0;
    }
    if (ranking.value === 'fondeo') c.fondeo_regla = regla.value;
    return c;
  }

  function actualizar(e) {
    estado = e;
    if (!catalogoHecho && e.piezas && e.filtros) {
      ponerCatalogo(e.piezas, listaPiezas, 'g-pieza');
      ponerCatalogo(e.filtros, listaFiltros, 'g-filtro');
      ponerRanking(e);
      catalogoHecho = true;
    }
    if (!relleno && e.config) {
      rellenar(e.config);
      relleno = true;
    }
    const firma = JSON.stringify(e.mercados ?? null);
    if (relleno && firma !== firmaMercados) {
      firmaMercados = firma;
      ponerMercados(e.mercados);
    }
    sostener = e.en_marcha ? 0 : Math.max(0, sostener - 1);
    marca(e);
  }

  function marca(e) {
    const enMarcha = !!e.en_marcha || sostener > 0;
    marcha.textContent = enMarcha ? 'El generador está en marcha.' : 'El generador está parado.';
    marcha.classList.toggle('activo', enMarcha);
  }

  return {actualizar, config};
}
