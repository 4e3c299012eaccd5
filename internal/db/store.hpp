#pragma once
// Store: the operations of the capabilities that have no store of their own yet (the survey's
// is PesquisaStore, pesquisa_store.hpp), each named after what it decides or reads; no caller
// sees a pool or SQL.
// Product tables go in as ProdutoTable values (produto.hpp), so every table name in statement
// text comes from a normalised product; every other value goes as a bound parameter.
// Calls, pins and threads: store_base.hpp.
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
#include "internal/contratos/resultados.hpp"
#include "internal/db/produto.hpp"
#include "internal/db/store_base.hpp"
#include "internal/db/webhook_outbox.hpp"
#include "lib/ctx/context.hpp"
#include "lib/pg/error.hpp"
#include "lib/pg/pool.hpp"

namespace db {

class Store : public StoreBase {
 public:
  using StoreBase::StoreBase;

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
};

Store NewStore(std::shared_ptr<pg::Pool> pool);

}  // namespace db
