/* u-zo.nps: behaviour of the survey form page.
 *
 * Each score click and the final "Enviar" send a PATCH with the header "HX-Request: true" and
 * the page's language; the server answers with the inner form in that language, which replaces
 * the old one in place (no page load).
 * Requests go out one at a time, in the order the user made them, so the last answer shown is
 * the last one stored. When the page runs inside the widget's iframe it tells the host page its
 * height ("u-zo.nps:altura", so the dialog fits its content), when the survey is finished
 * ("u-zo.nps:finalizado") and when it should be closed ("u-zo.nps:fechar"); the widget may ask
 * it to focus its last control ("u-zo.nps:focar"), which keeps Shift+Tab inside the dialog. */
(function () {
  "use strict";

  const raiz = document.getElementById("nps-raiz");
  const emQuadro = window.parent !== window;
  let fila = Promise.resolve();
  let finalizando = false;

  // The page's language, and its error texts, come with the page.
  const idioma = document.documentElement.lang;
  const textos = raiz.dataset;
  const MENSAGENS = {
    "nota invalida": textos.erroNotaInvalida,
    "justificativa muito longa": textos.erroComentarioLongo,
  };
  const MSG_FALHA = textos.erroFalha;
  const MSG_REDE = textos.erroRede;
  const MSG_SEM_NOTA = textos.erroSemNota;

  function secao() {
    return document.getElementById("nps");
  }

  function avisarHospedeiro(tipo, extra) {
    if (!emQuadro) return;
    const s = secao();
    const msg = Object.assign({ tipo: tipo }, extra);
    if (tipo === "u-zo.nps:finalizado") {
      msg.produto = s.dataset.produto;
      msg.id = s.dataset.id;
    }
    window.parent.postMessage(msg, "*");
  }

  let alturaAvisada = 0;
  function avisarAltura() {
    const altura = Math.ceil(document.body.getBoundingClientRect().height);
    if (altura === alturaAvisada) return;
    alturaAvisada = altura;
    avisarHospedeiro("u-zo.nps:altura", { altura: altura });
  }

  function controlesVisiveis() {
    return Array.from(raiz.querySelectorAll("button, textarea")).filter(function (el) {
      return !el.disabled && el.getClientRects().length > 0;
    });
  }

  // The widget's request to focus the last control: the form's part of the dialog's focus loop.
  // Only the page that holds the iframe may ask.
  function aoReceber(ev) {
    if (ev.source !== window.parent || !ev.data || ev.data.tipo !== "u-zo.nps:focar") return;
    const controles = controlesVisiveis();
    if (controles.length > 0) controles[controles.length - 1].focus();
    else avisarHospedeiro("u-zo.nps:sem-controles");
  }

  function mostrarErro(texto) {
    const el = document.getElementById("nps-erro");
    if (el) el.textContent = texto;
  }

  async function mensagemDeErro(resposta) {
    try {
      const corpo = await resposta.json();
      if (corpo && MENSAGENS[corpo.error]) return MENSAGENS[corpo.error];
    } catch (e) {
      // Not JSON (the plain-text answers of a failed read-back): the generic text applies.
    }
    return MSG_FALHA;
  }

  async function pedir(corpo) {
    const s = secao();
    const url =
      "/api/u-zo.nps/" +
      encodeURIComponent(s.dataset.produto) +
      "/" +
      encodeURIComponent(s.dataset.id) +
      "?idioma=" +
      encodeURIComponent(idioma);
    let resposta;
    try {
      resposta = await fetch(url, {
        method: "PATCH",
        headers: { "Content-Type": "application/json", "HX-Request": "true" },
        body: JSON.stringify(corpo),
        credentials: "same-origin",
      });
    } catch (e) {
      return { erro: MSG_REDE };
    }
    if (!resposta.ok) return { erro: await mensagemDeErro(resposta) };
    const tipo = resposta.headers.get("Content-Type") || "";
    if (!tipo.startsWith("text/html")) return { erro: MSG_FALHA };
    return { html: await resposta.text() };
  }

  // Replaces the inner form and keeps what the user is doing: unsent comment text, caret and
  // the focused control.
  function trocar(html) {
    const antigo = document.getElementById("nps-justificativa");
    const ativo = document.activeElement;
    const rascunho = antigo ? antigo.value : null;
    const notaEmFoco = ativo && ativo.dataset ? ativo.dataset.nota : undefined;
    const comentarioEmFoco = antigo !== null && ativo === antigo;
    const selecao = comentarioEmFoco ? [antigo.selectionStart, antigo.selectionEnd] : null;

    raiz.innerHTML = html;

    const novo = document.getElementById("nps-justificativa");
    if (novo && rascunho !== null) novo.value = rascunho;
    if (comentarioEmFoco && novo) {
      novo.focus();
      novo.setSelectionRange(selecao[0], selecao[1]);
    } else if (notaEmFoco) {
      const botao = botaoDaNota(notaEmFoco);
      if (botao) botao.focus();
    }
    const obrigado = document.getElementById("nps-obrigado");
    if (obrigado) obrigado.querySelector(".titulo").focus();
  }

  function ocupado(sim) {
    const s = secao();
    if (s) s.setAttribute("aria-busy", sim ? "true" : "false");
    const enviar = raiz.querySelector('button[type="submit"]');
    if (enviar) enviar.disabled = sim;
  }

  // Queues one PATCH; `aoFalhar` undoes what the page showed ahead of the answer.
  function enviar(corpo, aoFalhar) {
    fila = fila.then(async function () {
      ocupado(true);
      const r = await pedir(corpo);
      if (r.html !== undefined) {
        trocar(r.html);
        if (corpo.finalizar && secao().dataset.status === "respondido") {
          avisarHospedeiro("u-zo.nps:finalizado");
        }
      } else {
        ocupado(false);
        if (aoFalhar) aoFalhar();
        mostrarErro(r.erro);
      }
      if (corpo.finalizar) finalizando = false;
    });
  }

  function marcarNota(botao) {
    for (const b of raiz.querySelectorAll(".nota")) {
      b.setAttribute("aria-pressed", b === botao ? "true" : "false");
    }
  }

  function botaoDaNota(nota) {
    return raiz.querySelector('.nota[data-nota="' + nota + '"]');
  }

  function escolherNota(botao) {
    if (finalizando) return;
    const anterior = raiz.querySelector('.nota[aria-pressed="true"]');
    marcarNota(botao);
    mostrarErro("");
    enviar({ nota: Number(botao.dataset.nota) }, function () {
      marcarNota(anterior && botaoDaNota(anterior.dataset.nota));
    });
  }

  function finalizar() {
    if (finalizando) return;
    const escolhida = raiz.querySelector('.nota[aria-pressed="true"]');
    if (!escolhida) {
      mostrarErro(MSG_SEM_NOTA);
      const primeira = raiz.querySelector(".nota");
      if (primeira) primeira.focus();
      return;
    }
    const comentario = document.getElementById("nps-justificativa");
    finalizando = true;
    mostrarErro("");
    enviar({
      nota: Number(escolhida.dataset.nota),
      justificativa: comentario ? comentario.value : "",
      finalizar: true,
    });
  }

  // Arrow keys, Home and End move between the ten score buttons.
  function moverEntreNotas(ev) {
    const botoes = Array.from(raiz.querySelectorAll(".nota"));
    const i = botoes.indexOf(ev.target);
    if (i < 0) return;
    let j = -1;
    if (ev.key === "ArrowRight" || ev.key === "ArrowDown") j = Math.min(i + 1, botoes.length - 1);
    else if (ev.key === "ArrowLeft" || ev.key === "ArrowUp") j = Math.max(i - 1, 0);
    else if (ev.key === "Home") j = 0;
    else if (ev.key === "End") j = botoes.length - 1;
    if (j < 0) return;
    ev.preventDefault();
    botoes[j].focus();
  }

  raiz.addEventListener("click", function (ev) {
    const alvo = ev.target.closest("button");
    if (!alvo) return;
    if (alvo.classList.contains("nota")) escolherNota(alvo);
  });
  raiz.addEventListener("submit", function (ev) {
    ev.preventDefault();
    finalizar();
  });
  raiz.addEventListener("keydown", moverEntreNotas);
  document.addEventListener("keydown", function (ev) {
    if (ev.key === "Escape") avisarHospedeiro("u-zo.nps:fechar");
  });
  if (emQuadro) {
    window.addEventListener("message", aoReceber);
    new ResizeObserver(avisarAltura).observe(document.body);
  }
})();
