// The survey in each language the server has, at phone and desktop sizes, the closest-language
// matching of the form's address, and the widget in the vendor's colour and position.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import {
  abrirHospedeira,
  abrirNavegador,
  baseUrl,
  caminhoDoArtefato,
  contraste,
  mensagensDoVnu,
  novoFormulario,
  raizDoRepositorio,
  violacoesDoAxe,
} from "./helpers.mjs";

function catalogo(idioma) {
  const arquivo = path.join(raizDoRepositorio, "web/templates/idiomas", `${idioma}.json`);
  return JSON.parse(readFileSync(arquivo, "utf8"));
}

// The tag the host passes (none for the default), and the language the form must speak.
const IDIOMAS = [
  { tag: undefined, lang: "pt-BR" },
  { tag: "es-AR", lang: "es" },
  { tag: "en-US", lang: "en" },
];
const TAMANHOS = [
  { nome: "390", viewport: { width: 390, height: 844 } },
  { nome: "1366", viewport: { width: 1366, height: 768 } },
];
const PRODUTO = "Gestão Fácil";

function enderecoDoForm(f, tag) {
  return tag === undefined ? f.url : `${f.url}?idioma=${encodeURIComponent(tag)}`;
}

function idiomaGravado(produto, id) {
  assert.match(produto, /^[a-z0-9_]+$/);
  assert.match(id, /^[0-9a-f-]{36}$/);
  const sql = `select idioma from nps_${produto} where id = '${id}'`;
  const url = process.env.NPS_DATABASE_URL;
  return execFileSync("psql", [url, "-X", "-At", "-c", sql], { encoding: "utf8" }).trim();
}

