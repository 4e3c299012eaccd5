#pragma once
// The HTTP client of one destination, over libcurl: POSTs a batch of bodies at once, each
// attempt bounded by the destination's time limit (connecting included), redirects not
// followed, only https (and http where the destination allows it). Connections are kept
// alive between batches. Used by one thread; Interrupt may be called from any other.
#include <atomic>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "internal/uzonps/webhooks/config.hpp"

typedef void CURLM;

namespace uzonps {

struct WebhookAttempt {
  std::string eventoID;
  std::string corpo;
  std::string assinatura;  // empty: no signature header
};

struct AttemptOutcome {
  bool ok = false;            // a 2xx answer
  std::optional<int> status;  // the answer's status, when one came
  std::string erro;           // why it failed: "HTTP 500", or libcurl's reason
  std::chrono::milliseconds latencia{0};
};

class WebhookSender {
 public:
  explicit WebhookSender(const WebhookDestino& destino);
  ~WebhookSender();
  WebhookSender(const WebhookSender&) = delete;
  WebhookSender& operator=(const WebhookSender&) = delete;

  // One AttemptOutcome per WebhookAttempt, in order; nullopt when Interrupt cut the batch short.
  std::optional<std::vector<AttemptOutcome>> Send(std::span<const WebhookAttempt> envios);

  // Makes a running Send give up at once, and every later one too.
  void Interrupt();

 private:
  const WebhookDestino& destino_;
  CURLM* multi_;
  std::atomic<bool> interrompido_{false};
};

}  // namespace uzonps
