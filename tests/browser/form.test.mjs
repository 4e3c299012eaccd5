// The survey form page, driven like a user would inside the widget's iframe, against the real
// server and database.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, test } from "node:test";
import {
  abrirNavegador,
  baseUrl,
  caminhoDoArtefato,
  codigoUnico,
  lerRegistro,
  novoFormulario,
} from "./helpers.mjs";

const TELEFONE = { width: 390, height: 844 };
const DESKTOP = { width: 1280, height: 800 };

function patchDe(pagina) {
  return pagina.waitForResponse((r) => r.request().method() === "PATCH");
}

describe("form page", () => {
  let navegador;
  before(async () => {
    navegador = await abrirNavegador();
  });
  after(async () => {
    await navegador?.close();
  });

  test("a score, a comment and Enviar are stored and swapped in without a page load", async () => {
    const f = await novoFormulario();
    const pagina = await navegador.newPage({ viewport: TELEFONE });
    await pagina.goto(f.url);
    await pagina.evaluate(() => {
      window.marcadorDaPagina = "mesma pagina";
    });

    await pagina
      .getByRole("heading", {
        name: "Em uma escala de 1 a 10, quanto você recomendaria Teste Formulario a um colega?",
      })
      .waitFor();
    const notas = pagina.locator("button.nota");
    assert.equal(await notas.count(), 10);
    assert.deepEqual(await notas.evaluateAll((bs) => bs.map((b) => b.getAttribute("aria-pressed"))),
      Array(10).fill("false"));

    const resposta = patchDe(pagina);
    await pagina.getByRole("button", { name: "8", exact: true }).click();
    const pedido = (await resposta).request();
    assert.equal(pedido.headers()["hx-request"], "true");
    assert.deepEqual(JSON.parse(pedido.postData()), { nota: 8 });
    const endereco = new RegExp(`/api/u-zo\\.nps/${f.produto}/${f.id}\\?idioma=pt-BR$`);
    assert.match((await resposta).url(), endereco);
    // The pressed state now comes from the server's fragment.
    await pagina.locator('button.nota[data-nota="8"][aria-pressed="true"]').waitFor();
    assert.deepEqual(lerRegistro(f.produto, f.id), {
      status: "pedido",
      nota: 8,
      justificativa: "",
    });

    const comentario = "Atende bem, mas <poderia> ser mais rápido & simples";
    await pagina.getByLabel("Conte o motivo da sua nota").fill(comentario);
    await pagina.screenshot({ path: caminhoDoArtefato("formulario-telefone.png"), fullPage: true });
    await pagina.setViewportSize(DESKTOP);
    await pagina.screenshot({ path: caminhoDoArtefato("formulario-desktop.png") });

    const final = patchDe(pagina);
    await pagina.getByRole("button", { name: "Enviar" }).click();
    assert.deepEqual(JSON.parse((await final).request().postData()), {
      nota: 8,
      justificativa: comentario,
      finalizar: true,
    });
    await pagina.getByRole("heading", { name: "Obrigado pela sua resposta!" }).waitFor();
    assert.equal(await pagina.evaluate(() => window.marcadorDaPagina), "mesma pagina");
    assert.deepEqual(lerRegistro(f.produto, f.id), {
      status: "respondido",
      nota: 8,
      justificativa: comentario,
    });
    await pagina.screenshot({ path: caminhoDoArtefato("obrigado-desktop.png") });
    await pagina.setViewportSize(TELEFONE);
    await pagina.screenshot({ path: caminhoDoArtefato("obrigado-telefone.png") });

    // An answered survey opens on its thank-you state.
    await pagina.reload();
    await pagina.getByRole("heading", { name: "Obrigado pela sua resposta!" }).waitFor();
    assert.equal(await pagina.locator("button.nota").count(), 0);
    await pagina.close();
  });

  test("the stored score and comment are shown, the comment as text", async () => {
    const f = await novoFormulario();
    const comentario = '<b id="injetado">negrito</b> & "aspas"';
    const r = await fetch(`${baseUrl()}/api/u-zo.nps/${f.produto}/${f.id}`, {
      method: "PATCH",
      body: JSON.stringify({ nota: 3, justificativa: comentario }),
    });
    assert.equal(r.status, 200);

    const pagina = await navegador.newPage({ viewport: DESKTOP });
    await pagina.goto(f.url);
    assert.equal(await pagina.getByLabel("Conte o motivo da sua nota").inputValue(), comentario);
    assert.equal(await pagina.locator("#injetado").count(), 0);
    const marcadas = pagina.locator('button.nota[aria-pressed="true"]');
    assert.deepEqual(await marcadas.allTextContents(), ["3"]);
    await pagina.close();
  });

  test("keyboard alone answers the survey, and focus stays where the user is", async () => {
    const f = await novoFormulario();
    const pagina = await navegador.newPage({ viewport: TELEFONE });
    await pagina.goto(f.url);

    await pagina.keyboard.press("Tab");
    assert.equal(await pagina.evaluate(() => document.activeElement.dataset.nota), "1");
    await pagina.keyboard.press("ArrowRight");
    await pagina.keyboard.press("ArrowRight");
    const resposta = patchDe(pagina);
    await pagina.keyboard.press("Enter");
    await resposta;
    await pagina.locator('button.nota[data-nota="3"][aria-pressed="true"]').waitFor();
    // The swapped-in button 3 has the focus, not the page.
    assert.equal(await pagina.evaluate(() => document.activeElement.dataset.nota), "3");

    await pagina.locator("#nps-justificativa").focus();
    await pagina.keyboard.type("Pelo teclado");
    await pagina.keyboard.press("Tab");
    const final = patchDe(pagina);
    await pagina.keyboard.press("Enter");
    await final;
    await pagina.getByRole("heading", { name: "Obrigado pela sua resposta!" }).waitFor();
    assert.deepEqual(lerRegistro(f.produto, f.id), {
      status: "respondido",
      nota: 3,
      justificativa: "Pelo teclado",
    });
    await pagina.close();
  });

  test("a comment typed before choosing a score survives the swap", async () => {
    const f = await novoFormulario();
    const pagina = await navegador.newPage({ viewport: DESKTOP });
    await pagina.goto(f.url);
    await pagina.getByLabel("Conte o motivo da sua nota").fill("escrito antes da nota");
    const resposta = patchDe(pagina);
    await pagina.getByRole("button", { name: "10", exact: true }).click();
    await resposta;
    await pagina.locator('button.nota[data-nota="10"][aria-pressed="true"]').waitFor();
    assert.equal(
      await pagina.getByLabel("Conte o motivo da sua nota").inputValue(),
      "escrito antes da nota",
    );
    await pagina.close();
  });

  test("failures are explained in Portuguese and nothing is marked as stored", async (t) => {
    const casos = [
      {
        nome: "server failure",
        rota: (r) => r.fulfill({ status: 500, contentType: "text/plain", body: "db" }),
        mensagem: "Não conseguimos salvar sua resposta agora. Tente novamente em instantes.",
      },
      {
        nome: "no network",
        rota: (r) => r.abort("internetdisconnected"),
        mensagem: "Sem conexão com o servidor. Verifique sua internet e tente novamente.",
      },
    ];
    for (const caso of casos) {
      await t.test(caso.nome, async () => {
        const f = await novoFormulario();
        const pagina = await navegador.newPage({ viewport: DESKTOP });
        await pagina.goto(f.url);
        await pagina.route("**/api/u-zo.nps/**", caso.rota);
        await pagina.getByRole("button", { name: "6", exact: true }).click();
        await pagina.getByRole("alert").filter({ hasText: caso.mensagem }).waitFor();
        assert.equal(await pagina.locator('button.nota[aria-pressed="true"]').count(), 0);
        assert.equal(lerRegistro(f.produto, f.id).nota, null);
        await pagina.close();
      });
    }

    await t.test("Enviar without a score asks for one and sends nothing", async () => {
      const f = await novoFormulario();
      const pagina = await navegador.newPage({ viewport: DESKTOP });
      const patches = [];
      pagina.on("request", (r) => r.method() === "PATCH" && patches.push(r.url()));
      await pagina.goto(f.url);
      await pagina.getByRole("button", { name: "Enviar" }).click();
      await pagina
        .getByRole("alert")
        .filter({ hasText: "Escolha uma nota de 1 a 10 antes de enviar." })
        .waitFor();
      assert.deepEqual(patches, []);
      await pagina.close();
    });
  });
});

