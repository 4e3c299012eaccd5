// The widget on a host page with a strict Content-Security-Policy that lists the server for
// scripts, frames and requests: with 'wasm-unsafe-eval' the module checks the data before the
// request; without it the survey still opens, the server does the checking, and one warning says
// so.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { abrirHospedeira, abrirNavegador, baseUrl, caminhoDoArtefato } from "./helpers.mjs";

// The policy the README gives a host, with nothing allowed inline but the host's own script.
function politica(comWasm) {
  const servidor = new URL(baseUrl()).origin;
  const wasm = comWasm ? " 'wasm-unsafe-eval'" : "";
  return [
    "default-src 'self'",
    `script-src 'self' 'nonce-hospedeira' ${servidor}${wasm}`,
    `frame-src ${servidor}`,
    `connect-src 'self' ${servidor}`,
    "style-src 'self'",
    "object-src 'none'",
    "base-uri 'none'",
  ].join("; ");
}

const CASOS = [
  { nome: "with 'wasm-unsafe-eval'", comWasm: true, avisos: 0 },
  { nome: "without 'wasm-unsafe-eval'", comWasm: false, avisos: 1 },
];

describe("widget under a host's Content-Security-Policy", () => {
  let navegador;
  before(async () => {
    navegador = await abrirNavegador();
  });
  after(async () => {
    await navegador?.close();
  });

  for (const caso of CASOS) {
    test(`${caso.nome}: the survey opens, styled, and bad data is still refused`, async () => {
      const ok = await abrirHospedeira({}, { politica: politica(caso.comWasm) });
      const ruim = await abrirHospedeira(
        { usuario_email: "maria@exemplo" },
        { politica: politica(caso.comWasm) },
      );
      try {
        const pagina = await navegador.newPage({ viewport: { width: 1280, height: 800 } });
        const avisos = [];
        const violacoes = [];
        pagina.on("console", (m) => {
          if (m.type() === "warning" && m.text().startsWith("u-zo.nps:")) avisos.push(m.text());
        });
        await pagina.exposeFunction("violacaoDaPolitica", (d) => violacoes.push(d));
        await pagina.addInitScript(() => {
          document.addEventListener("securitypolicyviolation", (e) =>
            window.violacaoDaPolitica(`${e.effectiveDirective} ${e.blockedURI}`),
          );
        });

        await pagina.goto(ok.url);
        const r = await pagina.evaluate(() => window.resultadoNps);
        assert.equal(r.pode_abrir, true, JSON.stringify(r));
        const dialogo = pagina.getByRole("dialog", { name: "Pesquisa de satisfação" });
        await dialogo.waitFor();
        // The dialog's own style sheet applied: it floats over the page.
        const posicao = await pagina.evaluate(() => {
          const raiz = document.querySelector("[data-uzo-nps]").shadowRoot;
          return getComputedStyle(raiz.querySelector(".fundo")).position;
        });
        assert.equal(posicao, "fixed");
        const form = pagina.frameLocator("iframe");
        await form.getByRole("button", { name: "Enviar" }).waitFor();
        await pagina.screenshot({
          path: caminhoDoArtefato(`csp-${caso.comWasm ? "com" : "sem"}-wasm.png`),
        });
        assert.equal(avisos.length, caso.avisos, avisos.join("\n"));
        if (caso.comWasm) assert.deepEqual(violacoes, []);
        else assert.ok(violacoes.every((v) => v.startsWith("script-src")), violacoes.join("\n"));

        // A bad e-mail: refused before any request by the module, or by the server without it.
        const pedidos = [];
        pagina.on("request", (q) => q.url().includes("/api/") && pedidos.push(q.url()));
        await pagina.goto(ruim.url);
        assert.deepEqual(await pagina.evaluate(() => window.resultadoNps), {
          erro: "usuario_email invalido",
        });
        assert.equal(pedidos.length, caso.comWasm ? 0 : 1);
        await pagina.close();
      } finally {
        await ok.close();
        await ruim.close();
      }
    });
  }
});
