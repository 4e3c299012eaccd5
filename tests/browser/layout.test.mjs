// What the form and the widget look like at phone and desktop sizes, measured in the browser:
// colour contrast from computed styles, the scale as one row, the dialog holding its form.
// Screenshots of each size go to build/artifacts/.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import {
  abrirHospedeira,
  abrirNavegador,
  alturaDoDialogo,
  alturaDoForm,
  ateQue,
  baseUrl,
  caminhoDoArtefato,
  contraste,
  novoFormulario,
} from "./helpers.mjs";

const TAMANHOS = [
  { nome: "320", viewport: { width: 320, height: 568 } },
  { nome: "390", viewport: { width: 390, height: 844 } },
  { nome: "844x390", viewport: { width: 844, height: 390 } },
  { nome: "1366", viewport: { width: 1366, height: 768 } },
];

// The boxes of the ten score buttons and of the two scale labels, in the frame that holds them.
function medirEscala(alvo) {
  return alvo.evaluate(() => {
    const caixa = (el) => {
      const r = el.getBoundingClientRect();
      return { top: r.top, left: r.left, right: r.right, width: r.width, height: r.height };
    };
    return {
      notas: Array.from(document.querySelectorAll(".nota"), caixa),
      rotulos: Array.from(document.querySelectorAll(".escala span"), caixa),
      larguraDoDocumento: document.documentElement.scrollWidth,
      larguraDaJanela: window.innerWidth,
    };
  });
}

function conferirEscala(m, onde) {
  assert.equal(m.notas.length, 10, onde);
  assert.deepEqual(new Set(m.notas.map((n) => n.top)).size, 1, `${onde}: one row`);
  for (const n of m.notas) {
    assert.ok(n.width >= 24 && n.height >= 44, `${onde}: target ${n.width}x${n.height}`);
  }
  const [um, dez] = m.rotulos;
  assert.equal(um.top, dez.top, `${onde}: both labels on one line`);
  assert.ok(Math.abs(um.left - m.notas[0].left) < 1, `${onde}: "1 = …" under the 1`);
  assert.ok(Math.abs(dez.right - m.notas[9].right) < 1, `${onde}: "10 = …" under the 10`);
  assert.ok(m.larguraDoDocumento <= m.larguraDaJanela, `${onde}: no sideways scrolling`);
}

describe("layout", () => {
  let navegador;
  before(async () => {
    navegador = await abrirNavegador();
  });
  after(async () => {
    await navegador?.close();
  });

  test("selected scores and control borders keep their contrast", async () => {
    const f = await novoFormulario();
    const pagina = await navegador.newPage({ viewport: TAMANHOS[3].viewport });
    await pagina.goto(f.url);
    const cores = async (seletor) => {
      // The colours change with a short transition, and a click may replace the element: read
      // them in the same step that finds the element in the page with no transition running, so
      // that a replaced (detached) element, whose computed colours are empty, is never read.
      const lido = await pagina.waitForFunction((s) => {
        const el = document.querySelector(s);
        if (el === null || !el.isConnected || el.getAnimations().length !== 0) return null;
        const c = getComputedStyle(el);
        return { texto: c.color, fundo: c.backgroundColor, borda: c.borderTopColor };
      }, seletor);
      return lido.jsonValue();
    };
    const fundoDaPagina = await pagina.evaluate(
      () => getComputedStyle(document.body).backgroundColor,
    );

    const livre = await cores('.nota[data-nota="5"]');
    assert.ok(contraste(livre.borda, fundoDaPagina) >= 3, `score border ${livre.borda}`);
    assert.ok(contraste(livre.borda, livre.fundo) >= 3, `score border on its fill ${livre.fundo}`);
    const comentario = await cores("#nps-justificativa");
    const bordaDoComentario = contraste(comentario.borda, fundoDaPagina);
    assert.ok(bordaDoComentario >= 3, `comment border ${comentario.borda}`);

    // One score of each group: detractors, neutrals, promoters.
    for (const nota of ["3", "7", "10"]) {
      await pagina.getByRole("button", { name: nota, exact: true }).click();
      const seletor = `.nota[data-nota="${nota}"][aria-pressed="true"]`;
      await pagina.locator(seletor).waitFor();
      const c = await cores(seletor);
      const razao = contraste(c.texto, c.fundo);
      assert.ok(razao >= 4.5, `score ${nota}: ${c.texto} on ${c.fundo} is ${razao.toFixed(2)}:1`);
    }
    await pagina.close();
  });

  test("the form at each size: ten targets in one row, labels at both ends", async () => {
    const f = await novoFormulario("Gestão Fácil");
    const pagina = await navegador.newPage({ viewport: TAMANHOS[0].viewport });
    await pagina.goto(f.url);
    for (const { nome, viewport } of TAMANHOS) {
      await pagina.setViewportSize(viewport);
      conferirEscala(await medirEscala(pagina), `form ${nome}`);
      const arquivo = caminhoDoArtefato(`formulario-${nome}.png`);
      await pagina.screenshot({ path: arquivo, fullPage: true });
    }
    await pagina.close();
  });

  test("the widget at each size: the dialog holds the whole form, Enviar in sight", async () => {
    for (const { nome, viewport } of TAMANHOS) {
      const hospedeira = await abrirHospedeira({ produto_nome: "Gestão Fácil" });
      try {
        const pagina = await navegador.newPage({ viewport });
        await pagina.goto(hospedeira.url);
        const form = pagina.frameLocator("iframe");
        const enviar = form.getByRole("button", { name: "Enviar" });
        await enviar.waitFor();
        const quadro = pagina.frames().find((q) => q.url().includes("/form"));
        // The dialog has taken the height the form reported: all of the form fits in it.
        await ateQue(async () => (await alturaDoDialogo(pagina)) === (await alturaDoForm(quadro)));
        conferirEscala(await medirEscala(quadro), `widget ${nome}`);

        const dialogo = await pagina.getByRole("dialog").boundingBox();
        const botao = await enviar.boundingBox();
        const dentro =
          botao.y >= dialogo.y &&
          botao.y + botao.height <= dialogo.y + dialogo.height &&
          dialogo.y >= 0 &&
          dialogo.y + dialogo.height <= viewport.height;
        const caixas = `${JSON.stringify(botao)} in ${JSON.stringify(dialogo)}`;
        assert.ok(dentro, `widget ${nome}: Enviar ${caixas}`);
        await pagina.screenshot({ path: caminhoDoArtefato(`widget-${nome}.png`) });
        await pagina.close();
      } finally {
        await hospedeira.close();
      }
    }
  });

  test("the README page fits a phone and the test page's button matches its inputs", async () => {
    const pagina = await navegador.newPage({ viewport: TAMANHOS[1].viewport });
    await pagina.goto(`${baseUrl()}/`);
    const largura = await pagina.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(largura <= 390, `README page is ${largura} px wide`);
    await pagina.screenshot({ path: caminhoDoArtefato("readme-390.png"), fullPage: true });

    await pagina.setViewportSize(TAMANHOS[3].viewport);
    await pagina.goto(`${baseUrl()}/teste.html?usuario_email=invalido`);
    const alturas = await pagina.evaluate(() => ({
      botao: document.querySelector("#dados button").getBoundingClientRect().height,
      campo: document.querySelector("#dados input").getBoundingClientRect().height,
    }));
    assert.ok(Math.abs(alturas.botao - alturas.campo) < 1, JSON.stringify(alturas));
    await pagina.close();
  });
});
