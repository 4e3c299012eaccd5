#pragma once
// Store: the one door to PostgreSQL. It owns the connection pool and offers what the handlers
// need, each operation named after what it decides or reads; no caller sees a pool or SQL.
// Product tables go in as ProdutoTable values (produto.hpp), so every table name in statement
// text comes from a normalised product; every other value goes as a bound parameter.
//
// Every call takes the request's context and is bounded by it (see lib/pg/conn.hpp). Outside
// a StorePin each call leases a connection for itself; inside one, every call of the thread
// runs on the pin's connection. Shared by all request threads: it holds the pool, the webhook
// destinations (immutable) and the refusals' memory, all thread-safe.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/contratos/analise.hpp"
#include "internal/contratos/comentarios.hpp"
#include "internal/contratos/dados_pessoais.hpp"
#include "internal/contratos/painel.hpp"
#include "internal/contratos/patch.hpp"
#include "internal/contratos/pedido.hpp"
#include "internal/contratos/registro.hpp"
#include "internal/contratos/resultados.hpp"
#include "internal/db/produto.hpp"
#include "internal/db/recusas_memoria.hpp"
#include "internal/db/webhook_outbox.hpp"
#include "lib/ctx/context.hpp"
#include "lib/pg/error.hpp"
#include "lib/pg/pool.hpp"

namespace db {

// What a survey request records about the browser that sent it.
struct Cliente {
  std::string userAgent;
  std::string ip;  // the bare client address, or empty
};

class Store {
 public:
  // `destinos`: the webhook destinations whose events PatchRegistro writes (webhook_outbox.hpp).
  explicit Store(std::shared_ptr<pg::Pool> pool, std::vector<FiltroDestino> destinos = {})
      : pool_(std::move(pool)),
        destinos_(std::make_shared<const std::vector<FiltroDestino>>(std::move(destinos))) {}

  // The refusals DecidePedido answers without asking the database (recusas_memoria.hpp); off
  // until the memory is enabled by its listener (recusas_escuta.hpp). Set once, before the
  // store is shared.
  void UseRecusas(std::shared_ptr<MemoriaRecusas> recusas) { recusas_ = std::move(recusas); }

  // --- survey ------------------------------------------------------------------------------

  // Normalises the product, makes sure its table exists (EnsureNPSTable), and gives it.
  std::expected<ProdutoTable, pg::Error> EnsureTableForProduto(const ctx::Context& c,
                                                               std::string_view produtoNome) const;
  // A valid answer from the last 45 days (database clock) for this tenant and user code.
  std::expected<bool, pg::Error> HasRespostaValidaRecente(const ctx::Context& c,
                                                          const ProdutoTable& table,
                                                          std::string_view inquilinoCodigo,
                                                          std::string_view usuarioCodigo) const;
  // An unanswered request from the last 10 days (database clock) for this tenant and user.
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
  // user alone), both checks (the statements of HasRespostaValidaRecente and
  // HasPedidoEmAbertoRecente) and an insert guarded by the same two rules go together, and
  // PostgreSQL runs them as one transaction, so a request cut short (its client gone, its
  // deadline passed) leaves nothing behind. A product without a table gets it (the batch then
  // runs again); an existing table is never changed or waited for here (start-up upgrades it,
  // migracao.hpp): one that lacks a column the batch writes fails at once, at the Tabela step,
  // with ErrTabelaDesatualizada.
  // With the refusals' memory on, a refusal the database gave is remembered until the instant
  // its row leaves the rule's window, and answered from memory (daMemoria) until then or until
  // a change to the user's rows is heard, whichever is first.
  struct DecisaoPedido {
    enum class Resultado { PodeAbrir, RespostaRecente, PedidoEmAberto, ProdutoInvalido, Falha };
    // The step a Falha failed in: the table, the wait for the user's turn, a check, the insert.
    enum class Etapa { Tabela, Vez, RespostaRecente, PedidoEmAberto, Criacao };

