/*
 * Makes one blocking libcurl call per request and gathers the answer through Receber into a capped
 * buffer. Any HTTP status comes back as a result for the caller to judge; an error means that no
 * complete answer arrived.
 */
#include "internal/uzonps/painel/oidc_http.hpp"

#include <curl/curl.h>

namespace uzonps {

namespace {

constexpr std::size_t kMaximoResposta = 1 << 20;

struct Recebido {
  std::string corpo;
  bool excedeu = false;
};

// Taking fewer bytes than offered makes libcurl abort the transfer, and `excedeu` lets ChamarHTTP
// name the reason. An answer of exactly 1 MiB still passes.
size_t Receber(char* dados, size_t size, size_t n, void* destino) {
  auto* r = static_cast<Recebido*>(destino);
  if (r->corpo.size() + size * n > kMaximoResposta) {
    r->excedeu = true;
    return 0;
  }
  r->corpo.append(dados, size * n);
  return size * n;
}

}  // namespace

std::expected<RespostaHTTP, errors::Error> ChamarHTTP(const PedidoHTTP& p) {
  CURL* h = curl_easy_init();
  if (!h) return std::unexpected(ErrProvedorIndisponivel.Wrap("curl_easy_init"));
  curl_slist* cabecalhos = nullptr;
  for (const std::string& c : p.cabecalhos) cabecalhos = curl_slist_append(cabecalhos, c.c_str());
  cabecalhos = curl_slist_append(cabecalhos, "Accept: application/json");
  Recebido recebido;
  char erro[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_URL, p.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Without this, libcurl may use signals for timeouts, which does not suit a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(p.prazo.count()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, cabecalhos);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "u-zo.nps-sso/1");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Receber);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &recebido);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, erro);
  if (!p.formulario.empty()) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(p.formulario.size()));
    // libcurl does not copy the body, so `p` must stay alive and unchanged until curl_easy_perform
    // returns.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, p.formulario.data());
  }
  const CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(cabecalhos);
  curl_easy_cleanup(h);
  if (rc != CURLE_OK) {
    return std::unexpected(ErrProvedorIndisponivel.Wrap(
        recebido.excedeu ? "resposta longa demais" : (erro[0] ? erro : curl_easy_strerror(rc))));
  }
  return RespostaHTTP{.status = status, .corpo = std::move(recebido.corpo)};
}

}  // namespace uzonps
