// The panel, the analysis, the comment explorer, its themes and the tenant pages on a phone
// (390 px) and on a desktop (1366 px): the latest month's NPS and each comment are visible
// without sideways scrolling, measured in the page; every panel page reaches every other through
// the one navigation, which marks the current page; on a phone each filter's label sits above
// its control; axe-core and the Nu HTML Checker find nothing. Screenshots of each page at each
// width, whole and its first screen, go to build/artifacts/.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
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

// Whether each element `seletor` finds lies inside the window and inside its scrolling box
// with nothing of that box scrolled away: visible without scrolling sideways.
function visiveisSemRolar(pagina, seletor) {
  return pagina.evaluate((s) => {
    const els = Array.from(document.querySelectorAll(s));
    const fora = [];
    for (const el of els) {
      const r = el.getBoundingClientRect();
      if (r.left < 0 || r.right > window.innerWidth + 0.5) fora.push(`${s}: ${r.left}..${r.right}`);
      const caixa = el.closest(".rolagem");
      if (caixa && caixa.scrollWidth > caixa.clientWidth + 1) {
        fora.push(`${s}: its box scrolls (${caixa.scrollWidth} > ${caixa.clientWidth})`);
      }
    }
    if (document.documentElement.scrollWidth > window.innerWidth) fora.push("the page scrolls");
    return { n: els.length, fora };
  }, seletor);
}