    Resultado resultado{};
    std::string id{};       // PodeAbrir: the new request's id
    std::string produto{};  // PodeAbrir: the normalised product
    Etapa etapa = Etapa::Tabela;
    std::optional<pg::Error> erro{};  // Falha: the database's error
    bool daMemoria = false;           // a refusal answered from the refusals' memory
  };
  DecisaoPedido DecidePedido(const ctx::Context& c, const contratos::PedidoInput& in,
                             const Cliente& cliente) const;

  // For a request that names a product but must not create its table: whether the product
  // has one, from the catalogs alone (EnsureExistingNPSTable); nothing is created or changed.
  std::expected<bool, pg::Error> EnsureExistingTable(const ctx::Context& c,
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

  // --- operations --------------------------------------------------------------------------

  // The readiness probe's question: "SELECT 1" on a pooled connection within
  // kReadyTimeout of c. Fails when the server does not answer in time, refuses or has gone,
  // or when every connection stays busy all that time: in each case a survey request would
  // fail or wait as long.
  static constexpr std::chrono::seconds kReadyTimeout{1};
  std::expected<void, pg::Error> CheckReady(const ctx::Context& c) const;

  // --- panel -------------------------------------------------------------------------------

  // Makes the product table, with what the panel's reports read, exist for a panel view
  // (EnsurePainelNPSTable). Bounded by ten minutes and the hang-up of c's client, not by c's
  // deadline: adding the rollup to a large existing table takes longer than a request may,
  // and would otherwise be rolled back and started again on every view.
  std::expected<void, pg::Error> EnsurePainelNPSTable(const ctx::Context& c,
                                                      const ProdutoTable& table) const;
  // Products that have a table in the current schema, by table name ("nps_" taken off).
  std::expected<std::vector<std::string>, pg::Error> ListarProdutos(const ctx::Context& c) const;
  // The name as a host application sent it ("Gestão Fácil") of each of `produtos` (as
  // ListarProdutos gives them) whose newest answers carry one.
  std::expected<std::map<std::string, std::string>, pg::Error> NomesDosProdutos(
      const ctx::Context& c, const std::vector<std::string>& produtos) const;
  // One row per month with answers, from the start of the month `meses` months ago.
  std::expected<std::vector<contratos::NPSMensal>, pg::Error> NPSMesAMes(const ctx::Context& c,
                                                                         const ProdutoTable& tabela,
                                                                         std::int64_t meses) const;
  // One page of valid answers, newest first.
  std::expected<std::vector<contratos::RespostaPainel>, pg::Error> ListarRespostas(
      const ctx::Context& c, const ProdutoTable& tabela,
      contratos::ListarRespostasFiltro filtro) const;

  // --- panel sessions ----------------------------------------------------------------------
  //
  // One row per open session in the table uzonps_sessoes_painel (not a product table, so the
  // product list never shows it). A row holds the SHA-256 of the session's cookie value, never
  // the value itself, so reading the table gives nobody a cookie; the scope the session was
  // opened under (a digest of the panel password and key, see uzonps::SessoesPainel); and its
  // expiry, fixed when the session opens. Times come from the database's clock, the one clock
  // all instances share. Digests are lowercase hex; any other text among them is left out.

  // Makes the table and its expiry index exist. Instances that start together serialise on a
  // transaction-level advisory lock, so none of them loses a creation race.
  std::expected<void, pg::Error> EnsureSessoesPainel(const ctx::Context& c) const;
  // Opens the session `idHash` under `escopo`, expiring `validade` from now. Sessions that
  // have expired are deleted in the same statement, so the table holds only live ones.
  std::expected<void, pg::Error> CreateSessaoPainel(const ctx::Context& c, std::string_view idHash,
                                                    std::string_view escopo,
                                                    std::chrono::seconds validade) const;
  // True when one of `idHashes` is a session of `escopo` that has not expired.
  std::expected<bool, pg::Error> HasSessaoPainelAberta(const ctx::Context& c,
                                                       std::span<const std::string> idHashes,
                                                       std::string_view escopo) const;
  // Ends the sessions `idHashes`, whatever their scope.
  std::expected<void, pg::Error> DeleteSessoesPainel(const ctx::Context& c,
                                                     std::span<const std::string> idHashes) const;

  // --- analysis and export -----------------------------------------------------------------
  //
  // Without a tenant filter these read the rollup the product table's triggers keep (see
  // resumo.hpp) when it counts days in the session's own time zone, and otherwise, or for one
  // tenant, the product table through its indexes. Either way the results are the same:
  // windows that do not begin or end on a day boundary are completed from the table.

  // The headline windows for a period that starts `meses` months before the current month.
  std::expected<contratos::ResumoAnalise, pg::Error> ResumoAnalise(
      const ctx::Context& c, const ProdutoTable& tabela, std::int64_t meses,
      const std::optional<std::string>& inquilino) const;
  // Survey requests of the period (by creation) that hold a score given without "Enviar":
  // outside every answer count and every NPS.
  std::expected<std::int64_t, pg::Error> NotasSemEnvio(
      const ctx::Context& c, const ProdutoTable& tabela, std::int64_t meses,
      const std::optional<std::string>& inquilino) const;
  // Every month of the period, oldest first, also those without requests or answers.
  std::expected<std::vector<contratos::MesAnalise>, pg::Error> MesesAnalise(
      const ctx::Context& c, const ProdutoTable& tabela, std::int64_t meses,
      const std::optional<std::string>& inquilino) const;
  // Tenants with at least `minimo` answers in the period, lowest NPS first (then more answers
  // first, then by code), at most `limite` of them.
  std::expected<std::vector<contratos::InquilinoRisco>, pg::Error> InquilinosEmRisco(
      const ctx::Context& c, const ProdutoTable& tabela, std::int64_t meses,
      const std::optional<std::string>& inquilino, std::int64_t limite,
      std::int64_t minimo = 3) const;
  // Whether the table's rollup counts days in this session's time zone.
  std::expected<bool, pg::Error> ResumoNaZonaDaSessao(const ctx::Context& c,
                                                      const ProdutoTable& tabela) const;
  // Reads every answer that `filtro` selects, newest first (then by id, descending), in
  // chunks of `lote` rows, each chunk one indexed query that continues after the last row of
  // the previous one. `contexto` gives the context of each chunk's query, so that a long
  // export is bounded per read rather than as a whole. `linha` gets each row and may stop the
  // export by returning false. Answers without respondido_em come last (none when a date
  // bound is set).
  std::expected<void, pg::Error> LerRespostasCSV(
      const std::function<ctx::Context()>& contexto, const ProdutoTable& tabela,
      const contratos::FiltroCSV& filtro, std::int64_t lote,
      const std::function<bool(const contratos::RespostaCSV&)>& linha) const;

  // --- webhooks (webhook_outbox.hpp) ------------------------------------------------------

  // Claims up to `limite` due deliveries of `destino`, oldest due first, skipping those another
  // session is claiming, and leases them for `lease`: they are due again only after it.
  std::expected<std::vector<EntregaDevida>, pg::Error> ClaimEntregas(
      const ctx::Context& c, std::string_view destino, int limite,
      std::chrono::milliseconds lease) const;
  // Records the outcomes: a success delivers; a failure makes the delivery due after its
  // `espera`, or dead when its event was written `desistirApos` ago or longer. An outcome
  // whose attempt is no longer the delivery's latest (its lease ran out and it was claimed
  // again) is dropped. Gives the event ids that died.
  std::expected<std::vector<std::string>, pg::Error> RecordResultados(
      const ctx::Context& c, std::string_view destino,
      const std::vector<ResultadoEntrega>& resultados, std::chrono::seconds desistirApos) const;
  // Per destination with any: deliveries pending and dead, every instance's.
  std::expected<std::vector<ContagemDestino>, pg::Error> CountEntregas(const ctx::Context& c) const;
  std::expected<std::vector<EntregaListada>, pg::Error> ListEntregas(const ctx::Context& c,
                                                                     ListaEntregas lista,
                                                                     int limite) const;
  // Makes a dead delivery pending and due now; false when there is no dead delivery of that
  // event and destination (an id that is not a UUID included).
  std::expected<bool, pg::Error> RetryEntregaMorta(const ctx::Context& c, std::string_view eventoID,
                                                   std::string_view destino) const;
  // Deletes up to `limite` events written `idade` ago or earlier whose every delivery was
  // delivered, with their deliveries; gives how many went.
  std::expected<std::int64_t, pg::Error> DeleteEntregues(const ctx::Context& c,
                                                         std::chrono::seconds idade,
                                                         int limite) const;

  // --- results API -------------------------------------------------------------------------
  //
  // Keyset paging: each page is one indexed read that continues after a position, however
  // deep it lies, and rows inserted meanwhile never shift the others.

  // One of the names the product was sent under (the first non-empty one found), "" when
  // there is none, or nullopt when the product has no table.
  std::expected<std::optional<std::string>, pg::Error> ProdutoNomeEnviado(
      const ctx::Context& c, const ProdutoTable& tabela) const;
  // Up to filtro.Limite rows after filtro.Depois, in the filter's order (see
  // contratos::FiltroRespostasAPI). Finalised answers without respondido_em come first, and
  // are left out when a date bounds the list.
  std::expected<std::vector<contratos::RespostaAPI>, pg::Error> ListarRespostasAPI(
      const ctx::Context& c, const ProdutoTable& tabela,
      const contratos::FiltroRespostasAPI& filtro) const;

  // --- personal data -----------------------------------------------------------------------
  //
  // A person's records across every product table of the current schema (see
  // dados_pessoais.hpp for what anonymising changes). Both complete any product table that
  // lacks a column first, outside their transaction.

  // Every record of the person, read in one snapshot, by product and then by creation time.
  std::expected<std::vector<contratos::RegistroPessoal>, pg::Error> ExportarTitular(
      const ctx::Context& c, const contratos::Titular& titular) const;
  struct Anonimizacao {
    std::int64_t registros = 0;  // rows changed (rows already anonymised are not counted)
    std::int64_t produtos = 0;   // tables with at least one of them
  };
  // Anonymises every record of the person in one transaction: all of them or, on failure,
  // none. A row another session holds locked longer than a few seconds fails the whole
  // request.
  std::expected<Anonimizacao, pg::Error> AnonimizarTitular(const ctx::Context& c,
                                                           const contratos::Titular& titular,
                                                           bool justificativa) const;

  // --- comment explorer ----------------------------------------------------------------------
  //
  // Valid answers with a comment, searched through PostgreSQL's full-text search (see
  // kConfiguracaoBusca in resumo.hpp), newest first. Days are those of the session's zone,
  // the panel's.

  // The page `filtro.Pagina` (from 1) of `filtro.PorPagina` comments (1 to 200, else 50) that
  // the filter selects, newest first (then by id). With a search, only comments that match
  // it, cut into pieces around the matched words.
  std::expected<std::vector<contratos::Comentario>, pg::Error> BuscarComentarios(
      const ctx::Context& c, const ProdutoTable& tabela,
      const contratos::FiltroComentarios& filtro) const;
  // The `limite` most frequent words and two-word phrases in detractors' comments, and the
  // same in promoters', among the newest `amostra` comments of either group that the
  // filter's tenant and days select (its search, group and page are not used). Words are
  // counted by stem, so plural and singular and accents count as one; stop words are left
  // out and break a phrase. Each is written as in the newest comment holding it.
  std::expected<contratos::TemasComentarios, pg::Error> TemasComentarios(
      const ctx::Context& c, const ProdutoTable& tabela, const contratos::FiltroComentarios& filtro,
      std::int64_t amostra, std::int64_t limite) const;

 private:
  friend class StorePin;
  std::shared_ptr<pg::Pool> pool_;
  std::shared_ptr<const std::vector<FiltroDestino>> destinos_;
  std::shared_ptr<MemoriaRecusas> recusas_;
};

Store NewStore(std::shared_ptr<pg::Pool> pool, std::vector<FiltroDestino> destinos = {});

// While it lives, every Store call of this thread runs on one connection of `store`'s pool,
// leased at the first call and given back when the pin ends; pins nest.
class StorePin {
 public:
  explicit StorePin(const Store& store) : pin_(*store.pool_) {}

 private:
  pg::Pin pin_;
};

}  // namespace db
