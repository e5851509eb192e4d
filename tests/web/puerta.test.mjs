// The door of the local server: a browser gets in only by the start-up
// address, once; another account of the machine, with no key, gets nothing.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {pathToFileURL} from 'node:url';
import {arrancar, carpetaDatos, fetchSinLlave, hasta, mercado, navegador} from './apoyo.mjs';

describe('puerta', () => {
  let carpeta, servidor, b;

  before(async () => {
    carpeta = carpetaDatos();
    mercado(carpeta.datos, 'accion', 'TST', 500);
    servidor = await arrancar(carpeta.datos);
    b = await navegador({llave: false});
  });

  after(async () => {
    await b?.nav.close();
    await servidor?.parar();
    carpeta?.borrar();
  });

  test('sin la llave nada responde', async () => {
    const r = await b.pagina.goto(servidor.url);
    assert.equal(r.status(), 403);
    assert.match(await b.pagina.textContent('body'), /^Acceso denegado: abra Trivela con la dirección que muestra al arrancar/);
    assert.equal((await fetchSinLlave(servidor.url + 'api/estado')).status, 403);
    const post = await fetchSinLlave(servidor.url + 'api/accion', {method: 'POST', body: '{"accion": "salir"}'});
    assert.equal(post.status, 403);
    assert.equal((await fetch(servidor.url + 'api/estado')).status, 200);
  });

  test('la dirección de arranque da la galleta una sola vez', async () => {
    const estado = b.pagina.waitForResponse((r) => new URL(r.url()).pathname.endsWith('/api/estado') && r.status() === 200);
    const r = await b.pagina.goto(servidor.entrada);
    assert.equal(r.status(), 200);
    await estado;
    assert.equal(new URL(b.pagina.url()).search, '');
    const [galleta] = await b.contexto.cookies(servidor.url);
    assert.equal(galleta.name, `trivela_${servidor.puerto}`);
    assert.match(galleta.value, /^[0-9a-f]{32}$/);
    assert.notEqual(galleta.value, servidor.token);
    assert.equal(galleta.httpOnly, true);
    assert.equal(galleta.sameSite, 'Strict');
    assert.equal(await b.pagina.evaluate(() => document.cookie), '');
    // The page's own requests ride on the cookie.
    const texto = await b.pagina.evaluate(async () => (await fetch('api/accion', {method: 'POST', body: '{"accion": "nada"}'})).json());
    assert.equal(texto.texto, 'Acción desconocida.');

    const otro = await navegador({llave: false});
    try {
      assert.equal((await otro.pagina.goto(servidor.entrada)).status(), 403);
    } finally {
      await otro.nav.close();
    }
  });
});

describe('puerta por la página del lanzador', () => {
  let carpeta, servidor, b;

  before(async () => {
    carpeta = carpetaDatos();
    mercado(carpeta.datos, 'accion', 'TST', 500);
    // The launcher writes its forwarding page and hands it to a program that does nothing.
    servidor = await arrancar(carpeta.datos, {abrir: 'true'});
    b = await navegador({llave: false});
  });

  after(async () => {
    await b?.nav.close();
    await servidor?.parar();
    carpeta?.borrar();
  });

  test('la página del lanzador lleva al navegador dentro', async () => {
    const pagina = path.join(carpeta.datos, 'abrir.html');
    await hasta(() => fs.existsSync(pagina), 120000, 'la página del lanzador');
    assert.equal(fs.statSync(pagina).mode & 0o777, 0o600);
    const estado = b.pagina.waitForResponse((r) => new URL(r.url()).pathname.endsWith('/api/estado') && r.status() === 200);
    await b.pagina.goto(pathToFileURL(pagina).href);
    await estado;
    assert.equal(new URL(b.pagina.url()).origin, new URL(servidor.url).origin);
    assert.equal(new URL(b.pagina.url()).search, '');
    const [galleta] = await b.contexto.cookies(servidor.url);
    assert.equal(galleta.name, `trivela_${servidor.puerto}`);
    // The page is spent: opening it again lets nobody in.
    const otro = await navegador({llave: false});
    try {
      const r = otro.pagina.waitForResponse((r) => new URL(r.url()).origin === new URL(servidor.url).origin);
      await otro.pagina.goto(pathToFileURL(pagina).href);
      assert.equal((await r).status(), 403);
    } finally {
      await otro.nav.close();
    }
  });
});
