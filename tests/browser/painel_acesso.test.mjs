// The login limiter as a browser meets it: after a flood of failed logins from forged
// addresses, the browser that logged in before still gets in, because it sends back its device
// cookie, and a new browser is turned away. The flood spends the quota of every stranger, so
// this test runs a server of its own rather than the suite's.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import net from "node:net";
import { after, before, describe, test } from "node:test";
import { abrirNavegador, ateQue, implantacao } from "./helpers.mjs";

const SENHA = "senha-do-acesso";

function portaLivre() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

async function entrar(pagina, base) {
  await pagina.goto(`${base}/painel/login`);
  await pagina.fill('input[name="senha"]', SENHA);
  const [resposta] = await Promise.all([
    pagina.waitForResponse((r) => r.url().endsWith("/painel/login") && r.request().method() === "POST"),
    pagina.click('button[type="submit"]'),
  ]);
  return resposta.status();
}

describe("panel login under a flood of forged failures", () => {
  let navegador;
  let servidor;
  let base;

  before(async () => {
    const porta = await portaLivre();
    base = `http://127.0.0.1:${porta}`;
    servidor = spawn("./nps-server", [], {
      cwd: implantacao,
      env: { PATH: process.env.PATH, DATABASE_URL: process.env.NPS_DATABASE_URL, SENHA_PAINEL: SENHA,
             ADDR: `127.0.0.1:${porta}` },
      stdio: "ignore",
    });
    await ateQue(async () => (await fetch(`${base}/healthz`).catch(() => null))?.status === 200, 15000);
    navegador = await abrirNavegador();
  });
  after(async () => {
    await navegador?.close();
    servidor?.kill("SIGTERM");
  });

  test("the browser that logged in before gets in; a new one is limited", async () => {
    const conhecido = await navegador.newContext();
    const pagina = await conhecido.newPage();
    assert.equal(await entrar(pagina, base), 302);
    assert.match(pagina.url(), /\/painel$/);
    // A post of the panel's own page passes the origin check; the logout ends the session.
    assert.equal(await pagina.evaluate(async () => (await fetch("/painel/sair", { method: "POST" })).ok), true);
    await pagina.goto(`${base}/painel`);
    assert.match(pagina.url(), /\/painel\/login$/);

    // The attack goes on while the two browsers try, so that no attempt it regains is left over.
    let atacando = true;
    let enviadas = 0;
    let limitadas = 0;
    const ataque = Promise.all(
      Array.from({ length: 4 }, async () => {
        while (atacando) {
          const r = await fetch(`${base}/painel/login`, {
            method: "POST",
            headers: {
              "Content-Type": "application/x-www-form-urlencoded",
              "X-Real-IP": `203.0.113.${enviadas++ % 250}`,
            },
            body: "senha=errada",
          });
          if (r.status === 429) limitadas++;
        }
      }),
    );
    try {
      await ateQue(() => limitadas > 0 && enviadas >= 200, 30000);
      const novo = await (await navegador.newContext()).newPage();
      assert.equal(await entrar(novo, base), 429);
      assert.equal(await entrar(pagina, base), 302);
      assert.match(pagina.url(), /\/painel$/);
      assert.match(await pagina.locator("h1").innerText(), /Painel/);
    } finally {
      atacando = false;
      await ataque;
    }
  });
});
