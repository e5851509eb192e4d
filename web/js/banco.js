// The bank as a databank: one line per strategy with its measures and marks,
// a header and an ID column that stay in view while the table scrolls, the
// actions of a row in a menu (the table is one Tab stop: the arrows move
// through its rows and its header, Enter opens a row's menu), a quick
// filter over the visible columns, emptying the bank with a confirmation, and
// the recently archived. A poll repaints only the rows that changed, and only
// while the view is shown.
import {accion} from './api.js';
import {comas, el, num, vaciar} from './dom.js';
import {abrirDetalle} from './detalle.js';
import {confirmar} from './dialogos.js';
import {accionesExtra} from './filas.js';

const LADO = (v) => (v === -1 ? 'Venta' : v === 1 ? 'Compra' : String(v ?? '–'));
const medida = (m, k) => (m && typeof m === 'object' ? m[k] : null);
// Rows drawn above and below the box's window: enough for a scroll of a
// few rows a frame; each one more is laid out again on every sort.
const MARGEN = 5;
const MINUTOS_TF = {'1m': 1, '5m': 5, '15m': 15, '30m': 30, '1h': 60, '4h': 240, '1d': 1440, '1w': 10080};

// A mark (true, false, none) as its sign and the words it stands for.
function marca(v, si, no, nada) {
  return v === true ? ['✔', si, 'si'] : v === false ? ['✘', no, 'no'] : ['–', nada, ''];
}

// A measure with the same number of decimals on every row of its column.
const cifra = (x, d) => num(x, d, true);

// Columns: title `t`, width `w` in px, its longer name `n` (tooltip), sort
// value `v`, and the cell `c`: its text (a long one also its tooltip) or
// [text, tooltip, class]. The filter also finds the
// words a mark stands for (`palabras`). The first column is the ID with the
// row menu.
const COLUMNAS = [
  {t: 'ID', w: 86, v: (x) => x.id},
  {t: 'Mercado', w: 80, v: (x) => x.mercado, c: (x) => String(x.mercado ?? '–')},
  {t: 'TF', w: 44, n: 'Marco temporal', v: (x) => MINUTOS_TF[x.tf] ?? x.tf, c: (x) => String(x.tf ?? '–')},
  {t: 'Lado', w: 62, v: (x) => x.lado, c: (x) => LADO(x.lado)},
  {t: 'Nota', w: 58, v: (x) => x.nota, c: (x) => cifra(x.nota, 3), num: true},
  {t: 'Anual ciegas %', w: 62, n: 'Rentabilidad anual en el tramo a ciegas', v: (x) => medida(x.ciegas, 'anual'), c: (x) => cifra(medida(x.ciegas, 'anual'), 1), num: true},
  {t: 'PF ciegas', w: 58, n: 'Factor de beneficio a ciegas', v: (x) => medida(x.ciegas, 'pf'), c: (x) => cifra(medida(x.ciegas, 'pf'), 2), num: true},
  {t: 'Caída ciegas %', w: 62, n: 'Mayor caída a ciegas', v: (x) => medida(x.ciegas, 'caida'), c: (x) => cifra(medida(x.ciegas, 'caida'), 1), num: true},
  {t: 'Ops ciegas', w: 58, n: 'Operaciones a ciegas', v: (x) => medida(x.ciegas, 'ops'), c: (x) => num(medida(x.ciegas, 'ops'), 0), num: true},
  {t: 'Examen', w: 70, v: (x) => x.examen, c: (x) => marca(x.examen, 'aprobado', 'suspendido', 'sin examen'), palabras: true},
  {t: 'Reserva', w: 70, v: (x) => x.reserva, c: (x) => marca(x.reserva, 'reserva aprobada', 'reserva fallida', 'sin probar en la reserva'), palabras: true},
  {t: 'Estrés', w: 116, n: 'Veredicto de la prueba de estrés', v: (x) => x.estres, c: (x) => String(x.estres ?? '–')},
  {t: 'Confianza', w: 96, v: (x) => x.confianza?.nota ?? -1, c: confianza},
  {t: 'Anual elec. %', w: 62, n: 'Rentabilidad anual en el tramo de elección', v: (x) => medida(x.eleccion, 'anual'), c: (x) => cifra(medida(x.eleccion, 'anual'), 1), num: true},
  {t: 'Gen.', w: 58, n: 'Generación', v: (x) => x.generacion, c: (x) => num(x.generacion, 0), num: true},
  {t: 'Hora', w: 126, v: (x) => fechaOrdenable(x.hora), c: (x) => String(x.hora ?? '–')},
  {t: 'Grupo', w: 90, v: (x) => x.grupo, c: (x) => String(x.grupo ?? '–')},
  {t: 'Reglas', w: 340, n: 'La regla de entrada; todas las reglas al pasar el ratón', v: (x) => x.reglas?.entrada, c: reglas},
];

