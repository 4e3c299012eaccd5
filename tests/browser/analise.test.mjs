// The panel's analysis page in a real browser, on a phone and on a desktop, and the
// accessibility of the panel's pages (axe-core, injected into each page).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { after, before, describe, test } from "node:test";
import { abrirNavegador, baseUrl, caminhoDoArtefato, codigoUnico, criarPedido } from "./helpers.mjs";

const axe = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

function psql(sql) {
  const url = process.env.NPS_DATABASE_URL;
  if (!url) throw new Error("NPS_DATABASE_URL is not set");
  execFileSync("psql", [url, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-c", sql]);
}

async function entrar(pagina) {
  const senha = process.env.NPS_SENHA_PAINEL;
  assert.ok(senha, "NPS_SENHA_PAINEL is not set");
  await pagina.goto(`${baseUrl()}/painel/login`);
  await pagina.fill('input[name="senha"]', senha);
  await Promise.all([pagina.waitForURL(/\/painel$/), pagina.click('button[type="submit"]')]);
}

async function violacoes(pagina) {
  await pagina.addScriptTag({ content: axe });
  const r = await pagina.evaluate(() => window.axe.run(document));
  return r.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
}

describe("analysis page", () => {
  let navegador;
  let produto;

  before(async () => {
    navegador = await abrirNavegador();
    const r = await criarPedido({
      produto_nome: `Analise ${Math.random().toString(36).slice(2, 7)}`,
      inquilino_codigo: codigoUnico("inq"),
      usuario_codigo: codigoUnico("usu"),
    });
    produto = r.produto;
    // Eighteen months of answers from 12 tenants, with two months left empty.
    psql(
      `INSERT INTO nps_${produto} (inquilino_codigo, inquilino_nome, usuario_nome, status,` +
        ` pedido_criado_em, respondido_em, nota, justificativa)` +
        ` SELECT 'inq' || (g % 12), 'Empresa ' || (g % 12), 'Pessoa', 'respondido',` +
        ` now() - (g % 18) * interval '1 month' - interval '1 day',` +
        ` now() - (g % 18) * interval '1 month', least(10, 1 + (g * 7) % 10 + (g % 18) / 5), 'ok'` +
        ` FROM generate_series(1, 900) g WHERE g % 18 NOT IN (4, 5)`,
    );
  });
  after(async () => {
    await navegador?.close();
  });

  for (const [largura, altura] of [
    [1366, 900],
    [390, 844],
  ]) {
    test(`the picture is visible at ${largura} px`, async () => {
      const pagina = await navegador.newPage({ viewport: { width: largura, height: altura } });
      await entrar(pagina);
      await pagina.goto(`${baseUrl()}/painel/analise?produto=${produto}&meses=18`);
      const grafico = pagina.locator('svg[aria-labelledby="tendencia-t tendencia-d"]');
      assert.ok(await grafico.isVisible());
      const caixa = await grafico.boundingBox();
      assert.ok(caixa.width >= Math.min(largura * 0.6, 520), JSON.stringify(caixa));
      assert.ok(caixa.height > 100, JSON.stringify(caixa));
      assert.ok((await pagina.locator("svg circle").count()) >= 15);
      const rolagem = await pagina.evaluate(() => [
        document.documentElement.scrollWidth,
        window.innerWidth,
      ]);
      assert.ok(rolagem[0] <= rolagem[1], `page scrolls sideways: ${rolagem}`);
      await pagina.screenshot({ path: caminhoDoArtefato(`analise-${largura}.png`), fullPage: true });
      await pagina.close();
    });
  }

  test("a tenant's link filters the page to it", async () => {
    const pagina = await navegador.newPage({ viewport: { width: 1366, height: 900 } });
    await entrar(pagina);
    await pagina.goto(`${baseUrl()}/painel/analise?produto=${produto}&meses=18`);
    const link = pagina.locator('a[href^="/painel/analise"][href*="inquilino="]').first();
    const codigo = new URL(await link.getAttribute("href"), baseUrl()).searchParams.get("inquilino");
    await Promise.all([pagina.waitForURL(/inquilino=/), link.click()]);
    assert.equal(await pagina.inputValue('input[name="inquilino"]'), codigo);
    assert.equal(await pagina.locator('a[href^="/painel/analise"][href*="inquilino="]').count(), 1);
    await pagina.close();
  });

  test("axe-core finds no violation on the login, panel and analysis pages", async () => {
    for (const largura of [1366, 390]) {
      const pagina = await navegador.newPage({ viewport: { width: largura, height: 900 } });
      await pagina.goto(`${baseUrl()}/painel/login`);
      assert.deepEqual(await violacoes(pagina), [], `login at ${largura}`);
      await entrar(pagina);
      for (const caminho of [`/painel?produto=${produto}`, `/painel/analise?produto=${produto}`]) {
        await pagina.goto(`${baseUrl()}${caminho}`);
        assert.deepEqual(await violacoes(pagina), [], `${caminho} at ${largura}`);
        const rolagem = await pagina.evaluate(() => [
          document.documentElement.scrollWidth,
          window.innerWidth,
        ]);
        assert.ok(rolagem[0] <= rolagem[1], `${caminho} scrolls sideways at ${largura}: ${rolagem}`);
      }
      await pagina.close();
    }
  });

  test("every control shows where the focus is", async () => {
    const pagina = await navegador.newPage({ viewport: { width: 1366, height: 900 } });
    await entrar(pagina);
    await pagina.goto(`${baseUrl()}/painel/analise?produto=${produto}`);
    for (let i = 0; i < 8; i++) {
      await pagina.keyboard.press("Tab");
      const contorno = await pagina.evaluate(() => {
        const s = getComputedStyle(document.activeElement);
        return [document.activeElement.tagName, s.outlineStyle, s.outlineWidth];
      });
      assert.notEqual(contorno[1], "none", JSON.stringify(contorno));
      assert.notEqual(contorno[2], "0px", JSON.stringify(contorno));
    }
    await pagina.close();
  });
});