describe("languages and theme", () => {
  let navegador;
  before(async () => {
    navegador = await abrirNavegador();
  });
  after(async () => {
    await navegador?.close();
  });

  for (const { tag, lang } of IDIOMAS) {
    test(`the form in ${lang} at each size: its texts, lang, axe-core clean`, async () => {
      const t = catalogo(lang);
      const f = await novoFormulario(PRODUTO, tag === undefined ? {} : { idioma: tag });
      assert.equal(idiomaGravado(f.produto, f.id), lang);
      for (const tamanho of TAMANHOS) {
        const pagina = await navegador.newPage({ viewport: tamanho.viewport });
        await pagina.goto(enderecoDoForm(f, tag));
        const onde = `${lang} ${tamanho.nome}`;
        assert.equal(await pagina.evaluate(() => document.documentElement.lang), lang, onde);
        assert.equal(await pagina.title(), `${t.titulo_pagina} · ${PRODUTO}`, onde);
        const pergunta = `${t.pergunta_antes}${PRODUTO}${t.pergunta_depois}`;
        await pagina.getByRole("heading", { name: pergunta, exact: true }).waitFor();
        await pagina.getByText(t.escala_minima, { exact: true }).waitFor();
        await pagina.getByText(t.escala_maxima, { exact: true }).waitFor();
        const comentario = pagina.getByLabel(`${t.rotulo_comentario} ${t.opcional}`);
        assert.equal(await comentario.getAttribute("placeholder"), t.dica_comentario, onde);
        const enviar = pagina.getByRole("button", { name: t.enviar, exact: true });

        // Submit without a score: the form's own error, in the page's language.
        await enviar.click();
        await pagina.getByRole("alert").filter({ hasText: t.erro_sem_nota }).waitFor();
        assert.deepEqual(await violacoesDoAxe(pagina), [], onde);
        await pagina.screenshot({
          path: caminhoDoArtefato(`idioma-${lang}-${tamanho.nome}.png`),
          fullPage: true,
        });
        await pagina.close();
      }

      // Answered through the form: the swapped-in fragment and the thank-you keep the language.
      const pagina = await navegador.newPage({ viewport: TAMANHOS[0].viewport });
      await pagina.goto(enderecoDoForm(f, tag));
      await pagina.getByRole("button", { name: "8", exact: true }).click();
      await pagina.locator('.nota[data-nota="8"][aria-pressed="true"]').waitFor();
      await pagina.getByLabel(`${t.rotulo_comentario} ${t.opcional}`).fill("ok");
      await pagina.getByRole("button", { name: t.enviar, exact: true }).click();
      await pagina.getByRole("heading", { name: t.obrigado_titulo, exact: true }).waitFor();
      const obrigado = `${t.obrigado_texto_antes}${PRODUTO}${t.obrigado_texto_depois}`;
      await pagina.getByText(obrigado).waitFor();
      await pagina.getByText(`${t.resumo_antes}8${t.resumo_depois}`).waitFor();
      assert.deepEqual(await violacoesDoAxe(pagina), [], `${lang} thank-you`);
      await pagina.screenshot({ path: caminhoDoArtefato(`idioma-${lang}-obrigado.png`) });
      await pagina.close();
    });
  }

  test("every language's pages pass the Nu HTML Checker", async () => {
    const documentos = {};
    for (const { tag, lang } of IDIOMAS) {
      const aberto = await novoFormulario(PRODUTO);
      const respondido = await novoFormulario(PRODUTO);
      const r = await fetch(`${baseUrl()}/api/u-zo.nps/${respondido.produto}/${respondido.id}`, {
        method: "PATCH",
        body: JSON.stringify({ nota: 9, finalizar: true }),
      });
      assert.equal(r.status, 200);
      documentos[`form-${lang}`] = await (await fetch(enderecoDoForm(aberto, tag))).text();
      documentos[`obrigado-${lang}`] = await (await fetch(enderecoDoForm(respondido, tag))).text();
    }
    assert.deepEqual(mensagensDoVnu(documentos), []);
  });

  test("the form's address picks the closest language", async () => {
    const casos = JSON.parse(
      readFileSync(path.join(raizDoRepositorio, "tests/cases/idiomas.json"), "utf8"),
    );
    const f = await novoFormulario(PRODUTO);
    for (const caso of casos) {
      const html = await (await fetch(enderecoDoForm(f, caso.tag))).text();
      assert.equal(/<html lang="([^"]*)">/.exec(html)?.[1], caso.idioma, caso.caso);
    }
  });

  test("the widget speaks the host's language: dialog, close button, form", async () => {
    const hospedeira = await abrirHospedeira({ idioma: "es-AR" });
    try {
      const pagina = await navegador.newPage({ viewport: TAMANHOS[1].viewport });
      await pagina.goto(hospedeira.url);
      const r = await pagina.evaluate(() => window.resultadoNps);
      assert.equal(r.pode_abrir, true, JSON.stringify(r));
      assert.equal(idiomaGravado(r.produto, r.id), "es");
      const dialogo = pagina.getByRole("dialog", { name: "Encuesta de satisfacción" });
      await dialogo.waitFor();
      assert.equal(await dialogo.getAttribute("lang"), "es");
      await pagina.getByRole("button", { name: "Cerrar encuesta" }).waitFor();
      const quadro = pagina.frameLocator('iframe[title="Encuesta de satisfacción"]');
      await quadro.getByRole("button", { name: catalogo("es").enviar, exact: true }).waitFor();
      assert.deepEqual(await violacoesDoAxe(pagina), []);
      await pagina.close();
    } finally {
      await hospedeira.close();
    }
  });

  const CORES = [
    // A colour too light for white text is darkened until it reaches 4.5:1, and said so.
    {
      cor: "#ffcc00",
      aviso: /^u-zo\.nps: cor_primaria #ffcc00 .* usando #[0-9a-f]{6} /,
      fundo: null,
    },
    { cor: "#5B21B6", aviso: null, fundo: "rgb(91, 33, 182)" },
    // Not a colour the widget takes: refused, and the form keeps its own.
    {
      cor: "red",
      aviso: /^u-zo\.nps: cor_primaria invalida/,
      fundo: "rgb(15, 118, 110)",
      proprias: true,
    },
  ];
  for (const caso of CORES) {
    test(`the colour ${caso.cor} on score, button and focus ring, in the corner`, async () => {
      for (const tamanho of TAMANHOS) {
        const hospedeira = await abrirHospedeira({ cor_primaria: caso.cor, posicao: "canto" });
        try {
          const pagina = await navegador.newPage({ viewport: tamanho.viewport });
          const avisos = [];
          pagina.on("console", (m) => m.type() === "warning" && avisos.push(m.text()));
          await pagina.goto(hospedeira.url);
          const form = pagina.frameLocator("iframe");
          const enviar = form.locator("button.primario");
          await enviar.waitFor();
          if (caso.aviso) {
            assert.equal(avisos.length, 1, avisos.join("\n"));
            assert.match(avisos[0], caso.aviso);
          } else {
            assert.deepEqual(avisos, []);
          }

          const cores = (l) =>
            l.evaluate((el) => {
              const s = getComputedStyle(el);
              return { texto: s.color, fundo: s.backgroundColor, contorno: s.outlineColor };
            });
          const botao = await cores(enviar);
          if (caso.fundo) assert.equal(botao.fundo, caso.fundo);
          const razao = contraste(botao.texto, botao.fundo);
          const medida = `${botao.texto} on ${botao.fundo} is ${razao.toFixed(2)}:1`;
          assert.ok(razao >= 4.5, `button: ${medida}`);

          await form.getByRole("button", { name: "5", exact: true }).click();
          const escolhida = form.locator('.nota[data-nota="5"][aria-pressed="true"]');
          await escolhida.waitFor();
          await escolhida.evaluate((el) =>
            Promise.all(el.getAnimations().map((a) => a.finished)),
          );
          const nota = await cores(escolhida);
          // The arrow key moves focus from the keyboard, which shows the ring.
          await pagina.keyboard.press("ArrowRight");
          const focada = form.locator('.nota[data-nota="6"]:focus-visible');
          await focada.waitFor();
          const anel = (await cores(focada)).contorno;
          if (caso.proprias) {
            assert.notEqual(nota.fundo, botao.fundo, "the score keeps its group's colour");
            assert.equal(anel, "rgb(37, 99, 235)", "the form's own focus ring");
          } else {
            assert.equal(nota.fundo, botao.fundo, "the selected score takes the colour");
            assert.equal(anel, botao.fundo, "the focus ring takes the colour");
          }

          const caixa = await pagina.evaluate(() => {
            const raiz = document.querySelector("[data-uzo-nps]").shadowRoot;
            const r = raiz.querySelector(".janela").getBoundingClientRect();
            return { direita: r.right, baixo: r.bottom, largura: r.width };
          });
          const { width, height } = tamanho.viewport;
          if (width > 600) {
            const noCanto = width - caixa.direita <= 24.5 && height - caixa.baixo <= 24.5;
            assert.ok(noCanto, JSON.stringify(caixa));
            assert.ok(caixa.largura <= 440, JSON.stringify(caixa));
          } else {
            // Phones keep the bottom sheet.
            assert.deepEqual([caixa.largura, caixa.baixo], [width, height]);
          }
          const nome = caso.cor.replace("#", "").toLowerCase();
          await pagina.screenshot({ path: caminhoDoArtefato(`tema-${nome}-${tamanho.nome}.png`) });
          await pagina.close();
        } finally {
          await hospedeira.close();
        }
      }
    });
  }
});
