// The root page renders the project's README as a styled page.
import assert from "node:assert/strict";
import { test } from "node:test";
import { abrirNavegador, baseUrl, caminhoDoArtefato } from "./helpers.mjs";

test("the README page renders", async () => {
  const navegador = await abrirNavegador();
  try {
    const pagina = await navegador.newPage({ viewport: { width: 1100, height: 900 } });
    const resp = await pagina.goto(`${baseUrl()}/`);
    assert.equal(resp.status(), 200);
    assert.equal(await pagina.title(), "u-zo.nps • README");
    assert.match(await pagina.locator(".card").innerText(), /scripts\/run/);
    await pagina.screenshot({ path: caminhoDoArtefato("readme.png"), fullPage: true });
  } finally {
    await navegador.close();
  }
});
