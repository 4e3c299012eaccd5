// The widget on the test page and on a host page of another origin, against the real server and
// database: it asks, shows the form in a dialog sized to it, keeps focus inside, stays on the
// thank-you until closed, and refuses bad data before any request.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import {
  abrirHospedeira,
  abrirNavegador,
  alturaDoDialogo,
  alturaDoForm,
  ateQue,
  baseUrl,
  codigoUnico,
  lerRegistro,
} from "./helpers.mjs";

function paginaDeTeste(dados) {
  const q = new URLSearchParams({
    produto_nome: "Teste Widget",
    inquilino_codigo: codigoUnico("inq"),
    usuario_codigo: codigoUnico("usu"),
    ...dados,
  });
  return `${baseUrl()}/teste.html?${q}`;
}

async function resultado(pagina) {
  return pagina.evaluate(() => window.resultadoNps);
}

describe("widget", () => {
  let navegador;
  before(async () => {
    navegador = await abrirNavegador();
  });
  after(async () => {
    await navegador?.close();
  });

  test("shows the survey, stays on the thank-you until closed, asks nothing on reload", async () => {
    const pagina = await navegador.newPage({ viewport: { width: 1280, height: 800 } });
    // A fake clock: time can run ahead to show that nothing closes the dialog by itself.
    await pagina.clock.install();
    await pagina.goto(paginaDeTeste({}));
    const r = await resultado(pagina);
    assert.equal(r.pode_abrir, true, JSON.stringify(r));
    assert.equal(r.produto, "teste_widget");

    const dialogo = pagina.getByRole("dialog", { name: "Pesquisa de satisfação" });
    await dialogo.waitFor();
    assert.equal(await dialogo.getAttribute("aria-modal"), "true");
    const form = pagina.frameLocator('iframe[title="Pesquisa de satisfação"]');
    await form.getByRole("button", { name: "9", exact: true }).click();
    await form.locator('button.nota[data-nota="9"][aria-pressed="true"]').waitFor();
    await form.getByLabel("Conte o motivo da sua nota").fill("Pelo widget");
    await form.getByRole("button", { name: "Enviar" }).click();
    await form.getByRole("heading", { name: "Obrigado pela sua resposta!" }).waitFor();
    assert.deepEqual(lerRegistro(r.produto, r.id), {
      status: "respondido",
      nota: 9,
      justificativa: "Pelo widget",
    });

    const fechado = pagina.evaluate(
      () =>
        new Promise((ok) =>
          window.addEventListener("u-zo.nps:fechado", (e) => ok(e.detail), { once: true }),
        ),
    );
    await pagina.clock.runFor("01:00");
    assert.equal(await dialogo.count(), 1, "still open a minute later");
    // One close control: the dialog's ×; the thank-you holds none of its own.
    assert.equal(await dialogo.getByRole("button").count(), 1);
    assert.equal(await form.getByRole("button").count(), 0);
    // The thank-you heading has the focus, for screen readers, without a ring that would make
    // it look like a control.
    const foco = await form.locator(":focus").evaluate((el) => ({
      texto: el.textContent,
      contorno: getComputedStyle(el).outlineStyle,
    }));
    assert.deepEqual(foco, { texto: "Obrigado pela sua resposta!", contorno: "none" });

    await pagina.getByRole("button", { name: "Fechar pesquisa" }).click();
    assert.deepEqual(await fechado, { produto: r.produto, id: r.id, finalizado: true });
    assert.equal(await dialogo.count(), 0);

    await pagina.reload();
    assert.deepEqual(await resultado(pagina), { pode_abrir: false, motivo: "resposta_recente" });
    assert.equal(await pagina.getByRole("dialog").count(), 0);
    await pagina.close();
  });

  test("another origin's host: the flow, the height message, focus kept inside", async () => {
    const hospedeira = await abrirHospedeira();
    try {
      const pagina = await navegador.newPage({ viewport: { width: 1280, height: 800 } });
      await pagina.goto(hospedeira.url);
      const r = await resultado(pagina);
      assert.equal(r.pode_abrir, true, JSON.stringify(r));
      const form = pagina.frameLocator("iframe");
      const quadro = () => pagina.frames().find((q) => q.url().includes("/form"));
      await form.getByRole("button", { name: "Enviar" }).waitFor();
      const alturas = async () => [await alturaDoDialogo(pagina), await alturaDoForm(quadro())];
      const ajustado = async () => {
        const [dialogo, form] = await alturas();
        return dialogo === form;
      };
      await ateQue(ajustado);

      // Messages of the same shape from the host page's own origin change nothing.
      const antes = await alturaDoDialogo(pagina);
      await pagina.evaluate(
        () =>
          new Promise((ok) => {
            window.postMessage({ tipo: "u-zo.nps:altura", altura: 120 }, "*");
            window.postMessage({ tipo: "u-zo.nps:fechar" }, "*");
            window.postMessage({ tipo: "u-zo.nps:finalizado", produto: "x", id: "y" }, "*");
            // Messages from one window arrive in order: once this one is in, so are the others.
            window.addEventListener("message", (e) => e.data === "depois" && ok());
            window.postMessage("depois", "*");
          }),
      );
      assert.equal(await pagina.getByRole("dialog").count(), 1);
      assert.equal(await alturaDoDialogo(pagina), antes);

      // Focus goes round the visible controls: Shift+Tab from the × lands on Enviar, Tab from
      // Enviar comes back to the ×.
      const fechar = pagina.getByRole("button", { name: "Fechar pesquisa" });
      await fechar.focus();
      await pagina.keyboard.press("Shift+Tab");
      await form.getByRole("button", { name: "Enviar" }).and(form.locator(":focus")).waitFor();
      await pagina.keyboard.press("Tab");
      await fechar.and(pagina.locator(":focus")).waitFor();

      // A longer comment box makes the form, and the dialog with it, taller.
      await quadro().evaluate(() => {
        document.getElementById("nps-justificativa").style.height = "200px";
      });
      await ateQue(ajustado);
      assert.ok((await alturaDoDialogo(pagina)) > antes);

      await form.getByRole("button", { name: "4", exact: true }).click();
      await form.locator('button.nota[data-nota="4"][aria-pressed="true"]').waitFor();
      await form.getByRole("button", { name: "Enviar" }).click();
      await form.getByRole("heading", { name: "Obrigado pela sua resposta!" }).waitFor();
      assert.equal(lerRegistro(r.produto, r.id).status, "respondido");
      // The thank-you is shorter than the form: the dialog shrinks to it.
      await ateQue(ajustado);
      assert.ok((await alturaDoDialogo(pagina)) < antes);
      // With no control left in the form, Shift+Tab from the × stays on the ×.
      await fechar.focus();
      await pagina.keyboard.press("Shift+Tab");
      await fechar.and(pagina.locator(":focus")).waitFor();
      await pagina.keyboard.press("Tab");
      await fechar.and(pagina.locator(":focus")).waitFor();
      await fechar.click();
      await pagina.getByRole("dialog").waitFor({ state: "detached" });
      await pagina.close();
    } finally {
      await hospedeira.close();
    }
  });

  test("Escape in the form or on the page, or the close button, dismisses it", async (t) => {
    const modos = {
      "Escape in the form": async (pagina) => {
        const form = pagina.frameLocator('iframe[title="Pesquisa de satisfação"]');
        await form.getByRole("button", { name: "5", exact: true }).focus();
        await pagina.keyboard.press("Escape");
      },
      "Escape on the page": (pagina) => pagina.keyboard.press("Escape"),
      "close button": (pagina) => pagina.getByRole("button", { name: "Fechar pesquisa" }).click(),
    };
    for (const [nome, fechar] of Object.entries(modos)) {
      await t.test(nome, async () => {
        const pagina = await navegador.newPage({ viewport: { width: 390, height: 844 } });
        await pagina.goto(paginaDeTeste({}));
        await pagina.getByRole("dialog").waitFor();
        const fechado = pagina.evaluate(
          () =>
            new Promise((ok) =>
              window.addEventListener("u-zo.nps:fechado", (e) => ok(e.detail), { once: true }),
            ),
        );
        const form = pagina.frameLocator("iframe");
        await form.getByRole("button", { name: "5", exact: true }).waitFor();
        await fechar(pagina);
        const detalhe = await fechado;
        assert.equal(detalhe.finalizado, false);
        assert.equal(await pagina.getByRole("dialog").count(), 0);
        // The survey stays open on the server: the next visit is refused for that reason.
        await pagina.reload();
        assert.equal((await resultado(pagina)).motivo, "pedido_em_aberto");
        await pagina.close();
      });
    }
  });

  test("a bad e-mail is reported by the module and nothing reaches the server", async () => {
    const pagina = await navegador.newPage();
    const erros = [];
    const pedidos = [];
    pagina.on("console", (m) => m.type() === "error" && erros.push(m.text()));
    pagina.on("request", (r) => r.url().includes("/api/") && pedidos.push(r.url()));
    await pagina.goto(paginaDeTeste({ usuario_email: "maria@exemplo" }));
    assert.deepEqual(await resultado(pagina), { erro: "usuario_email invalido" });
    assert.deepEqual(erros, ["u-zo.nps: usuario_email invalido"]);
    assert.deepEqual(pedidos, []);
    await pagina.close();
  });
});