// "dd/mm/yyyy HH:MM" sorted as time.
function fechaOrdenable(h) {
  const m = /^(\d\d)\/(\d\d)\/(\d{4}) (\d\d):(\d\d)$/.exec(String(h ?? ''));
  return m ? `${m[3]}${m[2]}${m[1]}${m[4]}${m[5]}` : h;
}

// The entry rule on the line, every rule in the tooltip.
function reglas(x) {
  const r = x.reglas && typeof x.reglas === 'object' ? x.reglas : {};
  const filtros = Array.isArray(r.filtros) ? r.filtros.map((f) => `· ${comas(f)}`) : [];
  const entrada = comas(r.entrada ?? '–');
  return [entrada, [entrada, ...filtros, comas(r.salida)].filter(Boolean).join('\n'), 'regla'];
}

function confianza(x) {
  const c = x.confianza || {};
  const color = ['verde', 'ambar', 'rojo', 'gris'].includes(c.color) ? c.color : 'gris';
  const nota = c.nota === null || c.nota === undefined ? '–' : num(c.nota, 0);
  const motivo = (c.provisional ? 'Provisional. ' : '') + String(c.motivo ?? '') +
    (Array.isArray(c.faltan) && c.faltan.length ? ` · faltan: ${c.faltan.join(', ')}` : '');
  return [nota + (c.provisional ? ' (prov.)' : ''), motivo, 'conf ' + color];
}

const cotejo = new Intl.Collator('es', {numeric: true});
function comparar(a, b) {
  if (a === b) return 0;
  if (a === null || a === undefined) return 1;
  if (b === null || b === undefined) return -1;
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  if (typeof a === 'boolean' && typeof b === 'boolean') return a ? -1 : 1;
  return cotejo.compare(String(a), String(b));
}

// Text for the filter: lower case, without accents.
const plano = (t) => String(t).toLowerCase().normalize('NFD').replace(/[\u0300-\u036f]/g, '');

// The status poll carries only what changed in the bank: it sends the stamp
// of the bank it holds; a reply whose "banco" is null gets that same list
// back, or the list made from it with "banco_cambios" (an index into the list
// held for each strategy that did not change, the new summary for the
// others). The strategies that did not change stay the same objects, so that
// the views see at once what is new.
export function seguirBanco() {
  let sello = '0';
  let banco = [];
  return {
    ruta: (base) => `${base}?banco=${encodeURIComponent(sello)}`,
    completar(d) {
      if (typeof d.banco_sello !== 'string') return;  // a server that sends it whole
      if (d.banco !== null) {
        banco = Array.isArray(d.banco) ? d.banco : [];
      } else if (Array.isArray(d.banco_cambios)) {
        const nuevo = d.banco_cambios.map((v) => (typeof v === 'number' ? banco[v] : v));
        // A list that does not fit the one held: ask for the whole bank.
        if (nuevo.some((x) => !x || typeof x !== 'object')) {
          d.banco = banco;
          sello = '0';
          return;
        }
        banco = nuevo;
      }
      d.banco = banco;
      sello = d.banco_sello;
    },
  };
}

