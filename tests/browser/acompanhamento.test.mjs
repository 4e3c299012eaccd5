// An answer's page in a real browser: reached from the panel's list, its follow-up changed and
// annotated through its forms, two browsers writing at once, and the page at 390 and 1366 px
// with nothing scrolled sideways, clean for axe-core and the Nu HTML Checker. Screenshots go to
// build/artifacts/.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import {
  abrirNavegador,
  baseUrl,
  caminhoDoArtefato,
  codigoUnico,
  criarPedido,
  mensagensDoVnu,
  violacoesDoAxe,
} from "./helpers.mjs";

async function responder(produtoNome, nota, justificativa) {
  const r = await criarPedido({
    produto_nome: produtoNome,
    inquilino_codigo: "inquilino-acompanhado",
    inquilino_nome: "Empresa de Exemplo com um Nome Bastante Comprido Ltda.",
    usuario_codigo: codigoUnico("usu"),
    usuario_nome: "Pessoa com um Nome Bem Comprido de Exemplo",
    usuario_email: "pessoa.com.um.email.muito.comprido.de.exemplo@empresa-de-exemplo.com.br",
    usuario_telefone: "+55 11 99999-0000",
  });
  assert.equal(r.pode_abrir, true, JSON.stringify(r));
  const resp = await fetch(`${baseUrl()}/api/u-zo.nps/${r.produto}/${r.id}`, {
    method: "PATCH",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ nota, justificativa, finalizar: true }),
  });
  assert.equal(resp.status, 200);
  return r;
}

async function entrar(contexto) {
  const senha = process.env.NPS_SENHA_PAINEL;
  assert.ok(senha, "NPS_SENHA_PAINEL is not set");
  const pagina = await contexto.newPage();
  await pagina.goto(`${baseUrl()}/painel/login`);
  await pagina.fill('input[name="senha"]', senha);
  await Promise.all([pagina.waitForURL(/\/painel$/), pagina.click('button[type="submit"]')]);
  return pagina;
}