describe("panel pages on a phone and a desktop", () => {
  let navegador;
  let produto;
  const paginas = () => ({
    painel: `/painel?produto=${produto}`,
    analise: `/painel/analise?produto=${produto}&meses=18`,
    comentarios: `/painel/comentarios?produto=${produto}&q=atendimento`,
    temas: `/painel/temas?produto=${produto}`,
    auditoria: "/painel/auditoria",
    inquilinos: `/painel/inquilinos?q=exemplo`,
    inquilino: `/painel/inquilino?codigo=inquilino-3`,
  });
  // The navigation's pages: the name of each link and the path it leads to.
  const NAVEGACAO = [
    ["Painel", "/painel"],
    ["Análise", "/painel/analise"],
    ["Comentários", "/painel/comentarios"],
    ["Temas", "/painel/temas"],
    ["Inquilinos", "/painel/inquilinos"],
    ["Webhooks", "/painel/webhooks"],
    ["Dados pessoais", "/painel/dados-pessoais"],
    ["Contas", "/painel/contas"],
    ["Auditoria", "/painel/auditoria"],
  ];

  before(async () => {
    navegador = await abrirNavegador();
    const r = await criarPedido({
      produto_nome: `Celular ${Math.random().toString(36).slice(2, 7)}`,
      inquilino_codigo: codigoUnico("inq"),
      usuario_codigo: codigoUnico("usu"),
    });
    produto = r.produto;
    // Eighteen months of answers from 12 tenants, with long comments and long e-mails.
    psql(
      `INSERT INTO nps_${produto} (inquilino_codigo, inquilino_nome, usuario_codigo, usuario_nome,` +
        ` usuario_email, usuario_telefone, status, pedido_criado_em, respondido_em, nota, justificativa)` +
        ` SELECT 'inquilino-' || (g % 12), 'Empresa de Exemplo Número ' || (g % 12), 'usuario-' || g,` +
        ` 'Pessoa com Nome Comprido ' || g, 'pessoa.com.email.comprido' || g || '@empresa-exemplo.com.br',` +
        ` '+55 11 99999-' || g, 'respondido', now() - (g % 18) * interval '1 month' - interval '1 day',` +
        ` now() - (g % 18) * interval '1 month', 1 + (g * 7) % 10,` +
        ` 'O atendimento demorou bastante e o relatório financeiro não fecha com o extrato; ' ||` +
        ` 'precisamos de uma integração melhor com a nota fiscal eletrônica ' || g` +
        ` FROM generate_series(1, 400) g`,
    );
  });
  after(async () => {
    await navegador?.close();
  });

  for (const [largura, altura] of [
    [390, 844],
    [1366, 900],
  ]) {
    test(`at ${largura} px the key facts need no sideways scrolling`, async () => {
      const pagina = await navegador.newPage({ viewport: { width: largura, height: altura } });
      await entrar(pagina);
      const medir = async (nome, seletor, minimo) => {
        const m = await visiveisSemRolar(pagina, seletor);
        assert.ok(m.n >= minimo, `${nome} at ${largura}: ${m.n} of ${seletor}`);
        assert.deepEqual(m.fora, [], `${nome} at ${largura}`);
      };

      await pagina.goto(`${baseUrl()}${paginas().painel}`);
      // The monthly table's NPS column, the latest month last, and every answer's comment.
      await medir("painel", '.rolagem[aria-label="NPS mês a mês"] tbody tr:last-child td:last-child', 1);
      await medir("painel", '.rolagem[aria-label="Respostas"] tbody td:nth-child(7)', 50);
      await pagina.screenshot({ path: caminhoDoArtefato(`painel-${largura}.png`), fullPage: true });
      await pagina.screenshot({ path: caminhoDoArtefato(`painel-${largura}-tela.png`) });

      await pagina.goto(`${baseUrl()}${paginas().analise}`);
      await medir("analise", ".grafico svg", 1);
      await medir("analise", '.rolagem[aria-label="NPS mês a mês"] tbody tr:last-child td:last-child', 1);
      await pagina.screenshot({ path: caminhoDoArtefato(`analise-celular-${largura}.png`), fullPage: true });
      await pagina.screenshot({ path: caminhoDoArtefato(`analise-celular-${largura}-tela.png`) });

      await pagina.goto(`${baseUrl()}${paginas().comentarios}`);
      await medir("comentarios", ".comentarios p", 50);
      await pagina.screenshot({ path: caminhoDoArtefato(`comentarios-${largura}.png`), fullPage: true });
      await pagina.screenshot({ path: caminhoDoArtefato(`comentarios-${largura}-tela.png`) });

      await pagina.goto(`${baseUrl()}${paginas().temas}`);
      await medir("temas", ".temas li", 4);
      await pagina.screenshot({ path: caminhoDoArtefato(`temas-${largura}.png`), fullPage: true });

      await pagina.goto(`${baseUrl()}${paginas().inquilinos}`);
      await medir("inquilinos", '.rolagem[aria-label="Inquilinos"] tbody tr td:nth-child(3)', 12);
      await pagina.screenshot({ path: caminhoDoArtefato(`inquilinos-${largura}.png`), fullPage: true });

      await pagina.goto(`${baseUrl()}${paginas().inquilino}`);
      await medir("inquilino", ".rolagem[aria-label$=\": NPS mês a mês\"] tbody tr:last-child td:last-child", 1);
      await medir("inquilino", '.rolagem[aria-label="Respostas do inquilino"] tbody td:nth-child(5)', 20);
      await pagina.screenshot({ path: caminhoDoArtefato(`inquilino-${largura}.png`), fullPage: true });
      await pagina.screenshot({ path: caminhoDoArtefato(`inquilino-${largura}-tela.png`) });
      await pagina.close();
    });

    test(`at ${largura} px every panel page reaches every other through the navigation`, async () => {
      const pagina = await navegador.newPage({ viewport: { width: largura, height: altura } });
      await entrar(pagina);
      const nav = pagina.getByRole("navigation", { name: "Páginas do painel" });
      for (const [nome, caminho] of NAVEGACAO) {
        await pagina.goto(`${baseUrl()}${caminho}`);
        const atual = await nav.locator('a[aria-current="page"]').allTextContents();
        assert.deepEqual(atual, [nome], `${caminho}: the current page`);
        const links = await visiveisSemRolar(pagina, ".navegacao a");
        assert.equal(links.n, NAVEGACAO.length, caminho);
        assert.deepEqual(links.fora, [], `${caminho} at ${largura}`);
        if (caminho === "/painel") {
          await pagina.screenshot({ path: caminhoDoArtefato(`navegacao-${largura}-tela.png`) });
        }
        for (const [outro, destino] of NAVEGACAO) {
          if (outro === nome) continue;
          await pagina.goto(`${baseUrl()}${caminho}`);
          await Promise.all([
            pagina.waitForURL((u) => u.pathname === destino),
            nav.getByRole("link", { name: outro, exact: true }).click(),
          ]);
        }
      }
      await pagina.close();
    });
  }

  test("at 390 px each filter's label sits above its control", async () => {
    const pagina = await navegador.newPage({ viewport: { width: 390, height: 844 } });
    await entrar(pagina);
    for (const nome of ["painel", "analise", "comentarios", "temas", "inquilinos"]) {
      await pagina.goto(`${baseUrl()}${paginas()[nome]}`);
      const pares = await pagina.evaluate(() =>
        Array.from(document.querySelectorAll("form.filtros label[for]")).map((l) => {
          const c = document.getElementById(l.htmlFor);
          const a = l.getBoundingClientRect();
          const b = c.getBoundingClientRect();
          return { id: l.htmlFor, acima: a.bottom <= b.top + 0.5, esquerda: Math.abs(a.left - b.left) < 1 };
        }),
      );
      assert.ok(pares.length >= 1, nome);
      for (const p of pares) assert.deepEqual(p, { id: p.id, acima: true, esquerda: true }, nome);
    }
    await pagina.close();
  });

  test("axe-core and the Nu HTML Checker find nothing on the panel's pages", async () => {
    const documentos = {};
    for (const largura of [390, 1366]) {
      const pagina = await navegador.newPage({ viewport: { width: largura, height: 900 } });
      await entrar(pagina);
      const todas = { ...paginas(), webhooks: "/painel/webhooks", dados_pessoais: "/painel/dados-pessoais" };
      for (const [nome, caminho] of Object.entries(todas)) {
        await pagina.goto(`${baseUrl()}${caminho}`);
        assert.deepEqual(await violacoesDoAxe(pagina), [], `${nome} at ${largura}`);
        if (largura === 390) {
          const r = await pagina.request.get(`${baseUrl()}${caminho}`);
          documentos[nome] = await r.text();
        }
      }
      await pagina.close();
    }
    assert.deepEqual(mensagensDoVnu(documentos), []);
  });
});
