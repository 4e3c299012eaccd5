/* u-zo.nps: loader of the widget's WebAssembly module.
 *
 * Defines window.UzoNpsWasm.carregar(url): fetches the module, instantiates it (it imports
 * nothing) and resolves to its exports. The widget script loads this file once and keeps the
 * promise, so the module is fetched once per page. */
(function () {
  "use strict";
  if (window.UzoNpsWasm) return;

  async function carregar(url) {
    const resposta = await fetch(url, { credentials: "omit" });
    if (!resposta.ok) {
      throw new Error("u-zo.nps: modulo indisponivel (HTTP " + resposta.status + ")");
    }
    const bytes = await resposta.arrayBuffer();
    const { instance } = await WebAssembly.instantiate(bytes, {});
    return instance.exports;
  }

  window.UzoNpsWasm = Object.freeze({ carregar });
})();
