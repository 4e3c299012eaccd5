// The widget's checks through the built WebAssembly module and its loader, in the browser. The
// widget files are served from the staged web/static by request interception, so no server is
// involved.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { abrirNavegador, implantacao } from "./helpers.mjs";

const ORIGEM = "http://widget.test";
const ESTATICOS = path.join(implantacao, "web/static");

const valido = {
  produto_nome: "ERP Web",
  inquilino_codigo: "empresa-001",
  inquilino_nome: "Padaria Pão Quente",
  usuario_codigo: "u-1",
  usuario_nome: "Maria Souza",
  usuario_email: "maria@example.com",
  usuario_telefone: "+55 11 90000-0000",
};

const emailDe = (n) => "a".repeat(n - "@b.com".length) + "@b.com";

// [description, fields changed from `valido`, expected message or null]
const casos = [
  ["a complete request", {}, null],
  ["product name of 64 bytes", { produto_nome: "p".repeat(64) }, null],
  ["product name of 65 bytes", { produto_nome: "p".repeat(65) }, "produto_nome invalido"],
  ["64 bytes inside spaces and tabs", { produto_nome: " \t" + "p".repeat(64) + "\t " }, null],
  ["product name of spaces", { produto_nome: "   " }, "produto_nome invalido"],
  ["only Unicode white space", { usuario_codigo: "\u3000\u0085\u00a0" }, "usuario_codigo invalido"],
  ["64 copies of ç (128 bytes)", { usuario_nome: "ç".repeat(64) }, null],
  ["65 copies of ç (130 bytes)", { usuario_nome: "ç".repeat(65) }, "usuario_nome invalido"],
  ["129-byte tenant name", { inquilino_nome: "n".repeat(129) }, "inquilino_nome invalido"],
  ["missing user code", { usuario_codigo: undefined }, "usuario_codigo invalido"],
  ["first of two missing", { produto_nome: null, inquilino_codigo: "" }, "produto_nome invalido"],
  [
    "e-mail before phone",
    { usuario_telefone: "9".repeat(65), usuario_email: "x" },
    "usuario_email invalido",
  ],
  ["empty e-mail", { usuario_email: "" }, null],
  ["blank e-mail", { usuario_email: " \t " }, null],
  ["capitals and spaces around", { usuario_email: "  Maria@Example.COM " }, null],
  ["no at sign", { usuario_email: "maria.example.com" }, "usuario_email invalido"],
  ["two at signs", { usuario_email: "a@b@c.com" }, "usuario_email invalido"],
  ["space inside", { usuario_email: "ma ria@example.com" }, "usuario_email invalido"],
  ["no full stop after the at sign", { usuario_email: "maria@example" }, "usuario_email invalido"],
  ["full stop first after the at sign", { usuario_email: "maria@.com" }, "usuario_email invalido"],
  ["full stop last", { usuario_email: "maria@example." }, "usuario_email invalido"],
  ["nothing before the at sign", { usuario_email: "@example.com" }, "usuario_email invalido"],
  ["shortest e-mail", { usuario_email: "a@b.c" }, null],
  ["two full stops in a row", { usuario_email: "a@b..c" }, null],
  ["vertical tab and no-break space inside", { usuario_email: "a\u000bb\u00a0@c.d" }, null],
  ["ideographic space around", { usuario_email: "\u3000a@b.c\u3000" }, null],
  ["e-mail of 254 bytes", { usuario_email: emailDe(254) }, null],
  ["e-mail of 255 bytes", { usuario_email: emailDe(255) }, "usuario_email invalido"],
  ["phone of 64 bytes", { usuario_telefone: "☎".repeat(21) + "9" }, null],
  ["phone of 65 bytes", { usuario_telefone: "9".repeat(65) }, "usuario_telefone invalido"],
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

test("the module applies the server's rules for a survey request", async () => {
  for (const [descricao, mudancas, esperado] of casos) {
    const dados = { ...valido, ...mudancas };
    const obtido = await pagina.evaluate((d) => window.UzoNps.validar(d), dados);
    assert.equal(obtido, esperado, descricao);
  }
});
