// The widget's checks through the built WebAssembly module and its loader, in the browser. The
// widget files are served from the staged web/static by request interception, so no server is
// involved.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { abrirNavegador, implantacao, raizDoRepositorio } from "./helpers.mjs";

const ORIGEM = "http://widget.test";
const ESTATICOS = path.join(implantacao, "web/static");

// The rules' cases, shared with the server's unit tests.
const tabela = JSON.parse(
  readFileSync(path.join(raizDoRepositorio, "tests/cases/validacao.json"), "utf8"),
);

// A value of the table: a text, null, or pieces where [text, n] is that text n times.
const valorDoCaso = (v) =>
  Array.isArray(v) ? v.map((p) => (Array.isArray(p) ? p[0].repeat(p[1]) : p)).join("") : v;

// How the script turns what the host application passes into the text it checks and sends:
// the server itself only ever receives text.
// [description, fields changed from the table's valid request, expected message or null]
const conversoes = [
  ["user code undefined", { usuario_codigo: undefined }, "usuario_codigo invalido"],
  ["numeric codes", { inquilino_codigo: 1001, usuario_codigo: 42 }, null],
  ["an object for a text", { usuario_nome: { nome: "Maria" } }, "usuario_nome invalido"],
];

let navegador;
let pagina;

before(async () => {
  assert.ok(
    existsSync(path.join(ESTATICOS, "u-zo.nps.wasm")),
    "build/deploy/web/static/u-zo.nps.wasm is missing: build the default target first",
  );
  navegador = await abrirNavegador();
  pagina = await navegador.newPage();
  await pagina.route(`${ORIGEM}/**`, (rota) => {
    const url = new URL(rota.request().url());
    if (url.pathname === "/") {
      return rota.fulfill({
        contentType: "text/html",
        body: '<!doctype html><script src="/static/u-zo.nps.js"></script>',
      });
    }
    if (url.pathname.startsWith("/static/")) {
      return rota.fulfill({ path: path.join(ESTATICOS, url.pathname.slice("/static/".length)) });
    }
    return rota.fulfill({ status: 599, body: "unexpected request" });
  });
  await pagina.goto(`${ORIGEM}/`);
});

after(async () => {
  await navegador?.close();
});

async function validar(mudancas) {
  const dados = { ...tabela.valido, ...mudancas };
  return pagina.evaluate((d) => window.UzoNps.validar(d), dados);
}

test("the module applies the server's rules for a survey request", async () => {
  for (const caso of tabela.pedido) {
    const mudancas = Object.fromEntries(
      Object.entries(caso.campos).map(([campo, v]) => [campo, valorDoCaso(v)]),
    );
    assert.equal(await validar(mudancas), caso.erro, caso.caso);
  }
});

test("the script reads numbers as text and refuses other values", async () => {
  for (const [descricao, mudancas, esperado] of conversoes) {
    assert.equal(await validar(mudancas), esperado, descricao);
  }
});

test("the module takes a 0 only for a product on the 0-10 scale, as the server does", async () => {
  for (const caso of tabela.nota) {
    const got = await pagina.evaluate(
      ([n, e]) => window.UzoNps.validarNota(n, e),
      [caso.nota, caso.escala],
    );
    assert.equal(got, caso.erro, caso.caso);
  }
});
