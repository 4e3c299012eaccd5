// Every full page the server sends, as it sends it, passes the Nu HTML Checker without an error
// or a warning. The form's fragment (the answer of an update) is checked inside its page.
import assert from "node:assert/strict";
import { test } from "node:test";
import { baseUrl, mensagensDoVnu, novoFormulario } from "./helpers.mjs";

async function texto(caminho, opcoes = {}) {
  const r = await fetch(`${baseUrl()}${caminho}`, { redirect: "manual", ...opcoes });
  assert.equal(r.status, 200, `${caminho}: HTTP ${r.status}`);
  assert.match(r.headers.get("content-type"), /^text\/html/, caminho);
  return r.text();
}

function atualizar(f, corpo, cabecalhos = {}) {
  return fetch(`${baseUrl()}/api/u-zo.nps/${f.produto}/${f.id}`, {
    method: "PATCH",
    headers: cabecalhos,
    body: JSON.stringify(corpo),
  });
}

async function cookieDoPainel() {
  const senha = process.env.NPS_SENHA_PAINEL;
  assert.ok(senha, "NPS_SENHA_PAINEL is not set");
  const r = await fetch(`${baseUrl()}/painel/login`, {
    method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams({ senha }),
    redirect: "manual",
  });
  const cookie = r.headers.getSetCookie().find((c) => c.startsWith("uzo_nps_painel="));
  assert.ok(cookie, `login: HTTP ${r.status}, no panel cookie`);
  return cookie.split(";")[0];
}

test("every page passes the Nu HTML Checker with no error and no warning", async () => {
  const aberto = await novoFormulario("Marcação & <Teste>");
  const comFragmento = await novoFormulario("Marcação & <Teste>");
  const respondido = await novoFormulario("Marcação & <Teste>");

  const pagina = await texto(new URL(comFragmento.url).pathname);
  const resposta = await atualizar(comFragmento, { nota: 7 }, { "HX-Request": "true" });
  assert.equal(resposta.status, 200);
  const fragmento = await resposta.text();
  const inicio = pagina.indexOf(">", pagina.indexOf("<main")) + 1;
  const fim = pagina.indexOf("</main>");
  assert.ok(inicio > 0 && fim > inicio, "the form page has a main element");

  const r = await atualizar(respondido, { nota: 9, justificativa: "ótimo", finalizar: true });
  assert.equal(r.status, 200);

  const documentos = {
    formulario: await texto(new URL(aberto.url).pathname),
    "formulario-com-fragmento": pagina.slice(0, inicio) + fragmento + pagina.slice(fim),
    "formulario-respondido": await texto(new URL(respondido.url).pathname),
    readme: await texto("/"),
    teste: await texto("/teste.html"),
    login: await texto("/painel/login"),
    painel: await texto("/painel", { headers: { Cookie: await cookieDoPainel() } }),
    "dados-pessoais": await texto("/painel/dados-pessoais", {
      headers: { Cookie: await cookieDoPainel() },
    }),
    // With the logins above in it, and a filter chosen.
    auditoria: await texto("/painel/auditoria?acao=login", {
      headers: { Cookie: await cookieDoPainel() },
    }),
    contas: await texto("/painel/contas", { headers: { Cookie: await cookieDoPainel() } }),
  };
  assert.deepEqual(mensagensDoVnu(documentos), []);
});
