// axe-core finds no violation, of any impact, on the pages people see: the form in each of its
// states, the form inside the widget on a host page of another origin, the README page and the
// test page, on a phone and on a desktop.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import {
  abrirHospedeira,
  abrirNavegador,
  baseUrl,
  codigoUnico,
  novoFormulario,
  violacoesDoAxe,
} from "./helpers.mjs";

const TAMANHOS = {
  telefone: { width: 390, height: 844 },
  desktop: { width: 1366, height: 768 },
};

describe("axe-core", () => {
  let navegador;
  before(async () => {
    navegador = await abrirNavegador();
  });
  after(async () => {
    await navegador?.close();
  });

  for (const [nomeDoTamanho, viewport] of Object.entries(TAMANHOS)) {
    describe(nomeDoTamanho, () => {
      test("the form before, with a score and finished", async () => {
        const f = await novoFormulario();
        const pagina = await navegador.newPage({ viewport });
        await pagina.goto(f.url);
        assert.deepEqual(await violacoesDoAxe(pagina), [], "before");
        await pagina.getByRole("button", { name: "8", exact: true }).click();
        await pagina.locator('button.nota[data-nota="8"][aria-pressed="true"]').waitFor();
        assert.deepEqual(await violacoesDoAxe(pagina), [], "with a score");
        await pagina.getByRole("button", { name: "Enviar" }).click();
        await pagina.getByRole("heading", { name: "Obrigado pela sua resposta!" }).waitFor();
        assert.deepEqual(await violacoesDoAxe(pagina), [], "finished");
        await pagina.close();
      });

      test("the widget's form on a host page of another origin", async () => {
        const hospedeira = await abrirHospedeira({ produto_nome: "Teste Acessibilidade" });
        try {
          const pagina = await navegador.newPage({ viewport });
          await pagina.goto(hospedeira.url);
          const form = pagina.frameLocator("iframe");
          await form.getByRole("button", { name: "Enviar" }).waitFor();
          assert.deepEqual(await violacoesDoAxe(pagina), [], "open");
          await form.getByRole("button", { name: "2", exact: true }).click();
          await form.locator('button.nota[data-nota="2"][aria-pressed="true"]').waitFor();
          await form.getByRole("button", { name: "Enviar" }).click();
          await form.getByRole("heading", { name: "Obrigado pela sua resposta!" }).waitFor();
          assert.deepEqual(await violacoesDoAxe(pagina), [], "finished");
          await pagina.close();
        } finally {
          await hospedeira.close();
        }
      });

      test("the README page and the test page with its widget open", async () => {
        const pagina = await navegador.newPage({ viewport });
        await pagina.goto(`${baseUrl()}/`);
        assert.deepEqual(await violacoesDoAxe(pagina), [], "README");

        const q = new URLSearchParams({
          produto_nome: "Teste Acessibilidade",
          inquilino_codigo: codigoUnico("inq"),
          usuario_codigo: codigoUnico("usu"),
        });
        await pagina.goto(`${baseUrl()}/teste.html?${q}`);
        await pagina.frameLocator("iframe").getByRole("button", { name: "Enviar" }).waitFor();
        assert.deepEqual(await violacoesDoAxe(pagina), [], "teste.html");
        await pagina.close();
      });
    });
  }
});