describe("form page on the 0-10 scale", () => {
  let navegador;
  before(async () => {
    navegador = await abrirNavegador();
  });
  after(async () => {
    await navegador?.close();
  });

  test("eleven scores in one row on a 390 px phone, and a 0 is stored", async () => {
    const nome = codigoUnico("Escala Zero").replace(/-/g, " ");
    const f = await novoFormulario(nome);
    execFileSync(
      "psql",
      [process.env.NPS_DATABASE_URL, "-X", "-q", "-c",
        `insert into uzonps_config_produto (produto, escala) values ('${f.produto}', '0-10')`],
      { encoding: "utf8" },
    );
    const pagina = await navegador.newPage({ viewport: TELEFONE });
    await pagina.goto(f.url);
    await pagina.getByRole("heading", { name: /^Em uma escala de 0 a 10, quanto você recomendaria/ })
      .waitFor();
    const notas = pagina.locator("button.nota");
    assert.deepEqual(await notas.allTextContents(), Array.from({ length: 11 }, (_, k) => String(k)));
    const caixas = await notas.evaluateAll((bs) => bs.map((b) => b.getBoundingClientRect()));
    assert.equal(new Set(caixas.map((c) => Math.round(c.top))).size, 1, "one row");
    const largura = await pagina.evaluate(() => document.documentElement.clientWidth);
    assert.ok(caixas.every((c) => c.left >= 0 && c.right <= largura), "all inside the screen");
    assert.ok(caixas.every((c) => c.width >= 24 && c.height >= 44), "each still a target");
    assert.equal(
      await pagina.evaluate(() => document.documentElement.scrollWidth),
      largura,
      "nothing scrolls sideways",
    );
    await pagina.screenshot({ path: caminhoDoArtefato("formulario-0a10-telefone.png"), fullPage: true });

    const resposta = patchDe(pagina);
    await pagina.getByRole("button", { name: "0", exact: true }).click();
    assert.deepEqual(JSON.parse((await resposta).request().postData()), { nota: 0 });
    await pagina.locator('button.nota[data-nota="0"][aria-pressed="true"]').waitFor();
    await pagina.getByRole("button", { name: "Enviar" }).click();
    await pagina.getByRole("heading", { name: "Obrigado pela sua resposta!" }).waitFor();
    assert.deepEqual(lerRegistro(f.produto, f.id), { status: "respondido", nota: 0, justificativa: "" });
    await pagina.close();
  });
});
