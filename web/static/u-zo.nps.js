/* u-zo.nps: survey widget for host applications.
 *
 *   <script src="https://SERVIDOR/static/u-zo.nps.js"></script>
 *   <script>
 *     UzoNps.iniciar({ produto_nome, inquilino_codigo, inquilino_nome, usuario_codigo,
 *                      usuario_nome, usuario_email, usuario_telefone,
 *                      idioma, cor_primaria, posicao });
 *   </script>
 *
 * `idioma` (optional) is a BCP 47 tag ("es-AR"): the survey speaks the closest language the
 * server has (Brazilian Portuguese, Spanish, English), else Portuguese. `cor_primaria` ("#rrggbb")
 * colours the selected score, the primary button and the focus ring; `posicao` is "centro"
 * (default) or "canto", the bottom-right corner on wide screens (phones get a bottom sheet).
 * `servidor` (optional) is the survey server's base address; it defaults to the origin this
 * script was loaded from. iniciar() checks the data with the WebAssembly module (same rules as
 * the server) and sends nothing when a field is wrong; otherwise it asks the server whether a
 * survey may be shown and, when it may, opens the form in a dialog over the page. Only the
 * server decides whether to ask. When the module cannot load (a Content-Security-Policy
 * without 'wasm-unsafe-eval'), it warns once and leaves the checking to the server.
 *
 * iniciar() resolves to the server's answer ({pode_abrir, motivo?, id?, produto?}) or to
 * {erro: "..."}; it never rejects. The dialog takes the height the form reports and stays open
 * on the thank-you message until the user closes it (the × or Esc): a dialog that vanished by
 * itself could swallow a click meant for it into the page below. When the dialog closes, window
 * receives the event "u-zo.nps:fechado" with detail {produto, id, finalizado}. */