export function crearBanco(raiz) {
  let orden = {col: 0, dir: 1};
  let estado = null;
  let bancoPintado = null;
  let archivadasPintadas = '';
  let pendiente = false;
  // id -> {x: its summary, texto: its JSON, valores: sort values, celdasTexto,
  // buscar: filter text; once drawn: tr, boton, celdas, sucia: cells to write}
  const filas = new Map();
  let lista = [];  // the rows that pass the filter, sorted
  let altoFila = 27;
  let filaMedida = false;  // altoFila measured on drawn rows
  // The box's height and scroll position, kept as the box reports them, so
  // that drawing the rows never has to ask the layout in the middle of a change.
  let altoCaja = 0;
  let arribaCaja = 0;
  let menu = null;  // {fila, boton, caja, donde} of the open row menu, `donde` where its button was
  // The table's one Tab stop: the row or header button last focused.
  let actual = null;  // the row
  let enCabecera = false;
  let botonCabecera = null;
  let parada = null;

  const resumen = el('p', {clase: 'nota', id: 'b-resumen', 'aria-live': 'polite'});
  const filtro = el('input', {type: 'search', id: 'b-filtro', placeholder: 'Filtrar: mercado, TF, marca…', autocomplete: 'off',
    'aria-label': 'Filtrar el banco', 'aria-controls': 'b-tabla', oninput: () => {
      desplazar(0);
      repintarTabla();
    }});
  const botonVaciar = el('button', {type: 'button', id: 'b-vaciar', onclick: pedirVaciar}, 'Vaciar el banco');
  const cabecera = el('tr');
  const relleno = () => el('tr', {clase: 'relleno', 'aria-hidden': 'true'}, el('td', {colspan: String(COLUMNAS.length)}));
  const arriba = relleno();
  const abajo = relleno();
  const cuerpo = el('tbody', {}, arriba, abajo);
  const columnas = el('colgroup', {}, COLUMNAS.map((c) => el('col', {style: `width: ${c.w}px`})));
  const tabla = el('table', {clase: 'banco denso', id: 'b-tabla'}, columnas, el('thead', {}, cabecera), cuerpo);
  tabla.style.width = `${COLUMNAS.reduce((t, c) => t + c.w, 0)}px`;
  const caja = el('div', {clase: 'caja-banco', id: 'b-caja'}, tabla);
  const aviso = el('p', {clase: 'nota', id: 'b-aviso'});
  const archivadas = el('div', {id: 'b-archivadas'});
  raiz.append(el('div', {clase: 'titulo'}, el('h2', {}, 'Banco'), resumen, filtro, botonVaciar), caja, aviso, archivadas);

  COLUMNAS.forEach((c, i) => {
    const b = el('button', {type: 'button', clase: 'ordenar', 'data-col': String(i), tabindex: '-1', onclick: () => ordenarPor(i),
      onkeydown: (ev) => teclaCabecera(ev, i)}, c.t);
    if (c.n) b.title = c.n;
    cabecera.append(el('th', {scope: 'col', clase: (i === 0 ? 'id' : '') + (c.num ? ' num' : ''), 'aria-sort': 'none'}, b));
  });
  ponerCabecera();
  botonCabecera = cabecera.firstChild.firstChild;
  tabla.addEventListener('focusin', (ev) => {
    const b = ev.target;
    if (b.classList.contains('ordenar')) {
      enCabecera = true;
      botonCabecera = b;
    } else if (b.classList.contains('menu-fila')) {
      enCabecera = false;
      actual = filas.get(b.closest('tr').dataset.id) ?? actual;
    } else return;
    ponerParada();
  });
  // The menu is placed once, where its button is: moving the page closes it.
  // A scroll or resize event comes at the next frame, and may be one of a
  // move made before the menu opened (on a busy machine the keys of a quick
  // user wait and act together): only one that has moved the button closes
  // the menu; a resize that leaves the button still places the menu again.
  // A scroll of the box draws the rows that come into view, once a frame.
  let tramoPedido = false;
  const pedirTramo = () => {
    if (tramoPedido || raiz.hidden) return;
    tramoPedido = true;
    requestAnimationFrame(() => {
      tramoPedido = false;
      pintarTramo();
    });
  };
  const botonMovido = () => {
    const r = menu.boton.getBoundingClientRect();
    return Math.abs(r.top - menu.donde.top) > 1 || Math.abs(r.left - menu.donde.left) > 1;
  };
  document.addEventListener('scroll', () => {
    if (menu && botonMovido()) cerrarMenu(false);
  }, {capture: true, passive: true});
  caja.addEventListener('scroll', () => {
    arribaCaja = caja.scrollTop;
    pedirTramo();
  }, {passive: true});
  new ResizeObserver(() => {
    altoCaja = caja.clientHeight;
    arribaCaja = caja.scrollTop;
    filaMedida = false;
    pedirTramo();
  }).observe(caja);
  window.addEventListener('resize', () => {
    if (menu && botonMovido()) cerrarMenu(false);
    else if (menu) colocar(menu.caja, menu.boton);
    pedirTramo();
  });

  function desplazar(y) {
    caja.scrollTop = y;
    arribaCaja = Math.max(0, y);
  }

  async function pedirVaciar() {
    const si = await confirmar('¿Vaciar el banco? Las estrategias pasan al archivo; se conservan las aprobadas en el examen o probadas en la reserva.', 'Vaciar');
    if (si) await accion('vaciar');
  }

  function quedanReserva() {
    const max = Number(estado?.max_reserva ?? 0);
    return {max, quedan: Math.max(0, max - Number(estado?.intentos_reserva ?? 0))};
  }

  // The reserve is the one sample nobody has looked at, two looks a month for
  // the whole bank: the question names the strategy, its exam and what is left.
  async function pedirReserva(x) {
    const {max, quedan} = quedanReserva();
    const id = String(x.id);
    const intentos = `Quedan ${quedan} de ${max} intentos este mes para todo el banco, y una estrategia probada en la reserva no se puede volver a probar.`;
    const pregunta = x.examen === true
      ? `¿Probar ${id} en la reserva? Su examen: aprobado. ${intentos}`
      : `${id} no ha aprobado el examen (${x.examen === false ? 'lo suspendió' : 'todavía no lo ha hecho'}): gastar en ella un intento de la reserva, la única muestra que ninguna prueba ha mirado, no suele merecer la pena. ¿Probarla de todos modos? ${intentos}`;
    if (await confirmar(pregunta, 'Probar en la reserva')) await accion('reserva', {id: x.id});
  }

  function itemsMenu(x) {
    const item = (n) => {
      n.setAttribute('role', 'menuitem');
      n.tabIndex = -1;
      return n;
    };
    const b = (clave, texto, f) => item(el('button', {type: 'button', 'data-accion': clave, onclick: f}, texto));
    const {max, quedan} = quedanReserva();
    const reserva = b('reserva', `Reserva (quedan ${quedan} de ${max})`, () => pedirReserva(x));
    reserva.disabled = quedan <= 0;
    reserva.title = quedan <= 0 ? 'Ya se han usado los intentos de la reserva de este mes.' : 'Prueba en la reserva de datos sin mirar';
    return [
      b('detalle', 'Detalle', () => abrirDetalle(x.id)),
      item(el('a', {href: 'ficha?id=' + encodeURIComponent(x.id), target: '_blank', rel: 'noopener', 'data-accion': 'ficha'}, 'Ficha')),
      b('examen', 'Examen', () => accion('examen', {id: x.id})),
      reserva,
      ...accionesExtra(x).map(item),
    ];
  }

  function abrirMenu(f) {
    cerrarMenu(false);
    const boton = f.boton;
    const cajaMenu = el('div', {id: 'b-menu', clase: 'menu', role: 'menu', 'aria-label': `Acciones de ${f.x.id}`,
      onkeydown: teclaMenu});
    cajaMenu.append(...itemsMenu(f.x));
    // Closes before the item acts, so a dialog it opens gives the focus back
    // to the row; a link closes afterwards, or it would not be followed.
    cajaMenu.addEventListener('click', (ev) => {
      const it = ev.target.closest('[role="menuitem"]');
      if (!it || it.disabled) return;
      if (it.tagName === 'A') setTimeout(() => cerrarMenu(true), 0);
      else cerrarMenu(true);
    }, true);
    cajaMenu.addEventListener('focusout', (ev) => {
      if (menu && ev.relatedTarget && !cajaMenu.contains(ev.relatedTarget) && ev.relatedTarget !== boton) cerrarMenu(false);
    });
    f.tr.classList.add('con-menu');
    boton.after(cajaMenu);
    boton.setAttribute('aria-expanded', 'true');
    const r = boton.getBoundingClientRect();
    menu = {fila: f, boton, caja: cajaMenu, donde: {top: r.top, left: r.left}};
    colocar(cajaMenu, boton);
    enfocar(0, 1);
  }

  // Below the button, or above it when the window has no room below.
  function colocar(m, boton) {
    const r = boton.getBoundingClientRect();
    const alto = m.offsetHeight;
    const abajo = r.bottom + 2 + alto <= window.innerHeight;
    m.style.left = `${Math.max(4, Math.min(r.left, window.innerWidth - m.offsetWidth - 4))}px`;
    m.style.top = `${abajo ? r.bottom + 2 : Math.max(4, r.top - 2 - alto)}px`;
  }

  function cerrarMenu(devolverFoco) {
    if (!menu) return;
    const {fila, boton, caja: m} = menu;
    menu = null;
    fila.tr.classList.remove('con-menu');
    boton.setAttribute('aria-expanded', 'false');
    const dentro = m.contains(document.activeElement);
    m.remove();
    if (devolverFoco || dentro) boton.focus();
  }

  // Focus on the next item from `desde` in direction `paso` that can act.
  function enfocar(desde, paso) {
    if (!menu) return;
    const items = [...menu.caja.querySelectorAll('[role="menuitem"]')];
    for (let k = 0, i = desde; k < items.length; k++, i = (i + paso + items.length) % items.length) {
      if (!items[i].disabled) return items[i].focus({preventScroll: true});
    }
  }

  function teclaMenu(ev) {
    const items = [...menu.caja.querySelectorAll('[role="menuitem"]')];
    const i = items.indexOf(document.activeElement);
    const teclas = {
      ArrowDown: () => enfocar((i + 1) % items.length, 1),
      ArrowUp: () => enfocar((i - 1 + items.length) % items.length, -1),
      Home: () => enfocar(0, 1),
      End: () => enfocar(items.length - 1, -1),
      Escape: () => cerrarMenu(true),
    };
    if (ev.key === 'Tab') return cerrarMenu(true);  // the Tab goes on from the row
    if (!teclas[ev.key]) return;
    ev.preventDefault();
    ev.stopPropagation();
    teclas[ev.key]();
  }

  document.addEventListener('mousedown', (ev) => {
    if (menu && !menu.caja.contains(ev.target) && ev.target !== menu.boton) cerrarMenu(false);
  });

  // The row of a strategy: its ID with the menu button, one cell a column.
  // Made when the row is first shown.
  function hacerFila(f) {
    const id = String(f.x.id);
    f.boton = el('button', {type: 'button', clase: 'menu-fila', tabindex: '-1', 'aria-haspopup': 'menu', 'aria-expanded': 'false',
      'aria-label': `Acciones de ${id}`, title: 'Acciones de la estrategia'}, id, el('span', {clase: 'flecha', 'aria-hidden': 'true'}, '▾'));
    f.tr = el('tr', {'data-id': id}, el('th', {scope: 'row', clase: 'id'}, f.boton));
    f.celdas = [];
    f.boton.addEventListener('click', () => (menu && menu.fila === f ? cerrarMenu(true) : abrirMenu(f)));
    f.boton.addEventListener('keydown', (ev) => teclaFila(ev, f));
    for (let i = 1; i < COLUMNAS.length; i++) {
      const td = el('td');
      f.celdas.push(td);
      f.tr.append(td);
    }
    f.sucia = true;
  }

  // The rows as a grid: the arrows go to the next or previous row (shown
  // first when it is outside the rows drawn), Home and End to the first and
  // last, Page Up and Page Down a window at a time; up from the first row is
  // the header. Enter (a click) opens the row's menu; Tab leaves the table.
  function teclaFila(ev, f) {
    if (ev.altKey || ev.ctrlKey || ev.metaKey) return;
    const i = lista.indexOf(f);
    const pagina = Math.max(1, Math.floor(altoCaja / altoFila) - 1);
    const destino = {ArrowDown: i + 1, ArrowUp: i - 1, Home: 0, End: lista.length - 1, PageDown: i + pagina, PageUp: i - pagina}[ev.key];
    if (destino === undefined) return;
    ev.preventDefault();
    cerrarMenu(false);
    if (destino < 0) return botonCabecera.focus();
    irAFila(Math.min(destino, lista.length - 1));
  }

  function irAFila(j) {
    if (j < 0 || j >= lista.length) return;
    mostrarFila(j);
    lista[j].boton.focus();
  }

  // The header's sort buttons: the arrows left and right go along them, the
  // arrow down to the first row.
  function teclaCabecera(ev, i) {
    if (ev.altKey || ev.ctrlKey || ev.metaKey) return;
    const botones = [...cabecera.querySelectorAll('button.ordenar')];
    const destino = {ArrowLeft: i - 1, ArrowRight: i + 1, Home: 0, End: botones.length - 1}[ev.key];
    if (ev.key === 'ArrowDown') {
      ev.preventDefault();
      return irAFila(0);
    }
    if (destino === undefined || destino < 0 || destino >= botones.length) return;
    ev.preventDefault();
    botones[destino].focus();
  }

  // Only one button of the table takes the Tab: the header's when it was
  // left there or no row is drawn; else the current row's, or the first row
  // drawn when the current one is not.
  function ponerParada() {
    const primera = arriba.nextSibling !== abajo ? arriba.nextSibling?.firstChild?.firstChild : null;
    const fila = actual?.tr?.isConnected ? actual.boton : primera;
    const nueva = enCabecera || !fila ? botonCabecera : fila;
    if (nueva === parada) return;
    if (parada) parada.tabIndex = -1;
    nueva.tabIndex = 0;
    parada = nueva;
  }

  // Writes the row's cells; only the texts that changed are touched.
  function rellenar(f) {
    f.sucia = false;
    for (let i = 1; i < COLUMNAS.length; i++) {
      const [texto, titulo, clase] = f.celdasTexto[i - 1];
      const td = f.celdas[i - 1];
      if (td.textContent !== texto) td.textContent = texto;
      if (td.title !== titulo) td.title = titulo;
      const cls = ((COLUMNAS[i].num ? 'num ' : '') + (clase || '')).trim();
      if (td.className !== cls) td.className = cls;
    }
  }

  // What a row shows, sorts by and is found by, from its summary x.
  function leerFila(f, x) {
    f.x = x;
    f.valores = COLUMNAS.map((c) => c.v(x));
    f.celdasTexto = [];
    const buscar = [String(x.id)];
    for (let i = 1; i < COLUMNAS.length; i++) {
      const v = COLUMNAS[i].c(x);
      const [texto, titulo, clase] = Array.isArray(v) ? v : [v, v.length > 14 ? v : '', ''];
      f.celdasTexto.push([texto, titulo, clase]);
      buscar.push(texto);
      if (COLUMNAS[i].palabras) buscar.push(titulo);
    }
    f.buscar = plano(buscar.join(' '));
    f.sucia = true;
  }

  // Brings the rows in line with the bank: the changed ones read again, the
  // gone ones dropped. A strategy whose summary is the same object, or the
  // same JSON, as before is left alone.
  function sincronizar(banco) {
    const vistos = new Set();
    for (const x of banco) {
      if (!x || typeof x !== 'object') continue;
      const id = String(x.id);
      vistos.add(id);
      let f = filas.get(id);
      if (!f) {
        f = {x: null, texto: '', tr: null};
        filas.set(id, f);
      }
      if (f.x === x) continue;
      const texto = JSON.stringify(x);
      f.x = x;
      if (f.texto !== texto) {
        f.texto = texto;
        leerFila(f, x);
      }
    }
    for (const [id, f] of filas) {
      if (vistos.has(id)) continue;
      if (menu && menu.fila === f) cerrarMenu(false);
      f.tr?.remove();
      filas.delete(id);
    }
  }

  // The rows that pass the filter, in the order of the sort column.
  function ordenarLista() {
    const {col, dir} = orden;
    const palabras = plano(filtro.value).split(/\s+/).filter(Boolean);
    lista = [...filas.values()].filter((f) => palabras.every((p) => f.buscar.includes(p)));
    lista.sort((a, b) => dir * comparar(a.valores[col], b.valores[col]) || comparar(a.valores[0], b.valores[0]));
  }

  // Only the rows in and near the box's window are drawn, between two empty
  // rows as tall as the rows left out: a sort or a change of the bank then
  // touches some forty rows, never all four hundred.
  function pintarTramo() {
    const n = lista.length;
    const visibles = Math.ceil(altoCaja / altoFila) + 1;
    const desde = Math.max(0, Math.min(Math.floor(arribaCaja / altoFila), n - visibles) - MARGEN);
    const hasta = Math.min(n, desde + visibles + 2 * MARGEN);
    const quedan = new Set();
    for (let i = desde; i < hasta; i++) {
      const f = lista[i];
      if (!f.tr) hacerFila(f);
      if (f.sucia) rellenar(f);
      quedan.add(f.tr);
    }
    if (menu && !quedan.has(menu.fila.tr)) cerrarMenu(false);
    for (const tr of [...cuerpo.children]) if (tr !== arriba && tr !== abajo && !quedan.has(tr)) tr.remove();
    alto(arriba, desde * altoFila);
    alto(abajo, (n - hasta) * altoFila);
    if (cuerpo.firstChild !== arriba) cuerpo.prepend(arriba);
    let ref = arriba.nextSibling;
    for (let i = desde; i < hasta; i++) {
      const tr = lista[i].tr;
      if (tr === ref) ref = ref.nextSibling;
      else cuerpo.insertBefore(tr, ref);
    }
    if (cuerpo.lastChild !== abajo) cuerpo.append(abajo);
    ponerParada();
    if (!filaMedida && hasta - desde > 1) requestAnimationFrame(medirFila);
  }

  function alto(relleno, px) {
    const t = `${px}px`;
    if (relleno.firstChild.style.height !== t) relleno.firstChild.style.height = t;
  }

  // The height of one row as drawn (the first guess holds until rows exist),
  // measured in a frame of its own once rows are drawn, and again after the
  // box changes size: never in the middle of a sort or a scroll.
  function medirFila() {
    const f = arriba.nextSibling;
    const g = f?.nextSibling;
    if (filaMedida || !f || !g || g === abajo || raiz.hidden) return;
    const h = g.getBoundingClientRect().top - f.getBoundingClientRect().top;
    filaMedida = true;
    if (h > 10 && Math.abs(h - altoFila) > 0.5) {
      altoFila = h;
      pintarTramo();
    }
  }

  // Scrolls the box so that row j is in view, below the header, and draws it.
  function mostrarFila(j) {
    const cab = cabecera.offsetHeight;
    const arribaFila = j * altoFila;
    if (arribaFila < arribaCaja) desplazar(arribaFila);
    else if (cab + arribaFila + altoFila > arribaCaja + altoCaja) desplazar(cab + arribaFila + altoFila - altoCaja);
    pintarTramo();
  }

  function repintarTabla() {
    ordenarLista();
    pintarTramo();
    ponerResumen();
    if (!preparando) {
      preparando = true;
      requestIdleCallback(prepararFilas);
    }
  }

  // The rows not drawn yet are made while the page is idle, so that a sort
  // or a scroll only has to put them in place.
  let preparando = false;
  function prepararFilas(plazo) {
    for (const f of filas.values()) {
      if (f.tr) continue;
      if (plazo.timeRemaining() < 3) return requestIdleCallback(prepararFilas);
      hacerFila(f);
      rellenar(f);
    }
    preparando = false;
  }

  function ordenarPor(i) {
    cerrarMenu(false);
    orden = {col: i, dir: orden.col === i ? -orden.dir : 1};
    ponerCabecera();
    repintarTabla();
  }

  // Only the header cells whose mark changes are touched.
  function ponerCabecera() {
    [...cabecera.children].forEach((th, i) => {
      const activa = orden.col === i;
      const sentido = activa ? (orden.dir > 0 ? 'ascending' : 'descending') : 'none';
      if (th.getAttribute('aria-sort') !== sentido) th.setAttribute('aria-sort', sentido);
      const flecha = activa ? (orden.dir > 0 ? '▲' : '▼') : '';
      if (th.firstChild.dataset.flecha !== flecha) th.firstChild.dataset.flecha = flecha;
    });
  }

  function ponerResumen() {
    const e = estado;
    const n = filas.size;
    let t = `${num(n, 0)} de ${num(e.banco_max, 0)} estrategias · reserva: ${num(e.intentos_reserva, 0)} de ${num(e.max_reserva, 0)} intentos usados este mes`;
    const filtrando = filtro.value.trim() !== '';
    if (filtrando) t += lista.length === 1 ? ' · 1 coincide con el filtro' : ` · ${num(lista.length, 0)} coinciden con el filtro`;
    if (resumen.textContent !== t) resumen.textContent = t;
    const a = !n ? 'El banco está vacío.' : filtrando && !lista.length ? 'Ninguna estrategia coincide con el filtro.' : '';
    if (aviso.textContent !== a) aviso.textContent = a;
    aviso.hidden = !a;
  }

  function pintarArchivadas(lista) {
    const firma = JSON.stringify(lista ?? []);
    if (firma === archivadasPintadas) return;
    archivadasPintadas = firma;
    vaciar(archivadas);
    archivadas.append(el('h3', {}, 'Archivadas hace poco'));
    if (!lista || !lista.length) return archivadas.append(el('p', {clase: 'nota'}, 'Ninguna.'));
    const ul = el('ul', {clase: 'archivadas'});
    for (const a of [...lista].reverse()) {
      const falla = Array.isArray(a.falla) && a.falla.length ? `suspende: ${a.falla.join('; ')}` : 'sin examen';
      ul.append(el('li', {}, el('strong', {}, a.id ?? '?'), ` · ${a.hora ?? 'sin hora'} · ${falla}`));
    }
    archivadas.append(ul);
  }

  function pintar() {
    pendiente = false;
    const e = estado;
    const banco = Array.isArray(e.banco) ? e.banco : [];
    if (banco !== bancoPintado) {
      bancoPintado = banco;
      sincronizar(banco);
      repintarTabla();
    } else {
      ponerResumen();
    }
    pintarArchivadas(e.archivadas);
  }

  // A hidden view only keeps the newest state; it paints when shown.
  new MutationObserver(() => {
    if (raiz.hidden) cerrarMenu(false);
    else if (pendiente && estado) pintar();
  }).observe(raiz, {attributes: true, attributeFilter: ['hidden']});

  function actualizar(e) {
    estado = e;
    if (raiz.hidden) pendiente = true;
    else pintar();
  }
  return {actualizar};
}
