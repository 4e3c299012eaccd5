// A product's settings page: it passes axe and the Nu HTML Checker on a phone and a desktop
// with no sideways scroll, the browser's own post passes the panel's cross-site check, the
// next survey request follows the saved settings, and the product's page is linked from the
// panel.
import assert from "node:assert/strict";
import { test } from "node:test";
import {
  abrirNavegador,
  baseUrl,
  caminhoDoArtefato,
  codigoUnico,
  criarPedido,
  mensagensDoVnu,
  violacoesDoAxe,
} from "./helpers.mjs";

test("the product page saves the settings the next request follows", async () => {
  const produto = codigoUnico("produto").toLowerCase().replace(/[^a-z0-9]/g, "_");
  const pedido = () =>
    criarPedido({ produto_nome: produto, inquilino_codigo: "T", usuario_codigo: codigoUnico("u") });
  const aberto = await pedido();
  assert.equal(aberto.pode_abrir, true);
  const navegador = await abrirNavegador();
  try {
    const pagina = await navegador.newPage({ viewport: { width: 1366, height: 900 } });
    await pagina.goto(`${baseUrl()}/painel/login`);
    await pagina.fill("input[name=senha]", process.env.NPS_SENHA_PAINEL);
    await Promise.all([pagina.waitForURL(/\/painel/), pagina.click("button[type=submit]")]);
    await pagina.goto(`${baseUrl()}/painel?produto=${produto}`);
    await Promise.all([
      pagina.waitForURL(new RegExp(`/painel/produtos/${produto}$`)),
      pagina.getByRole("link", { name: "Configurações do produto" }).click(),
    ]);
    for (const largura of [390, 1366]) {
      await pagina.setViewportSize({ width: largura, height: 900 });
      await pagina.screenshot({ path: caminhoDoArtefato(`produto-${largura}.png`), fullPage: true });
      assert.equal(
        await pagina.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth),
        true,
        `${largura} px`,
      );
      assert.deepEqual(await violacoesDoAxe(pagina), [], `${largura} px`);
    }
    assert.deepEqual(mensagensDoVnu({ produto: await pagina.content() }), []);

    await pagina.getByLabel(/^Pausado/).check();
    await pagina.getByLabel("Dias sem nova pesquisa após uma resposta").fill("30");
    await pagina.getByLabel("Escala das notas").selectOption("0-10");
    await Promise.all([
      pagina.waitForURL(/\?salvo=1$/),
      pagina.getByRole("button", { name: "Salvar" }).click(),
    ]);
    await pagina.getByRole("status").filter({ hasText: "Configurações salvas." }).waitFor();
    assert.equal(await pagina.getByLabel(/^Pausado/).isChecked(), true);
    assert.equal(
      await pagina.getByLabel("Dias sem nova pesquisa após uma resposta").inputValue(),
      "30",
    );
    assert.equal(await pagina.getByLabel("Escala das notas").inputValue(), "0-10");
    const outro = await pedido();
    assert.deepEqual(outro, { pode_abrir: false, motivo: "pausado" });
  } finally {
    await navegador.close();
  }
});