(function () {
  "use strict";
  if (window.UzoNps) return;

  // Field order is the module's numbering and the server's order of checks.
  const CAMPOS = [
    "produto_nome",
    "inquilino_codigo",
    "inquilino_nome",
    "usuario_codigo",
    "usuario_nome",
    "usuario_email",
    "usuario_telefone",
  ];
  // The dialog's height until the form reports its own, and the most it may ask for (the
  // screen's height caps it further).
  const ALTURA_INICIAL = 420;
  const ALTURA_MAXIMA = 4000;

  // The widget's own texts, by the primary subtag of `idioma` as the server matches it; the
  // form's texts come from the server.
  const TEXTOS = {
    pt: { lang: "pt-BR", titulo: "Pesquisa de satisfação", fechar: "Fechar pesquisa" },
    es: { lang: "es", titulo: "Encuesta de satisfacción", fechar: "Cerrar encuesta" },
    en: { lang: "en", titulo: "Satisfaction survey", fechar: "Close survey" },
  };
  const POSICOES = ["centro", "canto"];

  // document.currentScript exists only while this file first runs.
  const origemDoScript = (function () {
    const s = document.currentScript;
    return s && s.src ? new URL(s.src, location.href).href : location.href;
  })();

  const modulos = new Map(); // base address -> Promise of the module's exports
  let dialogoAberto = null;

  function baseDoServidor(servidor) {
    const url = new URL(servidor || new URL(origemDoScript).origin, location.href);
    if (url.protocol !== "https:" && url.protocol !== "http:") throw new Error("protocolo");
    return url.origin + url.pathname.replace(/\/+$/, "");
  }

  function carregarScript(src) {
    if (window.UzoNpsWasm) return Promise.resolve();
    return new Promise(function (resolve, reject) {
      const tag = document.createElement("script");
      tag.src = src;
      tag.async = true;
      tag.onload = function () {
        resolve();
      };
      tag.onerror = function () {
        tag.remove();
        reject(new Error("u-zo.nps: falha ao carregar " + src));
      };
      document.head.appendChild(tag);
    });
  }

  function moduloDe(base) {
    if (!modulos.has(base)) {
      const p = carregarScript(base + "/static/wasm_exec.js").then(function () {
        return window.UzoNpsWasm.carregar(base + "/static/u-zo.nps.wasm");
      });
      // A failed load may be retried by a later call.
      p.catch(function () {
        modulos.delete(base);
      });
      modulos.set(base, p);
    }
    return modulos.get(base);
  }

  // The value the server will read for a field: strings as they are, numbers as their text,
  // null and undefined as empty. Anything else the server would refuse, so it is no value.
  function textoDe(v) {
    if (v === undefined || v === null) return "";
    if (typeof v === "string") return v;
    if ((typeof v === "number" && Number.isFinite(v)) || typeof v === "bigint") return String(v);
    return null;
  }

  // The first field that the module refuses, or null when all pass.
  function primeiroCampoInvalido(mod, dados) {
    const codificador = new TextEncoder();
    const capacidade = mod.nps_entrada_capacidade();
    for (let i = 0; i < CAMPOS.length; i++) {
      const bytes = codificador.encode(dados[CAMPOS[i]]);
      if (bytes.length > capacidade) return CAMPOS[i];
      new Uint8Array(mod.memory.buffer, mod.nps_entrada(), capacidade).set(bytes);
      if (!mod.nps_campo_valido(i, bytes.length)) return CAMPOS[i];
    }
    return null;
  }

  // iniciar() may be called from <head>, before there is a body to put the dialog in.
  function corpoDaPagina() {
    if (document.body) return Promise.resolve();
    return new Promise(function (resolve) {
      document.addEventListener("DOMContentLoaded", resolve, { once: true });
    });
  }

  function textosDe(idioma) {
    const primario = idioma.split(/[-_]/)[0].replace(/[A-Z]/g, (c) => c.toLowerCase());
    return Object.prototype.hasOwnProperty.call(TEXTOS, primario) ? TEXTOS[primario] : TEXTOS.pt;
  }

  // WCAG 2 contrast of an sRGB colour ([r, g, b], 0 to 255) against white.
  function contrasteComBranco(rgb) {
    const l = rgb.map(function (v) {
      const c = v / 255;
      return c <= 0.04045 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
    });
    return 1.05 / (0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2] + 0.05);
  }

  function hexDe(rgb) {
    return rgb.map((v) => v.toString(16).padStart(2, "0")).join("");
  }

  // The vendor's colour as six hex digits, or null for the survey's own. It carries white text
  // (the selected score, the primary button) and rings focus on white, so it must reach 4.5:1
  // against white: a lighter one is darkened, keeping its hue, until it does, and the console
  // says so; one that is not "#rrggbb" or "#rgb" is refused with a warning.
  function corDoTema(cor) {
    if (cor === undefined || cor === null || cor === "") return null;
    const m = typeof cor === "string" && /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(cor);
    if (!m) {
      console.warn("u-zo.nps: cor_primaria invalida (use #rrggbb); a pesquisa usa as suas cores");
      return null;
    }
    const h = m[1].length === 3 ? m[1].replace(/./g, "$&$&") : m[1];
    const original = [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16));
    let rgb = original;
    for (let f = 1; contrasteComBranco(rgb) < 4.5; f -= 0.01) {
      rgb = original.map((v) => Math.round(v * f));
    }
    if (rgb !== original) {
      console.warn(
        "u-zo.nps: cor_primaria " +
          cor +
          " tem contraste de " +
          contrasteComBranco(original).toFixed(2) +
          ":1 com o texto branco; usando #" +
          hexDe(rgb) +
          " (" +
          contrasteComBranco(rgb).toFixed(2) +
          ":1)",
      );
    }
    return hexDe(rgb);
  }

  // How the survey looks: the form's language (the tag as given: the server matches it), the
  // vendor's colour and the dialog's position. Bad values are reported and left out.
  function aparenciaDe(opcoes) {
    let idioma = "";
    if (typeof opcoes.idioma === "string") idioma = opcoes.idioma;
    else if (opcoes.idioma !== undefined && opcoes.idioma !== null) {
      console.warn('u-zo.nps: idioma invalido (use uma tag BCP 47, como "es")');
    }
    let posicao = "centro";
    if (POSICOES.includes(opcoes.posicao)) posicao = opcoes.posicao;
    else if (opcoes.posicao !== undefined && opcoes.posicao !== null) {
      console.warn('u-zo.nps: posicao invalida (use "centro" ou "canto"); usando "centro"');
    }
    return { idioma: idioma, cor: corDoTema(opcoes.cor_primaria), posicao: posicao };
  }

  function falha(erro) {
    console.error("u-zo.nps: " + erro);
    return { erro: erro };
  }

  // Checks the data as the server would. Resolves to {dados} (the seven fields as text) or
  // {erro}; logs nothing.
  async function verificar(opcoes, base) {
    const dados = {};
    for (const campo of CAMPOS) {
      const v = textoDe(opcoes[campo]);
      if (v === null) return { erro: campo + " invalido" };
      dados[campo] = v;
    }
    let mod;
    try {
      mod = await moduloDe(base);
    } catch (e) {
      return { dados: dados, semModulo: e };
    }
    const invalido = primeiroCampoInvalido(mod, dados);
    return invalido ? { erro: invalido + " invalido" } : { dados: dados };
  }

  // The local check only spares a request: the server applies the same rules. A host whose
  // Content-Security-Policy forbids compiling WebAssembly (no 'wasm-unsafe-eval') still gets its
  // survey, and one warning per page says why bad data is now reported by the server instead.
  let avisouSemModulo = false;
  function avisarSemModulo(e) {
    if (avisouSemModulo) return;
    avisouSemModulo = true;
    console.warn(
      "u-zo.nps: verificacao local indisponivel (" +
        ((e && e.message) || e) +
        "); os dados seguem para o servidor, que aplica as mesmas regras",
    );
  }

  async function iniciar(opcoes) {
    opcoes = opcoes || {};
    let base;
    try {
      base = baseDoServidor(opcoes.servidor);
    } catch (e) {
      return falha("servidor invalido");
    }
    const verificado = await verificar(opcoes, base);
    if (verificado.erro) return falha(verificado.erro);
    if (verificado.semModulo) avisarSemModulo(verificado.semModulo);
    const aparencia = aparenciaDe(opcoes);
    const pedido = Object.assign({}, verificado.dados);
    if (aparencia.idioma) pedido.idioma = aparencia.idioma;

    let resposta;
    let corpo;
    try {
      resposta = await fetch(base + "/api/u-zo.nps/pedido", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(pedido),
        credentials: "omit",
      });
    } catch (e) {
      return falha("servidor inacessivel");
    }
    try {
      corpo = await resposta.json();
    } catch (e) {
      return falha("resposta invalida (HTTP " + resposta.status + ")");
    }
    if (!resposta.ok || !corpo || typeof corpo !== "object") {
      return falha((corpo && corpo.error) || "HTTP " + resposta.status);
    }
    if (corpo.pode_abrir === true && corpo.id && corpo.produto) {
      await corpoDaPagina();
      abrir(base, corpo.produto, corpo.id, aparencia);
    }
    return corpo;
  }

  const ESTILO = `
    :host { all: initial; }
    .fundo {
      position: fixed; inset: 0; z-index: 2147483000;
      display: flex; align-items: center; justify-content: center;
      background: rgba(15, 23, 42, 0.5); padding: 12px;
      animation: surgir 160ms ease-out;
    }
    .janela {
      position: relative; box-sizing: border-box;
      width: min(600px, 100%);
      max-height: calc(100vh - 24px); max-height: calc(100dvh - 24px);
      background: #fff; border-radius: 16px; overflow: hidden;
      box-shadow: 0 24px 64px rgba(15, 23, 42, 0.35);
      outline: none;
    }
    iframe { display: block; width: 100%; height: 100%; border: 0; }
    .fechar {
      position: absolute; top: 8px; right: 8px; z-index: 1;
      width: 40px; height: 40px; border: 0; border-radius: 50%;
      background: rgba(241, 245, 249, 0.95); color: #1e293b; cursor: pointer;
      font: 600 24px/40px system-ui, sans-serif; padding: 0; margin: 0;
    }
    .fechar:hover { background: #e2e8f0; }
    .fechar:focus-visible { outline: 3px solid var(--primaria, #0f766e); outline-offset: 2px; }
    @media (min-width: 601px) {
      .fundo.canto { align-items: flex-end; justify-content: flex-end; padding: 24px; }
      .fundo.canto .janela {
        width: min(440px, 100%);
        max-height: calc(100vh - 48px); max-height: calc(100dvh - 48px);
      }
    }
    @media (max-width: 600px) {
      .fundo { align-items: flex-end; padding: 0; }
      .janela {
        width: 100%; max-height: 92vh; max-height: 92dvh; border-radius: 16px 16px 0 0;
      }
    }
    @media (max-height: 500px) {
      .fundo { padding: 0; }
      .janela { max-height: 100vh; max-height: 100dvh; border-radius: 0; }
    }
    @keyframes surgir { from { opacity: 0; } to { opacity: 1; } }
    @media (prefers-reduced-motion: reduce) { .fundo { animation: none; } }
  `;

  // A constructed style sheet is no inline style: it applies under a host policy whose
  // style-src lacks 'unsafe-inline', where a <style> element would be dropped.
  let folhaDoDialogo = null;
  function aplicarEstilo(raiz) {
    if ("adoptedStyleSheets" in raiz && typeof CSSStyleSheet.prototype.replaceSync === "function") {
      if (!folhaDoDialogo) {
        folhaDoDialogo = new CSSStyleSheet();
        folhaDoDialogo.replaceSync(ESTILO);
      }
      raiz.adoptedStyleSheets = [folhaDoDialogo];
      return;
    }
    const estilo = document.createElement("style");
    estilo.textContent = ESTILO;
    raiz.append(estilo);
  }

  function abrir(base, produto, id, aparencia) {
    if (dialogoAberto) dialogoAberto.fechar(false);

    const origemServidor = new URL(base).origin;
    const anterior = document.activeElement;
    const overflowAnterior = document.documentElement.style.overflow;

    const hospedeiro = document.createElement("div");
    hospedeiro.setAttribute("data-uzo-nps", "");
    const raiz = hospedeiro.attachShadow({ mode: "open" });
    const textos = textosDe(aparencia.idioma);
    const fundo = document.createElement("div");
    fundo.className = "fundo " + aparencia.posicao;
    const janela = document.createElement("div");
    janela.className = "janela";
    janela.setAttribute("role", "dialog");
    janela.setAttribute("aria-modal", "true");
    janela.setAttribute("aria-label", textos.titulo);
    janela.setAttribute("lang", textos.lang);
    if (aparencia.cor) janela.style.setProperty("--primaria", "#" + aparencia.cor);
    janela.tabIndex = -1;
    janela.style.height = ALTURA_INICIAL + "px";
    const botaoFechar = document.createElement("button");
    botaoFechar.type = "button";
    botaoFechar.className = "fechar";
    botaoFechar.setAttribute("aria-label", textos.fechar);
    botaoFechar.textContent = "×";
    const quadro = document.createElement("iframe");
    quadro.title = textos.titulo;
    const consulta = new URLSearchParams();
    if (aparencia.idioma) consulta.set("idioma", aparencia.idioma);
    if (aparencia.cor) consulta.set("cor", aparencia.cor);
    quadro.src =
      base +
      "/u-zo.nps/" +
      encodeURIComponent(produto) +
      "/" +
      encodeURIComponent(id) +
      "/form" +
      (consulta.toString() ? "?" + consulta : "");

    // Focus that leaves the dialog by Tab lands on a sentinel and is sent back inside: forward
    // to the ×, backward to the form's last control (the form is on another origin, so it is
    // asked to focus it) or, when the form has none left, to the × again.
    const sentinelaInicio = document.createElement("div");
    const sentinelaFim = document.createElement("div");
    sentinelaInicio.tabIndex = 0;
    sentinelaFim.tabIndex = 0;
    let formSemControles = false;
    // The thank-you has nothing to press: Tab must not stop on the frame.
    function semControles() {
      formSemControles = true;
      quadro.tabIndex = -1;
    }
    sentinelaInicio.addEventListener("focus", function () {
      if (formSemControles || !quadro.contentWindow) {
        botaoFechar.focus();
        return;
      }
      quadro.focus();
      quadro.contentWindow.postMessage({ tipo: "u-zo.nps:focar" }, origemServidor);
    });
    sentinelaFim.addEventListener("focus", function () {
      botaoFechar.focus();
    });

    janela.append(botaoFechar, quadro);
    fundo.append(sentinelaInicio, janela, sentinelaFim);
    aplicarEstilo(raiz);
    raiz.append(fundo);

    let finalizado = false;

    function aoTeclar(ev) {
      if (ev.key === "Escape") {
        ev.preventDefault();
        fechar(true);
      }
    }

    function aoReceber(ev) {
      if (ev.origin !== origemServidor || ev.source !== quadro.contentWindow) return;
      const msg = ev.data;
      if (!msg || typeof msg !== "object") return;
      if (msg.tipo === "u-zo.nps:altura") {
        const altura = msg.altura;
        if (typeof altura === "number" && altura > 0 && Number.isFinite(altura)) {
          janela.style.height = Math.min(Math.ceil(altura), ALTURA_MAXIMA) + "px";
        }
      } else if (msg.tipo === "u-zo.nps:finalizado") {
        finalizado = true;
        semControles();
      } else if (msg.tipo === "u-zo.nps:sem-controles") {
        semControles();
        botaoFechar.focus();
      } else if (msg.tipo === "u-zo.nps:fechar") {
        fechar(true);
      }
    }

    function fechar(avisar) {
      if (dialogoAberto !== controle) return;
      dialogoAberto = null;
      document.removeEventListener("keydown", aoTeclar, true);
      window.removeEventListener("message", aoReceber);
      hospedeiro.remove();
      document.documentElement.style.overflow = overflowAnterior;
      if (anterior && anterior.isConnected && typeof anterior.focus === "function") {
        anterior.focus();
      }
      if (avisar !== false) {
        window.dispatchEvent(
          new CustomEvent("u-zo.nps:fechado", {
            detail: { produto: produto, id: id, finalizado: finalizado },
          }),
        );
      }
    }

    const controle = { fechar: fechar };
    dialogoAberto = controle;
    botaoFechar.addEventListener("click", function () {
      fechar(true);
    });
    document.addEventListener("keydown", aoTeclar, true);
    window.addEventListener("message", aoReceber);
    document.documentElement.style.overflow = "hidden";
    document.body.appendChild(hospedeiro);
    janela.focus();
  }

  window.UzoNps = Object.freeze({
    iniciar: iniciar,
    // Resolves to null when the data would pass the server's checks, else to the first
    // refused field's message ("usuario_email invalido"); sends nothing.
    validar: async function (opcoes) {
      opcoes = opcoes || {};
      let base;
      try {
        base = baseDoServidor(opcoes.servidor);
      } catch (e) {
        return "servidor invalido";
      }
      const r = await verificar(opcoes, base);
      if (r.semModulo) return "modulo_indisponivel";
      return r.erro || null;
    },
    // Resolves to null when the server would take `nota` for a product on `escala` ("1-10",
    // the default, or "0-10"; the form page shows the product's as its buttons), else to
    // "nota invalida"; sends nothing.
    validarNota: async function (nota, escala, opcoes) {
      opcoes = opcoes || {};
      let base;
      try {
        base = baseDoServidor(opcoes.servidor);
      } catch (e) {
        return "servidor invalido";
      }
      let mod;
      try {
        mod = await moduloDe(base);
      } catch (e) {
        return "modulo_indisponivel";
      }
      const inteira = Number.isInteger(nota) && Math.abs(nota) <= 2147483647;
      if (!inteira || !mod.nps_nota_valida(nota, escala === "0-10" ? 1 : 0)) {
        return "nota invalida";
      }
      return null;
    },
    fechar: function () {
      if (dialogoAberto) dialogoAberto.fechar(true);
    },
  });
})();
