// Shared pieces of the browser tests: Debian's Chromium, the server under test, the database.
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const aqui = path.dirname(fileURLToPath(import.meta.url));
export const raizDoRepositorio = path.resolve(aqui, "../..");
export const artefatos = path.join(raizDoRepositorio, "tests/artifacts");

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
