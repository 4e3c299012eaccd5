// Shared pieces of the browser tests: Debian's Chromium, the server under test, the database.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const aqui = path.dirname(fileURLToPath(import.meta.url));
export const raizDoRepositorio = path.resolve(aqui, "../..");
// The build's staged tree, which the server runs from: web/ with the built widget module.
export const implantacao = path.join(raizDoRepositorio, "build/deploy");
export const artefatos = path.join(raizDoRepositorio, "build/artifacts");

export function baseUrl() {
  const base = process.env.NPS_BASE_URL;
  if (!base) throw new Error("NPS_BASE_URL is not set");
  return base.replace(/\/+$/, "");
}

export async function abrirNavegador() {
  const executablePath = execFileSync("which", ["chromium"], { encoding: "utf8" }).trim();
  return chromium.launch({
    executablePath,
    headless: true,
    args: [
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

export function caminhoDoArtefato(nome) {
  mkdirSync(artefatos, { recursive: true });
  return path.join(artefatos, nome);
}

// A code no earlier run has used, so the display rules start from nothing.
export function codigoUnico(prefixo) {
  return `${prefixo}-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}`;
}

// Asks the server for a survey as the widget would, and returns its answer.
export async function criarPedido(dados) {
  const r = await fetch(`${baseUrl()}/api/u-zo.nps/pedido`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({
      inquilino_nome: "Empresa de Teste",
      usuario_nome: "Pessoa de Teste",
      ...dados,
    }),
  });
  if (r.status !== 200) throw new Error(`pedido: HTTP ${r.status} ${await r.text()}`);
  return r.json();
}

const SEPARADOR = "\x1f";

// The stored row of a survey: {status, nota, justificativa} (nota a number or null), or null.
export function lerRegistro(produto, id) {
  if (!/^[a-z0-9_]+$/.test(produto) || !/^[0-9a-f-]{36}$/.test(id)) {
    throw new Error(`unexpected product or id: ${produto} ${id}`);
  }
  const url = process.env.NPS_DATABASE_URL;
  if (!url) throw new Error("NPS_DATABASE_URL is not set");
  const sql =
    `select status, coalesce(nota::text, ''), coalesce(justificativa, '') ` +
    `from nps_${produto} where id = '${id}'`;
  const saida = execFileSync("psql", [url, "-X", "-At", "-F", SEPARADOR, "-c", sql], {
    encoding: "utf8",
  });
  if (saida === "") return null;
  const [status, nota, justificativa] = saida.replace(/\n$/, "").split(SEPARADOR);
  return { status, nota: nota === "" ? null : Number(nota), justificativa };
}

// A new survey for a user no earlier run has used; `url` is its form page.
export async function novoFormulario(produtoNome = "Teste Formulario", campos = {}) {
  const r = await criarPedido({
    ...campos,
    produto_nome: produtoNome,
    inquilino_codigo: codigoUnico("inq"),
    usuario_codigo: codigoUnico("usu"),
  });
  if (r.pode_abrir !== true) throw new Error(`pedido refused: ${JSON.stringify(r)}`);
  return { produto: r.produto, id: r.id, url: `${baseUrl()}/u-zo.nps/${r.produto}/${r.id}/form` };
}

// A host application on its own port, so on another origin than the server: its page loads the
// widget from the server and calls UzoNps.iniciar for a new user (`campos` replace the defaults),
// keeping the promise in window.resultadoNps. `politica`, when given, is the page's
// Content-Security-Policy; its inline script carries the nonce "hospedeira". Returns {url, close}.
export async function abrirHospedeira(campos = {}, { politica } = {}) {
  const dados = {
    produto_nome: "Teste Widget",
    inquilino_codigo: codigoUnico("inq"),
    inquilino_nome: "Outra Origem",
    usuario_codigo: codigoUnico("usu"),
    usuario_nome: "Pessoa",
    ...campos,
  };
  const servidor = http.createServer((_, res) => {
    res.setHeader("Content-Type", "text/html; charset=utf-8");
    if (politica) res.setHeader("Content-Security-Policy", politica);
    res.end(`<!doctype html>
<html lang="pt-BR">
<head><meta charset="utf-8"><title>Aplicação hospedeira</title></head>
<body><main><h1>Aplicação hospedeira</h1><p>Conteúdo da aplicação.</p>
<button type="button" id="da-pagina">Botão da página</button></main>
<script src="${baseUrl()}/static/u-zo.nps.js"></script>
<script nonce="hospedeira">window.resultadoNps = UzoNps.iniciar(${JSON.stringify(dados)});</script>
</body>
</html>`);
  });
  await new Promise((ok) => servidor.listen(0, "127.0.0.1", ok));
  return {
    url: `http://127.0.0.1:${servidor.address().port}/`,
    close: () => new Promise((ok) => servidor.close(ok)),
  };
}

const exigir = createRequire(import.meta.url);
const fonteDoAxe = readFileSync(exigir.resolve("axe-core/axe.min.js"), "utf8");

// Runs axe-core in the page and in each of its frames (each document on its own, so a frame of
// another origin is checked too) and returns every violation as "frame: rule (impact): nodes".
export async function violacoesDoAxe(pagina) {
  const achadas = [];
  for (const quadro of pagina.frames()) {
    if (quadro.url() === "about:blank") continue;
    await quadro.evaluate(fonteDoAxe);
    const violacoes = await quadro.evaluate(async () => {
      const r = await window.axe.run(document, { resultTypes: ["violations"], iframes: false });
      return r.violations.map((v) => ({
        regra: v.id,
        impacto: v.impact,
        nos: v.nodes.map((n) => n.target.join(" ")),
      }));
    });
    for (const v of violacoes) {
      const onde = new URL(quadro.url()).pathname;
      achadas.push(`${onde}: ${v.regra} (${v.impacto}): ${v.nos.join(", ")}`);
    }
  }
  return achadas;
}

// Checks every document with one run of the Nu HTML Checker and returns its messages (errors
// and warnings) as "name: type: message [extract]".
export function mensagensDoVnu(documentos) {
  const pasta = mkdtempSync(path.join(os.tmpdir(), "nps-vnu-"));
  try {
    const arquivos = Object.entries(documentos).map(([nome, html]) => {
      const arquivo = path.join(pasta, `${nome}.html`);
      writeFileSync(arquivo, html);
      return arquivo;
    });
    const jar = exigir.resolve("vnu-jar/build/dist/vnu.jar");
    const argumentos = ["-jar", jar, "--format", "json", "--exit-zero-always", ...arquivos];
    const r = spawnSync("java", argumentos, { encoding: "utf8" });
    if (r.status !== 0) throw new Error(`vnu failed (${r.status}): ${r.stderr}${r.stdout}`);
    const { messages } = JSON.parse(r.stderr || r.stdout);
    // Plain "info" notes are neither errors nor warnings.
    const contam = messages.filter((m) => m.type !== "info" || m.subType === "warning");
    return contam.map((m) => {
      const arquivo = m.url ? decodeURIComponent(new URL(m.url).pathname) : "?";
      const nome = path.basename(arquivo, ".html");
      const tipo = m.subType ? `${m.type}/${m.subType}` : m.type;
      return `${nome}: ${tipo}: ${m.message} [${(m.extract || "").trim()}]`;
    });
  } finally {
    rmSync(pasta, { recursive: true, force: true });
  }
}

// WCAG contrast ratio of two computed colours ("rgb(r, g, b)"), both opaque.
export function contraste(a, b) {
  const luminancia = (cor) => {
    const [r, g, bl] = cor
      .match(/\d+(\.\d+)?/g)
      .slice(0, 3)
      .map((c) => {
        const s = Number(c) / 255;
        return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [l1, l2] = [luminancia(a), luminancia(b)].sort((x, y) => y - x);
  return (l1 + 0.05) / (l2 + 0.05);
}

// Polls `condicao` until it holds, for layout that settles a frame or two later.
export async function ateQue(condicao, limiteMs = 5000) {
  const fim = Date.now() + limiteMs;
  while (!(await condicao())) {
    if (Date.now() > fim) throw new Error("condition not reached in time");
    await new Promise((ok) => setTimeout(ok, 50));
  }
}

// The widget's dialog height on the host page, and the height of the form's content in its
// frame: the two the height message keeps equal.
export function alturaDoDialogo(pagina) {
  return pagina.evaluate(() => {
    const raiz = document.querySelector("[data-uzo-nps]").shadowRoot;
    return raiz.querySelector(".janela").getBoundingClientRect().height;
  });
}

export function alturaDoForm(quadro) {
  return quadro.evaluate(() => Math.ceil(document.body.getBoundingClientRect().height));
}
