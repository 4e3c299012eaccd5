// The administration panel in a real browser: log in, read the monthly table, switch product,
// filter low scores and page through the answers.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { abrirNavegador, baseUrl, caminhoDoArtefato, codigoUnico, criarPedido } from "./helpers.mjs";

async function responder(produtoNome, nota) {
  const r = await criarPedido({
    produto_nome: produtoNome,
    inquilino_codigo: codigoUnico("inq"),
    usuario_codigo: codigoUnico("usu"),
  });
  assert.equal(r.pode_abrir, true, JSON.stringify(r));
  const resp = await fetch(`${baseUrl()}/api/u-zo.nps/${r.produto}/${r.id}`, {
    method: "PATCH",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ nota, justificativa: `nota ${nota}`, finalizar: true }),
  });
  assert.equal(resp.status, 200);
  return r.produto;
}

describe("panel", () => {
  let navegador;
  const sufixo = Math.random().toString(36).slice(2, 7);
  const produtoA = `Painel A ${sufixo}`;
  const produtoB = `Painel B ${sufixo}`;
  let normA;
  let normB;

  before(async () => {
    navegador = await abrirNavegador();
    // 52 answers for A, so its list has a second page; three for B.
    const notasA = Array.from({ length: 52 }, (_, i) => (i % 10) + 1);
    for (const n of notasA) normA = await responder(produtoA, n);
    for (const n of [10, 9, 2]) normB = await responder(produtoB, n);
  });
  after(async () => {
    await navegador?.close();
  });

  test("log in, read the report, switch product, filter and page", async () => {
    const senha = process.env.NPS_SENHA_PAINEL;
    assert.ok(senha, "NPS_SENHA_PAINEL is not set");
    const pagina = await navegador.newPage({ viewport: { width: 1280, height: 900 } });

    await pagina.goto(`${baseUrl()}/painel`);
    assert.match(pagina.url(), /\/painel\/login$/);
    await pagina.fill('input[name="senha"]', senha);
    await Promise.all([pagina.waitForURL(/\/painel$/), pagina.click('button[type="submit"]')]);

    await pagina.selectOption('select[name="produto"]', normB);
    await Promise.all([pagina.waitForNavigation(), pagina.click("text=Aplicar")]);
    const mes = pagina.locator("table").first().locator("tbody tr").first();
    // Two promoters and one detractor of three answers: NPS 33.
    assert.deepEqual(await mes.locator("td").allInnerTexts(), [
      await mes.locator("td").first().innerText(),
      "1",
      "0",
      "2",
      "3",
      "33",
    ]);

    await pagina.selectOption('select[name="produto"]', normA);
    await pagina.check('input[name="baixas"]');
    await Promise.all([pagina.waitForNavigation(), pagina.click("text=Aplicar")]);
    const notas = await pagina.locator("table").nth(1).locator("tbody tr td:nth-child(2)").allInnerTexts();
    assert.ok(notas.length > 0 && notas.every((n) => Number(n) <= 6), notas.join(","));

    await pagina.uncheck('input[name="baixas"]');
    await Promise.all([pagina.waitForNavigation(), pagina.click("text=Aplicar")]);
    assert.equal(await pagina.locator("table").nth(1).locator("tbody tr").count(), 50);
    await Promise.all([pagina.waitForNavigation(), pagina.click("text=Próxima")]);
    assert.match(await pagina.locator("text=/Página \\d+/").innerText(), /Página 2/);
    assert.equal(await pagina.locator("table").nth(1).locator("tbody tr").count(), 2);
    await pagina.screenshot({ path: caminhoDoArtefato("painel.png"), fullPage: true });
    await Promise.all([pagina.waitForNavigation(), pagina.click("text=Anterior")]);
    assert.match(await pagina.locator("text=/Página \\d+/").innerText(), /Página 1/);
    await pagina.close();
  });
});
