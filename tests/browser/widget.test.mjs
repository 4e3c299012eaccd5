// The widget on the test page, against the real server and database: it asks, shows the form in
// its dialog, closes when the form is finished, and refuses bad data before any request.
import assert from "node:assert/strict";
import http from "node:http";
import { after, before, describe, test } from "node:test";
import {
  abrirNavegador,
  baseUrl,
  caminhoDoArtefato,
  codigoUnico,
  lerRegistro,
} from "./helpers.mjs";

function paginaDeTeste(dados) {
  const q = new URLSearchParams({
    produto_nome: "Teste Widget",
    inquilino_codigo: codigoUnico("inq"),
    usuario_codigo: codigoUnico("usu"),
    ...dados,
  });
  return `${baseUrl()}/teste.html?${q}`;
}

async function resultado(pagina) {
  return pagina.evaluate(() => window.resultadoNps);
}

describe("widget", () => {
  let navegador;
  before(async () => {
    navegador = await abrirNavegador();
  });
  after(async () => {
    await navegador?.close();
  });

  test("shows the survey, closes once it is finished, and asks nothing on reload", async () => {
    const pagina = await navegador.newPage({ viewport: { width: 1280, height: 800 } });
    await pagina.goto(paginaDeTeste({}));
    const r = await resultado(pagina);
    assert.equal(r.pode_abrir, true, JSON.stringify(r));
    assert.equal(r.produto, "teste_widget");

    const dialogo = pagina.getByRole("dialog", { name: "Pesquisa de satisfação" });
    await dialogo.waitFor();
    assert.equal(await dialogo.getAttribute("aria-modal"), "true");
    const form = pagina.frameLocator('iframe[title="Pesquisa de satisfação"]');
    await form.getByRole("button", { name: "9", exact: true }).click();
    await form.locator('button.nota[data-nota="9"][aria-pressed="true"]').waitFor();
    await form.getByLabel("Conte o motivo da sua nota").fill("Pelo widget");
    await pagina.screenshot({ path: caminhoDoArtefato("widget-desktop.png") });
    await form.getByRole("button", { name: "Enviar" }).click();
    await form.getByRole("heading", { name: "Obrigado pela sua resposta!" }).waitFor();
    await dialogo.waitFor({ state: "detached" });
    assert.deepEqual(lerRegistro(r.produto, r.id), {
      status: "respondido",
      nota: 9,
      justificativa: "Pelo widget",
    });

    await pagina.reload();
    assert.deepEqual(await resultado(pagina), { pode_abrir: false, motivo: "resposta_recente" });
    assert.equal(await pagina.getByRole("dialog").count(), 0);
    await pagina.close();
  });

  test("a host page on another origin gets the survey from the script's own server", async () => {
    const dados = {
      produto_nome: "Teste Widget",
      inquilino_codigo: codigoUnico("inq"),
      inquilino_nome: "Outra Origem",
      usuario_codigo: codigoUnico("usu"),
      usuario_nome: "Pessoa",
    };
    // The host application: a page on its own port, so on another origin than the server.
    const hospedeira = http.createServer((_, res) => {
      res.setHeader("Content-Type", "text/html; charset=utf-8");
      res.end(`<!doctype html><body><script src="${baseUrl()}/static/u-zo.nps.js"></script>
        <script>window.resultadoNps = UzoNps.iniciar(${JSON.stringify(dados)});</script>`);
    });
    await new Promise((ok) => hospedeira.listen(0, "127.0.0.1", ok));
    try {
      const pagina = await navegador.newPage();
      await pagina.goto(`http://127.0.0.1:${hospedeira.address().port}/`);
      const r = await resultado(pagina);
      assert.equal(r.pode_abrir, true, JSON.stringify(r));
      const form = pagina.frameLocator("iframe");
      await form.getByRole("button", { name: "4", exact: true }).click();
      await form.locator('button.nota[data-nota="4"][aria-pressed="true"]').waitFor();
      await form.getByRole("button", { name: "Enviar" }).click();
      await pagina.getByRole("dialog").waitFor({ state: "detached" });
      assert.equal(lerRegistro(r.produto, r.id).status, "respondido");
      await pagina.close();
    } finally {
      hospedeira.close();
    }
  });

  test("Escape in the form or on the page, or the close button, dismisses it", async (t) => {
    const modos = {
      "Escape in the form": async (pagina) => {
        const form = pagina.frameLocator('iframe[title="Pesquisa de satisfação"]');
        await form.getByRole("button", { name: "5", exact: true }).focus();
        await pagina.keyboard.press("Escape");
      },
      "Escape on the page": (pagina) => pagina.keyboard.press("Escape"),
      "close button": (pagina) => pagina.getByRole("button", { name: "Fechar pesquisa" }).click(),
    };
    for (const [nome, fechar] of Object.entries(modos)) {
      await t.test(nome, async () => {
        const pagina = await navegador.newPage({ viewport: { width: 390, height: 844 } });
        await pagina.goto(paginaDeTeste({}));
        await pagina.getByRole("dialog").waitFor();
        const fechado = pagina.evaluate(
          () =>
            new Promise((ok) =>
              window.addEventListener("u-zo.nps:fechado", (e) => ok(e.detail), { once: true }),
            ),
        );
        const form = pagina.frameLocator("iframe");
        await form.getByRole("button", { name: "5", exact: true }).waitFor();
        if (nome === "close button") {
          await pagina.screenshot({ path: caminhoDoArtefato("widget-telefone.png") });
        }
        await fechar(pagina);
        const detalhe = await fechado;
        assert.equal(detalhe.finalizado, false);
        assert.equal(await pagina.getByRole("dialog").count(), 0);
        // The survey stays open on the server: the next visit is refused for that reason.
        await pagina.reload();
        assert.equal((await resultado(pagina)).motivo, "pedido_em_aberto");
        await pagina.close();
      });
    }
  });

  test("a bad e-mail is reported by the module and nothing reaches the server", async () => {
    const pagina = await navegador.newPage();
    const erros = [];
    const pedidos = [];
    pagina.on("console", (m) => m.type() === "error" && erros.push(m.text()));
    pagina.on("request", (r) => r.url().includes("/api/") && pedidos.push(r.url()));
    await pagina.goto(paginaDeTeste({ usuario_email: "maria@exemplo" }));
    assert.deepEqual(await resultado(pagina), { erro: "usuario_email invalido" });
    assert.deepEqual(erros, ["u-zo.nps: usuario_email invalido"]);
    assert.deepEqual(pedidos, []);
    await pagina.close();
  });
});
