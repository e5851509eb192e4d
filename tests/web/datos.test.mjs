// The market data views on the test launcher: a search answered by a local
// stand-in for the quote search, two series downloaded by the fake download
// task and a third one queued, all by keyboard; a CSV upload and a file too
// big to send; a MetaTrader 5 installation tree in a fake home folder; the
// fake Interactive Brokers task answering a probe, a search and a download.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import {arrancar, captura, carpetaDatos, escribir, fotogramas, hasta, irEnTabla, mercado, navegador, pulsar, tabHasta} from './apoyo.mjs';

const NOMBRE = '<b>Negrita</b> Industrias';

// Answers every quote search with one share whose name carries HTML; a
// search for gold is held open and never answered, as a stalled network does.
function buscadorFalso() {
  const srv = http.createServer((req, res) => {
    if (req.url.includes('q=gold')) return;
    res.setHeader('Content-Type', 'application/json');
    res.end(JSON.stringify({quotes: [{quoteType: 'EQUITY', symbol: 'NEGR', shortname: NOMBRE}]}));
  });
  return new Promise((r) => srv.listen(0, '127.0.0.1', () => r(srv)));
}

describe('datos', () => {
  let carpeta, servidor, b, buscador;

  before(async () => {
    buscador = await buscadorFalso();
    carpeta = carpetaDatos();
    const {datos} = carpeta;
    mercado(datos, 'accion', 'TST', 3000);
    fs.writeFileSync(path.join(datos, 'ajustes.json'),
      JSON.stringify({fuentes: {yahoo_busqueda: `http://127.0.0.1:${buscador.address().port}`}}));
    fs.mkdirSync(path.join(datos, 'falsas'));
    // The fake download stays at each count until the test releases it by
    // creating falsas/uno and falsas/dos: the third series must find it running.
    fs.writeFileSync(path.join(datos, 'falsas', 'descargar.txt'), 'hechos 1\nesperar uno\nhechos 2\nesperar dos\n');
    const mql5 = path.join(carpeta.raiz, 'casa', '.wine', 'drive_c', 'Program Files', 'MetaTrader 5', 'MQL5');
    fs.mkdirSync(path.join(mql5, 'Scripts'), {recursive: true});
    fs.mkdirSync(path.join(mql5, 'Files', 'Trivela'), {recursive: true});
    let filas = '#TV1 simbolo=EURUSD tf=H1 servidor=Broker-Demo descripcion=<b>Euro</b>\ntime,open,high,low,close,volume\n';
    for (let i = 0; i < 400; i++) filas += `${1704160800 + 3600 * i},1.1,1.2,1.0,1.1,${100 + i}\n`;
    fs.writeFileSync(path.join(mql5, 'Files', 'Trivela', 'EURUSD_H1.csv'), filas);
    const ib = (nombre, texto) => fs.writeFileSync(path.join(datos, 'falsas', nombre), texto);
    // The probe answers once the test has seen it waiting and releases it.
    ib('ib_probar.txt', `esperar ib_suelta\nresponder ${JSON.stringify({ok: true, puerto: 7497, donde: 'TWS', version: 176})}\n`);
    ib('ib_buscar.txt', `dormir 1\nresponder ${JSON.stringify({ok: true, puerto: 7497, resultados: [
      {conId: 265598, simbolo: 'AAPL', tipo: 'STK', bolsa: 'SMART', moneda: 'USD', descripcion: '<i>APPLE</i> INC', clase: 'accion'}]})}\n`);
    ib('ib_descargar.txt', 'dormir 1\n');
    process.env.HOME = path.join(carpeta.raiz, 'casa'); // the launcher looks for MetaTrader 5 there
    servidor = await arrancar(datos, {pruebas: true});
    b = await navegador();
    await b.pagina.goto(servidor.url);
    await pulsar(b.pagina, 'button[data-vista="datos"]');
  });

  after(async () => {
    await b?.nav.close();
    await servidor?.parar();
    buscador?.closeAllConnections();
    await new Promise((r) => buscador?.close(r));
    carpeta?.borrar();
  });

  test('buscar, elegir dos series y descargarlas; una tercera va a la cola', async () => {
    const p = b.pagina;
    await escribir(p, '#d-buscar', 'SPY');
    const ajena = await p.waitForSelector('#d-resultados li[data-sim="NEGR"]');
    // The stand-in's name is shown as text, never as markup.
    assert.ok((await ajena.textContent()).includes(NOMBRE));
    assert.equal(await p.$$eval('#d-resultados b', (n) => n.length), 0);
    // Binance is out of reach in the tests: the reply says a source is missing.
    await p.waitForSelector('#d-sin-red:text-is("Una de las fuentes de internet no respondió: puede que falten mercados.")');

    for (const id of ['yahoo:etf:SPY:1d', 'yahoo:accion:NEGR:1d']) {
      await tabHasta(p, `#d-resultados input[data-id="${id}"]`);
      await p.keyboard.press('Space');
    }
    assert.equal(await p.textContent('#d-cuenta'), '2 de 200 series elegidas');
    await pulsar(p, '#d-descargar');
    await p.waitForSelector('.mensaje.ok:text-is("Descargando 2 series. Puedes seguir usando el programa.")');
    assert.equal(await p.textContent('#d-cuenta'), '0 de 200 series elegidas');
    await p.waitForSelector('#d-cifra:has-text("1 de 2")');

    await tabHasta(p, '#d-resultados input[data-id="yahoo:etf:SPY:1h"]');
    await p.keyboard.press('Space');
    await pulsar(p, '#d-descargar');
    await p.waitForSelector('.mensaje.ok:text-is("Hay una descarga en marcha: añadida 1 a la cola. Empezarán al terminar.")');

    const soltar = (nombre) => fs.writeFileSync(path.join(carpeta.datos, 'falsas', nombre), '');
    soltar('uno');
    await p.waitForSelector('#d-cifra:has-text("2 de 2")');
    assert.deepEqual(await p.$eval('#d-barra', (n) => [n.ariaValueNow, n.ariaValueMax]), ['2', '2']);
    await captura(p, 'datos-descarga');
    soltar('dos');
    // When the first download ends, the queued series starts on its own.
    const args = path.join(carpeta.datos, 'falsas', 'descargar.args');
    await hasta(() => fs.existsSync(args) && fs.readFileSync(args, 'utf8').trim().split('\n').length === 2);
    const lineas = fs.readFileSync(args, 'utf8').trim().split('\n').map((l) => JSON.parse(l));
    assert.deepEqual(lineas.map((l) => l[0]), ['yahoo:etf:SPY:1d,yahoo:accion:NEGR:1d', 'yahoo:etf:SPY:1h']);
  });

  test('sin respuesta de internet, las filas del catálogo salen al momento y una frase lo dice', async () => {
    const p = b.pagina;
    // What the page says as the catalogue's rows come in, while the online part
    // still waits for the held search: caught at that moment, as the server
    // gives the search up after its own time limit, which a busy machine may
    // reach before the test looks.
    await p.evaluate(() => {
      const lista = document.getElementById('d-resultados');
      window.__alLlegar = null;
      new MutationObserver((_, o) => {
        if (!lista.querySelector('li[data-sim="XAUUSD"]')) return;
        window.__alLlegar = {buscando: document.getElementById('d-buscando').textContent, sinRed: document.getElementById('d-sin-red').hidden};
        o.disconnect();
      }).observe(lista, {childList: true});
    });
    await escribir(p, '#d-buscar', 'oro');
    await p.waitForSelector('#d-resultados li[data-sim="XAUUSD"]');
    assert.deepEqual(await p.evaluate(() => window.__alLlegar), {buscando: 'Buscando en internet…', sinRed: true});
    const filas = await p.$$eval('#d-resultados li', (n) => n.map((x) => x.dataset.sim));
    await tabHasta(p, '#d-resultados input[data-id="duka:materia:XAUUSD:1h"]');
    await p.waitForSelector('#d-sin-red:text-is("La búsqueda en internet no respondió: solo se muestran los mercados del catálogo.")');
    // The rows and the focus stay where they were.
    assert.deepEqual(await p.$$eval('#d-resultados li', (n) => n.map((x) => x.dataset.sim)), filas);
    assert.equal(await p.evaluate(() => document.activeElement.dataset.id), 'duka:materia:XAUUSD:1h');
    assert.match(await p.textContent('#d-buscando'), /^\d+ resultados?$/);
    await captura(p, 'datos-sin-red');
  });

  test('un CSV pequeño se importa; uno de más de 400 MB no se envía', async () => {
    const p = b.pagina;
    let csv = 'Datetime,Open,High,Low,Close\n';
    for (let i = 0; i < 500; i++) csv += `${new Date(Date.UTC(2024, 0, 2) + 3600e3 * i).toISOString().slice(0, 19).replace('T', ' ')},1.1,1.2,1.0,1.1\n`;
    const pequeno = path.join(carpeta.raiz, 'eurusd.csv');
    fs.writeFileSync(pequeno, csv);
    const grande = path.join(carpeta.raiz, 'grande.csv');
    fs.closeSync(fs.openSync(grande, 'w'));
    fs.truncateSync(grande, 401 * 1024 * 1024); // sparse: no disk used

    await tabHasta(p, '#i-clase');
    await p.selectOption('#i-clase', 'forex');
    await escribir(p, '#i-sim', 'eur/usd');
    await p.setInputFiles('#i-archivo', pequeno);
    await pulsar(p, '#i-importar');
    await p.waitForSelector('.mensaje.ok:text-is("EURUSD importado: 500 velas de 1h del 2024-01-02 al 2024-01-22.")');

    let subidas = 0;
    const contar = (r) => r.url().includes('/api/importar') && subidas++;
    p.on('request', contar);
    await p.setInputFiles('#i-archivo', grande);
    await pulsar(p, '#i-importar');
    await p.waitForSelector('.mensaje.error:text-is("El archivo pasa de 400 MB.")');
    await p.waitForTimeout(300);
    p.off('request', contar);
    assert.equal(subidas, 0);
  });

  test('lo que dice una importación sobre sus fechas y sus filas se queda a la vista', async () => {
    const p = b.pagina;
    // Every hour of February 2023 written month first, and one date that does not exist.
    const dos = (n) => String(n).padStart(2, '0');
    let csv = 'Datetime,Open,High,Low,Close\n';
    for (let d = 1; d <= 28; d++) for (let h = 0; h < 24; h++) csv += `02/${dos(d)}/2023 ${dos(h)}:00,1.1,1.2,1.0,1.1\n`;
    csv += '02/29/2023 00:00,1.1,1.2,1.0,1.1\n';
    const archivo = path.join(carpeta.raiz, 'febrero.csv');
    fs.writeFileSync(archivo, csv);
    await p.selectOption('#i-clase', 'forex');
    await p.fill('#i-sim', 'EURUSD');
    await p.setInputFiles('#i-archivo', archivo);
    await pulsar(p, '#i-importar');
    const texto = 'EURUSD importado: 672 velas de 1h del 2023-02-01 al 2023-02-28 (fechas leídas como mes/día/año). ' +
      'Queda fuera 1 fila sin fecha, hora o precios válidos; es la línea 674: «02/29/2023 00:00,1.1,1.2,1.0,1.1».';
    await p.waitForSelector(`#i-resultado.ok:text-is("${texto}")`);
    // The passing message goes by itself; the result of the import stays.
    await p.waitForSelector(`.mensaje.ok:text-is("${texto}")`, {state: 'detached'});
    assert.equal(await p.textContent('#i-resultado'), texto);
  });

  test('el catálogo marca lo descargado y nada sale de 127.0.0.1', async () => {
    const p = b.pagina;
    await pulsar(p, '#d-catalogo-det summary');
    await p.waitForSelector('#d-catalogo tbody tr');
    // The series imported by the previous test carries the mark; the others do not.
    const marcadas = await p.$$eval('#d-catalogo tbody tr.bajado', (n) => n.map((x) => x.dataset.id));
    assert.deepEqual(marcadas, ['duka:forex:EURUSD:1h']);
    assert.match(await p.textContent('#d-catalogo tr.bajado'), /descargado/);
    assert.ok(!(await p.$eval('#d-catalogo tbody tr:not(.bajado)', (n) => n.textContent)).includes('descargado'));
    await captura(p, 'datos-catalogo');
    await p.keyboard.press('Enter'); // closed again: its 233 check boxes leave the tab order
    assert.deepEqual(b.fuera, []);
    assert.deepEqual(b.fallos, []);
  });

  test('MetaTrader 5: la instalación, su script y un archivo exportado importado con reloj a mano', async () => {
    const p = b.pagina;
    await pulsar(p, 'button[data-vista="metatrader"]');
    await p.waitForSelector('#m-instalaciones li[data-script="no"]');
    const fila = await p.waitForSelector('#m-exportados tbody tr');
    assert.ok((await fila.textContent()).includes('<b>Euro</b>'));
    assert.equal(await p.$$eval('#m-exportados b', (n) => n.length), 0);
    // Once installed, the view reads the installation again and draws its lists
    // anew: marking a file before that would mark a box about to be replaced.
    const relectura = p.waitForResponse((r) => r.url().includes('/api/mt5_estado'));
    await pulsar(p, '#m-script');
    await p.waitForSelector('.mensaje:has-text("Script instalado en 1 MetaTrader 5")');
    await relectura;
    await fotogramas(p);
    await irEnTabla(p, '#m-exportados', 'input[data-ruta]');
    await p.keyboard.press('Space');
    await tabHasta(p, '#m-servidores [data-servidor="Broker-Demo"] input[type=checkbox]');
    await p.keyboard.press('Space');
    await captura(p, 'metatrader');
    await p.evaluate(() => document.getElementById('mensajes').replaceChildren());
    await pulsar(p, '#m-importar');
    const r = await p.waitForSelector('#mensajes .mensaje');
    assert.match(await r.getAttribute('class'), /ok/, await r.textContent());
  });

  test('Interactive Brokers: probar con la rueda girando, buscar y descargar un contrato', async () => {
    const p = b.pagina;
    await pulsar(p, 'button[data-vista="ib"]');
    await pulsar(p, '#ib-probar');
    await p.waitForSelector('#ib-espera:not([hidden])');
    assert.ok(await p.$eval('#ib-probar', (n) => n.disabled));
    fs.writeFileSync(path.join(carpeta.datos, 'falsas', 'ib_suelta'), '');
    await p.waitForSelector('#ib-conexion:text-is("Conectado por el puerto 7497 (TWS), versión 176.")');
    assert.ok(await p.$eval('#ib-espera', (n) => n.hidden));
    await escribir(p, '#ib-q', 'apple');
    await p.keyboard.press('Enter');
    const fila = await p.waitForSelector('#ib-resultados tr[data-conid="265598"]');
    assert.ok((await fila.textContent()).includes('<i>APPLE</i> INC'));
    await irEnTabla(p, '#ib-resultados', 'input[data-conid="265598"]');
    await p.keyboard.press('Space');
    await captura(p, 'ib');
    // The queued market download of the first test may still be running.
    await hasta(async () => {
      await pulsar(p, '#ib-descargar');
      const m = await p.waitForSelector('#mensajes .mensaje:has-text("descarga"), #mensajes .mensaje:has-text("Descargando 1 mercado")');
      const texto = await m.textContent();
      await p.evaluate(() => document.getElementById('mensajes').replaceChildren());
      return texto.startsWith('Descargando 1 mercado de Interactive Brokers');
    });
    const args = path.join(carpeta.datos, 'falsas', 'ib.args');
    await hasta(() => fs.existsSync(args) && fs.readFileSync(args, 'utf8').includes('"descargar"'));
    const orden = fs.readFileSync(args, 'utf8').trim().split('\n').map((l) => JSON.parse(l)).find((a) => a[0] === 'descargar');
    const pedido = JSON.parse(orden[1]);
    assert.deepEqual(pedido.items.map((x) => x.conId), [265598]);
    assert.deepEqual(pedido.velas, ['1h', '1d']);
    assert.deepEqual(b.fuera, []);
    assert.deepEqual(b.fallos, []);
  });
});
