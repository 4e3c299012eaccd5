// The results API's OpenAPI document passes a maintained OpenAPI 3.1 validator, and the panel's
// personal-data page works in a browser: export a person, then anonymise them.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { compileErrors, validate } from "@readme/openapi-parser";
import {
  abrirNavegador,
  baseUrl,
  caminhoDoArtefato,
  codigoUnico,
  criarPedido,
  violacoesDoAxe,
} from "./helpers.mjs";

test("the OpenAPI document is valid OpenAPI 3.1", async () => {
  const r = await fetch(`${baseUrl()}/api/v1/openapi.json`);
  assert.equal(r.status, 200);
  const doc = await r.json();
  assert.equal(doc.openapi, "3.1.0");
  const resultado = await validate(structuredClone(doc));
  assert.equal(resultado.valid, true, resultado.valid ? "" : compileErrors(resultado));
  assert.deepEqual(resultado.warnings ?? [], []);

  // The validator reads the document as 3.1: the same text as 3.0 fails (3.0 has no type
  // lists such as ["string", "null"]), and damage that 3.1 forbids is caught.
  const como30 = { ...structuredClone(doc), openapi: "3.0.3" };
  const semInfo = structuredClone(doc);
  delete semInfo.info;
  const semDescricao = structuredClone(doc);
  delete semDescricao.paths["/produtos"].get.responses["200"].description;
  const parametroSemLugar = structuredClone(doc);
  delete parametroSemLugar.paths["/produtos/{produto}/respostas"].get.parameters[1].in;
  const refPerdida = structuredClone(doc);
  refPerdida.paths["/produtos"].get.responses["200"].content["application/json"].schema.$ref =
    "#/components/schemas/NaoExiste";
  for (const [porque, ruim] of Object.entries({
    como30,
    semInfo,
    semDescricao,
    parametroSemLugar,
    refPerdida,
  })) {
    assert.equal((await validate(ruim)).valid, false, porque);
  }
});

async function entrar(pagina) {
  await pagina.goto(`${baseUrl()}/painel/login`);
  await pagina.getByLabel("Senha").fill(process.env.NPS_SENHA_PAINEL);
  await pagina.getByRole("button", { name: "Entrar" }).click();
  await pagina.waitForURL(/\/painel$/);
}

describe("personal-data page", () => {
  let navegador;
  before(async () => {
    navegador = await abrirNavegador();
  });
  after(async () => {
    await navegador?.close();
  });

  test("exports a person and then anonymises them", async () => {
    const inquilino = codigoUnico("inq");
    const usuario = codigoUnico("usu");
    const nome = `Pessoa ${usuario}`;
    const r = await criarPedido({
      produto_nome: "Dados Pessoais Navegador",
      inquilino_codigo: inquilino,
      usuario_codigo: usuario,
      usuario_nome: nome,
    });
    assert.equal(r.pode_abrir, true, JSON.stringify(r));

    const pagina = await navegador.newPage({ viewport: { width: 390, height: 844 } });
    await entrar(pagina);
    await pagina.goto(`${baseUrl()}/painel/dados-pessoais`);
    assert.deepEqual(await violacoesDoAxe(pagina), []);
    for (const largura of [1366, 390]) {
      await pagina.setViewportSize({ width: largura, height: 844 });
      await pagina.screenshot({
        path: caminhoDoArtefato(`dados-pessoais-${largura}.png`),
        fullPage: true,
      });
      assert.equal(
        await pagina.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth),
        true,
        `${largura} px`,
      );
    }

    const exportar = pagina.locator('form[action$="/exportar"]');
    await exportar.getByLabel("Código do inquilino").fill(inquilino);
    await exportar.getByLabel("Código do usuário").fill(usuario);
    const [download] = await Promise.all([
      pagina.waitForEvent("download"),
      exportar.getByRole("button", { name: "Exportar (JSON)" }).click(),
    ]);
    const exportado = JSON.parse(
      await new Promise((resolve, reject) => {
        download.createReadStream().then((s) => {
          let t = "";
          s.on("data", (c) => (t += c));
          s.on("end", () => resolve(t));
          s.on("error", reject);
        }, reject);
      }),
    );
    assert.deepEqual(
      exportado.registros.map((x) => [x.id, x.usuario_nome]),
      [[r.id, nome]],
    );

    const anonimizar = pagina.locator('form[action$="/anonimizar"]');
    await anonimizar.getByLabel("Código do inquilino").fill(inquilino);
    await anonimizar.getByLabel("Código do usuário").fill(usuario);
    await anonimizar.getByLabel(/Confirmo/).check();
    await anonimizar.getByRole("button", { name: "Anonimizar" }).click();
    await pagina.getByText("Registros anonimizados: 1 (produtos: 1)").waitFor();
    assert.deepEqual(await violacoesDoAxe(pagina), []);
    await pagina.screenshot({ path: caminhoDoArtefato("dados-pessoais-feito.png"), fullPage: true });
    await pagina.close();
  });
});
