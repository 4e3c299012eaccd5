// Single sign-on in Chromium through a real OpenID provider (oidc-provider) started here, on
// its own login and consent pages: an account the provider vouches for enters the panel and
// the login is recorded under its e-mail; an e-mail of no account becomes a new account with
// OIDC_CRIAR_CONTAS's role; a disabled account is turned away. The server has settings of its
// own, so this test runs one rather than the suite's.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { openSync } from "node:fs";
import net from "node:net";
import { after, before, describe, test } from "node:test";
import { abrirNavegador, ateQue, caminhoDoArtefato, codigoUnico, implantacao } from "./helpers.mjs";
import { iniciarProvedorOIDC } from "./provedor_oidc.mjs";

function portaLivre() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

function criarConta(email, papel) {
  execFileSync("./nps-server", ["conta", "criar", "--email", email, "--papel", papel], {
    cwd: implantacao,
    env: { PATH: process.env.PATH, DATABASE_URL: process.env.NPS_DATABASE_URL },
    input: "uma-senha-qualquer\n",
  });
}

function psql(sql) {
  return execFileSync("psql", [process.env.NPS_DATABASE_URL, "-X", "-At", "-c", sql], { encoding: "utf8" }).trim();
}

// Through the login page's link, the provider's login (any password) and consent pages.
async function entrarPeloProvedor(pagina, base, email) {
  await pagina.goto(`${base}/painel/login`);
  await pagina.click("text=Entrar com SSO");
  await pagina.waitForSelector('input[name="login"]');
  await pagina.fill('input[name="login"]', email);
  await pagina.fill('input[name="password"]', "qualquer");
  await pagina.click('button[type="submit"]');
  await pagina.waitForSelector('button[type="submit"]');
  const [resposta] = await Promise.all([
    pagina.waitForResponse((r) => r.url().includes("/painel/sso/retorno")),
    pagina.click('button[type="submit"]'),
  ]);
  await pagina.waitForLoadState();
  return resposta.status();
}

describe("single sign-on through an OpenID provider", () => {
  let navegador;
  let servidor;
  let provedor;
  let base;

  before(async () => {
    const [portaServidor, portaProvedor] = [await portaLivre(), await portaLivre()];
    base = `http://127.0.0.1:${portaServidor}`;
    provedor = await iniciarProvedorOIDC({
      porta: portaProvedor,
      redirectUri: `${base}/painel/sso/retorno`,
      clientId: "u-zo-nps",
      clientSecret: "segredo-do-cliente-de-teste",
    });
    const registro = openSync(caminhoDoArtefato("sso-servidor.log"), "w");
    servidor = spawn("./nps-server", [], {
      cwd: implantacao,
      env: {
        PATH: process.env.PATH,
        DATABASE_URL: process.env.NPS_DATABASE_URL,
        SENHA_PAINEL: "senha-do-sso",
        ADDR: `127.0.0.1:${portaServidor}`,
        OIDC_EMISSOR: provedor.issuer,
        OIDC_CLIENTE_ID: "u-zo-nps",
        OIDC_CLIENTE_SEGREDO: "segredo-do-cliente-de-teste",
        OIDC_URL_RETORNO: `${base}/painel/sso/retorno`,
        OIDC_CRIAR_CONTAS: "leitor",
      },
      stdio: ["ignore", registro, registro],
    });
    await ateQue(async () => (await fetch(`${base}/healthz`).catch(() => null))?.status === 200, 15000);
    navegador = await abrirNavegador();
  });
  after(async () => {
    await navegador?.close();
    servidor?.kill("SIGTERM");
    await provedor?.close();
  });

  test("an account enters the panel through the provider, and the login is recorded", async () => {
    const email = `${codigoUnico("sso")}@exemplo.com`;
    criarConta(email, "analista");
    const pagina = await (await navegador.newContext()).newPage();
    try {
      assert.equal(await entrarPeloProvedor(pagina, base, email), 302);
      assert.match(pagina.url(), /\/painel$/);
      assert.match(await pagina.locator("h1").innerText(), /Painel/);
      // An analyst's session: the accounts page stays closed to it.
      assert.equal(await pagina.evaluate(async () => (await fetch("/painel/contas")).status), 403);
    } catch (e) {
      await pagina.screenshot({ path: caminhoDoArtefato("sso-conta.png") });
      throw e;
    }
    assert.equal(psql(`select count(*) from uzonps_auditoria where acao = 'login' and quem = '${email}'`), "1");
  });

  test("an e-mail of no account becomes a reader's account; a disabled account is refused", async () => {
    const novo = `${codigoUnico("novo")}@exemplo.com`;
    const pagina = await (await navegador.newContext()).newPage();
    assert.equal(await entrarPeloProvedor(pagina, base, novo), 302);
    assert.match(pagina.url(), /\/painel$/);
    assert.equal(psql(`select papel from uzonps_contas_painel where lower(email) = '${novo}'`), "leitor");

    const desativada = `${codigoUnico("desativada")}@exemplo.com`;
    criarConta(desativada, "analista");
    psql(`update uzonps_contas_painel set ativa = false where lower(email) = '${desativada}'`);
    const outra = await (await navegador.newContext()).newPage();
    assert.equal(await entrarPeloProvedor(outra, base, desativada), 401);
    assert.equal(
      psql(`select count(*) from uzonps_auditoria where acao = 'login_falhou' and quem = '${desativada}'`),
      "1",
    );
  });
});
