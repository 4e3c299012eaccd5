#pragma once
// What the survey handlers count for the metrics: each survey request's decision and each
// answer finished. Counting is one relaxed atomic increment in process-wide counters, so
// the handlers need no metrics object; without METRICS_ADDR nobody reads them.
#include <prometheus/collectable.h>

#include <memory>

namespace uzonps {

enum class Decisao {
  PodeAbrir,
  RespostaRecente,
  PedidoEmAberto,
  Erro,
  Cancelado,
  Pausado,
  Amostra
};

void ContarDecisao(Decisao d);
void ContarRespostaFinalizada();

// The counts as "nps_pedidos_total{resultado}" (pode_abrir, resposta_recente,
// pedido_em_aberto, erro, cancelado: the client went away before the decision, pausado,
// amostra) and
// "nps_respostas_finalizadas_total".
std::shared_ptr<const prometheus::Collectable> ColetorPesquisa();

}  // namespace uzonps
