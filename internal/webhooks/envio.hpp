#pragma once
// The HTTP client of one destination, over libcurl: POSTs a batch of bodies at once, each
// attempt bounded by the destination's time limit (connecting included), redirects not
// followed, only https (and http where the destination allows it). Connections are kept
// alive between batches. Used by one thread; Interromper may be called from any other.
#include <atomic>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "internal/webhooks/configuracao.hpp"

typedef void CURLM;

namespace webhooks {

struct Envio {
  std::string eventoID;
  std::string corpo;
  std::string assinatura;  // empty: no signature header
};

struct Retorno {
  bool ok = false;            // a 2xx answer
  std::optional<int> status;  // the answer's status, when one came
  std::string erro;           // why it failed: "HTTP 500", or libcurl's reason
  std::chrono::milliseconds latencia{0};
};

class Enviador {
 public:
  explicit Enviador(const Destino& destino);
  ~Enviador();
  Enviador(const Enviador&) = delete;
  Enviador& operator=(const Enviador&) = delete;

  // One Retorno per Envio, in order; nullopt when Interromper cut the batch short.
  std::optional<std::vector<Retorno>> Enviar(std::span<const Envio> envios);

  // Makes a running Enviar give up at once, and every later one too.
  void Interromper();

 private:
  const Destino& destino_;
  CURLM* multi_;
  std::atomic<bool> interrompido_{false};
};

}  // namespace webhooks
