// The panel's webhook page: a dead delivery is listed with its retry button, the page passes
// axe and the Nu HTML Checker, and the button makes the delivery pending again.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { test } from "node:test";
import {
  abrirNavegador,
  baseUrl,
  caminhoDoArtefato,
  codigoUnico,
  mensagensDoVnu,
  violacoesDoAxe,
} from "./helpers.mjs";

function psql(sql) {
  const url = process.env.NPS_DATABASE_URL;
  if (!url) throw new Error("NPS_DATABASE_URL is not set");
  return execFileSync("psql", [url, "-X", "-q", "-At", "-c", sql], { encoding: "utf8" }).trim();
}

// A delivered and a dead delivery for destination `destino`; gives the dead one's event id.
function semear(destino) {
  const linha = (estado, erro) =>
    psql(
      `WITH v AS (INSERT INTO uzonps_webhook_eventos (tipo, tabela, registro_id, produto, ` +
        `produto_nome, nota, justificativa, inquilino_codigo, inquilino_nome, usuario_codigo, ` +
        `usuario_nome, pedido_criado_em, respondido_em, atualizado_em) VALUES ` +
        `('resposta.finalizada', 'nps_teste', gen_random_uuid(), 'teste', 'Teste', 3, ` +
        `'<b>ruim</b>', 'T1', 'Loja & Cia', 'u1', 'Pessoa', now(), now(), now()) RETURNING id) ` +
        `INSERT INTO uzonps_webhook_entregas (evento_id, destino, estado, tentativas, ` +
        `ultimo_status, ultima_latencia_ms, ultimo_erro, ultima_tentativa_em) SELECT id, ` +
        `'${destino}', '${estado}', 3, 500, 41, '${erro}', now() FROM v RETURNING evento_id`,
    );
  linha("entregue", "");
  return linha("morta", "HTTP 500 <script>");
}

test("the webhook page lists a dead delivery and retries it", async () => {
  const destino = codigoUnico("destino").toLowerCase();
  const morta = semear(destino);
  const navegador = await abrirNavegador();
  try {
    const pagina = await navegador.newPage({ viewport: { width: 1280, height: 900 } });
    await pagina.goto(`${baseUrl()}/painel/login`);
    await pagina.fill("input[name=senha]", process.env.NPS_SENHA_PAINEL);
    await Promise.all([pagina.waitForURL(/\/painel/), pagina.click("button[type=submit]")]);
    await pagina.goto(`${baseUrl()}/painel/webhooks`);
    // On a phone as on a desktop the tables scroll inside their cards, never the page.
    for (const largura of [390, 1366]) {
      await pagina.setViewportSize({ width: largura, height: 900 });
      await pagina.screenshot({ path: caminhoDoArtefato(`webhooks-${largura}.png`), fullPage: true });
      assert.equal(
        await pagina.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth),
        true,
        `${largura} px`,
      );
    }

    const mortas = pagina.locator("h2", { hasText: "Mortas" }).locator("xpath=..");
    const linha = mortas.locator("tr", { hasText: morta });
    assert.equal(await linha.count(), 1);
    assert.match(await linha.innerText(), /HTTP 500 <script>/);
    assert.deepEqual(await violacoesDoAxe(pagina), []);
    assert.deepEqual(mensagensDoVnu({ webhooks: await pagina.content() }), []);

    await Promise.all([
      pagina.waitForURL(/\/painel\/webhooks$/),
      linha.getByRole("button", { name: "Reenviar" }).click(),
    ]);
    assert.equal(await mortas.locator("tr", { hasText: morta }).count(), 0);
    assert.equal(
      psql(`SELECT estado FROM uzonps_webhook_entregas WHERE evento_id = '${morta}'`),
      "pendente",
    );
  } finally {
    await navegador.close();
  }
});
