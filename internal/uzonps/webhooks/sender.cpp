/*
 * Sends a batch of POSTs through one curl multi handle and turns each finished transfer into an
 * outcome. Send builds a Transfer per attempt, adds them to the multi handle, then alternates
 * between driving them, collecting completions and waiting for activity. The header callback
 * records in the Transfer whether the answer's header section ended, which Send requires before it
 * counts a success. Interrupt reaches a running Send through the atomic flag and a wakeup of the
 * multi handle.
 */
#include "internal/uzonps/webhooks/sender.hpp"

#include <curl/curl.h>

#include <memory>
#include <string_view>

namespace uzonps {

namespace {

size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }

struct Transfer {
  CURL* easy = nullptr;
  curl_slist* cabecalhos = nullptr;
  char erro[CURL_ERROR_SIZE] = {};
  bool terminou = false;
  // The final answer's header section ended: libcurl reports success for an answer cut off
  // after its status line, which is no delivery.
  bool cabecalhoCompleto = false;
  // The easy handle goes first because it still refers to the header list.
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    curl_slist_free_all(cabecalhos);
  }
};

// Called once per header line, the status line and the empty line that ends each section
// included (after a 1xx answer another status line follows).
size_t Cabecalho(char* linha, size_t size, size_t n, void* dados) {
  auto* t = static_cast<Transfer*>(dados);
  const std::string_view l(linha, size * n);
  if (l.starts_with("HTTP/")) {
    // After a 100 answer and its empty line the flag is true; the next status line, say 200,
    // clears it until that section ends too.
    t->cabecalhoCompleto = false;
  } else if (l == "\r\n" || l == "\n") {
    t->cabecalhoCompleto = true;
  }
  return size * n;
}

}  // namespace

// Keeps a reference, so the destination must outlive the sender.
WebhookSender::WebhookSender(const WebhookDestino& destino)
    : destino_(destino), multi_(curl_multi_init()) {
  curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(destino.concorrencia));
}

WebhookSender::~WebhookSender() { curl_multi_cleanup(multi_); }

void WebhookSender::Interrupt() {
  // Set before the wakeup, so that the loop finds the flag true when its poll returns.
  interrompido_ = true;
  curl_multi_wakeup(multi_);
}

std::optional<std::vector<AttemptOutcome>> WebhookSender::Send(
    std::span<const WebhookAttempt> envios) {
  const bool http = destino_.url.starts_with("http:");
  std::vector<std::unique_ptr<Transfer>> ts;
  for (const WebhookAttempt& e : envios) {
    auto t = std::make_unique<Transfer>();
    t->easy = curl_easy_init();
    if (!t->easy) return std::nullopt;
    t->cabecalhos = curl_slist_append(t->cabecalhos, "Content-Type: application/json");
    t->cabecalhos = curl_slist_append(t->cabecalhos, ("Nps-Evento-Id: " + e.eventoID).c_str());
    if (!e.assinatura.empty()) {
      t->cabecalhos = curl_slist_append(t->cabecalhos, ("Nps-Assinatura: " + e.assinatura).c_str());
    }
    // A header with no value stops libcurl from adding Expect: 100-continue and waiting for the
    // go-ahead on larger bodies.
    t->cabecalhos = curl_slist_append(t->cabecalhos, "Expect:");
    CURL* h = t->easy;
    curl_easy_setopt(h, CURLOPT_URL, destino_.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, http ? "http" : "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(destino_.tempoLimite.count()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, t->cabecalhos);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "u-zo.nps-webhooks/1");
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(e.corpo.size()));
    // libcurl keeps this pointer without copying the bytes, so the caller's bodies must stay
    // unchanged until Send returns.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, e.corpo.data());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, Cabecalho);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t->erro);
    curl_easy_setopt(h, CURLOPT_PRIVATE, t.get());
    ts.push_back(std::move(t));
  }
  std::vector<AttemptOutcome> out(envios.size());
  for (auto& t : ts) curl_multi_add_handle(multi_, t->easy);
  std::size_t restantes = ts.size();
  while (restantes > 0 && !interrompido_) {
    int ativos = 0;
    if (curl_multi_perform(multi_, &ativos) != CURLM_OK) break;
    int n = 0;
    while (CURLMsg* m = curl_multi_info_read(multi_, &n)) {
      if (m->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &t);
      // Transfers finish in any order; a Transfer's position in ts equals its attempt's position
      // in envios, which gives the outcome its slot.
      std::size_t i = 0;
      while (ts[i].get() != t) ++i;
      AttemptOutcome& r = out[i];
      curl_off_t us = 0;
      curl_easy_getinfo(t->easy, CURLINFO_TOTAL_TIME_T, &us);
      r.latencia = std::chrono::milliseconds(us / 1000);
      long status = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
      if (m->data.result == CURLE_OK && !t->cabecalhoCompleto) {
        r.erro = "answer cut off before the end of its header";
      } else if (m->data.result == CURLE_OK) {
        r.status = static_cast<int>(status);
        r.ok = status >= 200 && status < 300;
        if (!r.ok) r.erro = "HTTP " + std::to_string(status);
      } else {
        r.erro = t->erro[0] ? t->erro : curl_easy_strerror(m->data.result);
      }
      t->terminou = true;
      --restantes;
    }
    if (restantes > 0) curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
  }
  // Handles must leave the multi handle before the Transfers clean them up on return, finished or
  // not.
  for (auto& t : ts) curl_multi_remove_handle(multi_, t->easy);
  // An interrupt that lands after the last completion still returns the results.
  if (restantes > 0) return std::nullopt;
  return out;
}

}  // namespace uzonps