describe("an answer's page and its follow-up", () => {
  let navegador;
  let resposta;
  const produtoNome = `Acompanhamento ${Math.random().toString(36).slice(2, 7)}`;
  const caminho = () => `/painel/respostas/${resposta.produto}/${resposta.id}`;

  before(async () => {
    navegador = await abrirNavegador();
    await responder(produtoNome, 10, "ótimo");
    resposta = await responder(
      produtoNome,
      2,
      "O relatório financeiro não fecha com o extrato bancário e o suporte demorou três dias para responder; " +
        "precisamos de uma integração com a nota fiscal eletrônica urgentemente-sem-espacos-nesta-palavra-comprida",
    );
  });
  after(async () => {
    await navegador?.close();
  });

  test("from the list to the page, a change of state and a note", async () => {
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 900 } });
    const pagina = await entrar(contexto);
    await pagina.goto(`${baseUrl()}/painel?produto=${resposta.produto}`);
    await Promise.all([
      pagina.waitForURL((u) => u.pathname === caminho()),
      pagina.click(`a[href="${caminho()}"] >> nth=0`),
    ]);
    assert.match(await pagina.locator("h2#t-resposta").innerText(), /Nota 2/);

    await pagina.selectOption("#estado", "em_contato");
    await pagina.fill("#responsavel", "Bia");
    await Promise.all([pagina.waitForNavigation(), pagina.click("text=Salvar estado")]);
    assert.equal(new URL(pagina.url()).pathname, caminho());
    assert.match(await pagina.locator("#t-acompanhamento + p").innerText(), /em_contato · responsável: Bia/);

    await pagina.fill("#nota", "Liguei; volta amanhã.");
    await Promise.all([pagina.waitForNavigation(), pagina.click("text=Adicionar nota")]);
    assert.deepEqual(await pagina.locator(".notas li p").allInnerTexts(), ["Liguei; volta amanhã."]);

    await pagina.goto(`${baseUrl()}/painel?produto=${resposta.produto}&estado=em_contato`);
    assert.equal(await pagina.locator(`.rolagem[aria-label="Respostas"] a[href="${caminho()}"]`).count(), 1);
    await contexto.close();
  });

  test("two browsers editing one follow-up lose no note; the later stale change is refused", async () => {
    const [a, b] = [await navegador.newContext(), await navegador.newContext()];
    const [pa, pb] = [await entrar(a), await entrar(b)];
    await pa.goto(`${baseUrl()}${caminho()}`);
    await pb.goto(`${baseUrl()}${caminho()}`);
    await pa.fill("#nota", "nota do navegador A");
    await pb.fill("#nota", "nota do navegador B");
    await Promise.all([
      Promise.all([pa.waitForNavigation(), pa.click("text=Adicionar nota")]),
      Promise.all([pb.waitForNavigation(), pb.click("text=Adicionar nota")]),
    ]);
    // B's own answer may have been drawn before A's note committed: both are there once both are in.
    await pb.reload();
    const notas = await pb.locator(".notas li p").allInnerTexts();
    for (const n of ["nota do navegador A", "nota do navegador B"]) assert.ok(notas.includes(n), notas.join(" | "));

    // Both pages show the same version; the first change wins, the second is shown the refusal.
    await pa.selectOption("#estado", "resolvida");
    await pb.selectOption("#estado", "nova");
    await Promise.all([pa.waitForNavigation(), pa.click("text=Salvar estado")]);
    await Promise.all([pb.waitForNavigation(), pb.click("text=Salvar estado")]);
    assert.match(await pb.locator(".badge[role=status]").innerText(), /Outra pessoa mudou este acompanhamento/);
    assert.match(await pb.locator("#t-acompanhamento + p").innerText(), /Estado: resolvida/);
    await a.close();
    await b.close();
  });

  test("at 390 and 1366 px nothing scrolls sideways; axe-core and the Nu HTML Checker find nothing", async () => {
    const documentos = {};
    for (const [largura, altura] of [
      [390, 844],
      [1366, 900],
    ]) {
      const contexto = await navegador.newContext({ viewport: { width: largura, height: altura } });
      const pagina = await entrar(contexto);
      await pagina.goto(`${baseUrl()}${caminho()}`);
      const fora = await pagina.evaluate(() => {
        const out = [];
        if (document.documentElement.scrollWidth > window.innerWidth) out.push("the page scrolls");
        for (const el of document.querySelectorAll("dd, .notas p, form, textarea, select, button")) {
          const r = el.getBoundingClientRect();
          if (r.left < 0 || r.right > window.innerWidth + 0.5) out.push(`${el.tagName}: ${r.left}..${r.right}`);
        }
        return out;
      });
      assert.deepEqual(fora, [], `at ${largura}`);
      assert.deepEqual(await violacoesDoAxe(pagina), [], `at ${largura}`);
      await pagina.screenshot({ path: caminhoDoArtefato(`resposta-${largura}.png`), fullPage: true });
      await pagina.screenshot({ path: caminhoDoArtefato(`resposta-${largura}-tela.png`) });
      // The tenant page with its follow-ups, and the explorer filtered by state.
      const outras = {
        inquilino: "/painel/inquilino?codigo=inquilino-acompanhado",
        comentarios: `/painel/comentarios?produto=${resposta.produto}&estado=resolvida`,
      };
      for (const [nome, outra] of Object.entries(outras)) {
        await pagina.goto(`${baseUrl()}${outra}`);
        const largo = await pagina.evaluate(() => document.documentElement.scrollWidth > window.innerWidth);
        assert.equal(largo, false, `${nome} scrolls sideways at ${largura}`);
        assert.deepEqual(await violacoesDoAxe(pagina), [], `${nome} at ${largura}`);
        await pagina.screenshot({ path: caminhoDoArtefato(`${nome}-acompanhamentos-${largura}.png`), fullPage: true });
        if (largura === 390) documentos[nome] = await (await pagina.request.get(`${baseUrl()}${outra}`)).text();
      }
      if (largura === 390) {
        documentos.resposta = await (await pagina.request.get(`${baseUrl()}${caminho()}`)).text();
        documentos.lista = await (await pagina.request.get(`${baseUrl()}/painel?produto=${resposta.produto}`)).text();
      }
      await contexto.close();
    }
    assert.deepEqual(mensagensDoVnu(documentos), []);
  });
});
