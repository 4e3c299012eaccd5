#pragma once
// The survey's store: the widget's request and its decision, the form's record and the answer's
// update. Product tables go in as ProdutoTable values (produto.hpp), so every table name in
// statement text comes from a normalised product; every other value goes as a bound parameter.
// Calls, pins and threads: store_base.hpp; the store also holds the webhook destinations
// (immutable) and the refusals' memory, both thread-safe.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/contratos/patch.hpp"
#include "internal/contratos/pedido.hpp"
#include "internal/contratos/registro.hpp"
#include "internal/db/produto.hpp"
#include "internal/db/recusas_memoria.hpp"
#include "internal/db/store_base.hpp"
#include "internal/db/webhook_outbox.hpp"
#include "lib/ctx/context.hpp"
#include "lib/pg/error.hpp"

namespace db {

// What a survey request records about the browser that sent it.
struct Cliente {
  std::string userAgent;
  std::string ip;  // the bare client address, or empty
};

class PesquisaStore : public StoreBase {
 public:
  // `destinos`: the webhook destinations whose events PatchRegistro writes (webhook_outbox.hpp).
  explicit PesquisaStore(std::shared_ptr<pg::Pool> pool, std::vector<FiltroDestino> destinos = {})
      : StoreBase(std::move(pool)),
        destinos_(std::make_shared<const std::vector<FiltroDestino>>(std::move(destinos))) {}

  // The refusals DecidePedido answers without asking the database (recusas_memoria.hpp); off
  // until the memory is enabled by its listener (recusas_escuta.hpp). Set once, before the
  // store is shared.
  void UseRecusas(std::shared_ptr<MemoriaRecusas> recusas) { recusas_ = std::move(recusas); }

  // Normalises the product, makes sure its table exists (EnsureNPSTable), and gives it.
  std::expected<ProdutoTable, pg::Error> EnsureTableForProduto(const ctx::Context& c,
                                                               std::string_view produtoNome) const;
  // A valid answer within the product's answer window (45 days unless its settings say
  // otherwise; database clock) for this tenant and user code.
  std::expected<bool, pg::Error> HasRespostaValidaRecente(const ctx::Context& c,
                                                          const ProdutoTable& table,
                                                          std::string_view inquilinoCodigo,
                                                          std::string_view usuarioCodigo) const;
  // An unanswered request within the product's request window (10 days unless its settings
  // say otherwise; database clock) for this tenant and user.
  std::expected<bool, pg::Error> HasPedidoEmAbertoRecente(const ctx::Context& c,
                                                          const ProdutoTable& table,
                                                          std::string_view inquilinoCodigo,
                                                          std::string_view usuarioCodigo) const;
  // Records a survey request with the browser's User-Agent and client address; gives its id.
  std::expected<std::string, pg::Error> CreatePedido(const ctx::Context& c,
                                                     const ProdutoTable& table,
                                                     const contratos::PedidoInput& in,
                                                     const Cliente& cliente) const;

  // The decision on a valid survey request, exact under any concurrency: of simultaneous
  // requests of one tenant and user for one product, on any number of instances, one opens a
  // survey and the others are refused by the rules. When the product's table is complete it
  // costs one round trip: the table probe, the user's turn (a transaction-scoped lock on that
  // user alone), the product's settings (pause, sample and windows, config_produto.hpp; none of
  // it for a product the refusals' memory knows to have no settings), both checks (the
  // statements of HasRespostaValidaRecente and HasPedidoEmAbertoRecente) and an insert guarded by
  // the same two rules go together, and PostgreSQL runs them as one transaction, so a request cut
  // short (its client gone, its deadline passed) leaves nothing behind. A product without a table
  // gets it (the batch then runs again); an existing table is never changed or waited for here
  // (start-up upgrades it, migracao.hpp): one that lacks a column the batch writes fails at once,
  // at the Tabela step, with ErrTabelaDesatualizada. With the refusals' memory on, a refusal the
  // database gave is remembered until the instant its row leaves the rule's window, and answered
  // from memory (daMemoria) until then or until a change to the user's rows is heard, whichever is
  // first.
  struct DecisaoPedido {
    // Pausado: the product is paused; Amostra: the rules let the user through, the product's
    // sample does not (config_produto.hpp).
    enum class Resultado {
      PodeAbrir,
      RespostaRecente,
      PedidoEmAberto,
      Pausado,
      Amostra,
      ProdutoInvalido,
      Falha
    };
    // The step a Falha failed in: the table, the wait for the user's turn, the product's
    // settings, a check, the insert.
    enum class Etapa { Tabela, Vez, Configuracao, RespostaRecente, PedidoEmAberto, Criacao };

    Resultado resultado{};
    std::string id{};       // PodeAbrir: the new request's id
    std::string produto{};  // PodeAbrir: the normalised product
    Etapa etapa = Etapa::Tabela;
    std::optional<pg::Error> erro{};  // Falha: the database's error
    bool daMemoria = false;           // a refusal answered from the refusals' memory
  };
  DecisaoPedido DecidePedido(const ctx::Context& c, const contratos::PedidoInput& in,
                             const Cliente& cliente) const;

  // The product's scale (contratos::kEscala1a10 unless its settings say otherwise).
  std::expected<std::string, pg::Error> GetEscala(const ctx::Context& c,
                                                  const ProdutoTable& table) const;

  // The record with this id; pg::ErrNoRows when there is none, also for an id that is no
  // UUID (IsUUID), which is never sent to the database.
  std::expected<contratos::Registro, pg::Error> GetRegistro(const ctx::Context& c,
                                                            const ProdutoTable& table,
                                                            std::string_view id) const;
  // Applies an answer update; an id that matches no row is not an error, nor is an id that
  // is no UUID, which changes nothing and is never sent to the database. The same statement
  // writes the webhook events the change causes (PatchStatement). An update that finishes an
  // answer forgets the user's remembered refusal at once (the other instances hear of it).
  std::expected<void, pg::Error> PatchRegistro(const ctx::Context& c, const ProdutoTable& table,
                                               std::string_view id,
                                               const contratos::PatchInput& in) const;

 private:
  std::shared_ptr<const std::vector<FiltroDestino>> destinos_;
  std::shared_ptr<MemoriaRecusas> recusas_;
};

}  // namespace db
