/*
 * Exports or anonymises a person's rows across the product tables, and runs the retention job's
 * single batches. Both requests of the store go through EmTransacao: missing columns are added
 * first, then one leased connection carries the transaction, in which the tables are listed and
 * visited one by one. Within a table the anonymisation goes from notes to rows to webhook events,
 * and the last step needs the text that the row update returned. The retention functions work on
 * the caller's connection and open no transaction themselves.
 */
#include "internal/db/dados_pessoais.hpp"

#include <fmt/format.h>

#include "internal/db/auditoria.hpp"
#include "internal/db/dados_pessoais_store.hpp"
#include "internal/db/schema.hpp"
#include "internal/db/tabela_produto.hpp"
#include "lib/pg/pool.hpp"

namespace db {

namespace {

// The values are $1 tenant code, $2 user code and $3 e-mail. A person known by e-mail alone gives
// NULL for both codes, so the statements keep one numbering in either case.
std::vector<pg::Param> Parametros(const contratos::Titular& t) {
  if (t.PorCodigo()) return {t.InquilinoCodigo, t.UsuarioCodigo, t.UsuarioEmail};
  return {std::nullopt, std::nullopt, t.UsuarioEmail};
}

// Product tables missing a column get it before a transaction, outside the locks it holds.
std::expected<void, pg::Error> CompletarTabelas(const ctx::Context& ctx, pg::Pool& pool) {
  std::expected<std::vector<std::string>, pg::Error> tabelas;
  {
    // The block gives the lease back before EnsureNPSTable is handed the same pool; holding it
    // could leave a small pool with no connection to give.
    auto lease = pool.Acquire(ctx);
    if (!lease) return std::unexpected(lease.error());
    tabelas = TabelasDeProduto(ctx, **lease);
  }
  if (!tabelas) return std::unexpected(tabelas.error());
  for (const auto& t : *tabelas) {
    if (auto ok = EnsureNPSTable(ctx, pool, t); !ok) return std::unexpected(ok.error());
  }
  return {};
}

// Runs `corpo` inside BEGIN `inicio` ... COMMIT on one leased connection; rolls back when it
// fails.
template <typename F>
auto EmTransacao(const ctx::Context& ctx, pg::Pool& pool, std::string_view inicio, F corpo)
    -> decltype(corpo(std::declval<pg::Conn&>())) {
  if (auto ok = CompletarTabelas(ctx, pool); !ok) return std::unexpected(ok.error());
  auto lease = pool.Acquire(ctx);
  if (!lease) return std::unexpected(lease.error());
  pg::Conn& conn = **lease;
  if (auto ok = conn.Exec(ctx, inicio); !ok) return std::unexpected(ok.error());
  auto out = corpo(conn);
  // The caller gets the error of `corpo`; the rollback's own result is dropped so that it cannot
  // hide it.
  if (!out) {
    (void)conn.Exec(ctx, "ROLLBACK");
    return out;
  }
  // A failed COMMIT replaces the result with its error, so counts are not reported for changes
  // that did not last.
  if (auto ok = conn.Exec(ctx, "COMMIT"); !ok) return std::unexpected(ok.error());
  return out;
}

}  // namespace

std::expected<std::vector<std::string>, pg::Error> TabelasDeProduto(const ctx::Context& ctx,
                                                                    pg::Conn& conn) {
  // The escaped underscore in the pattern stands for itself; a bare one would match another
  // character too, as in npsx1. 'r' and 'p' are ordinary and partitioned tables, so views are left
  // out.
  return NomesDeTabelas(conn.Query(ctx,
                                   "SELECT c.relname FROM pg_catalog.pg_class c"
                                   " WHERE c.relnamespace = current_schema()::regnamespace"
                                   " AND c.relkind IN ('r', 'p') AND c.relname LIKE 'nps\\_%'"
                                   " ORDER BY c.relname",
                                   {}));
}

std::expected<std::vector<contratos::RegistroPessoal>, pg::Error>
DadosPessoaisStore::ExportarTitular(const ctx::Context& ctx,
                                    const contratos::Titular& titular) const {
  pg::Pool& pool = *pool_;
  using Resultado = std::expected<std::vector<contratos::RegistroPessoal>, pg::Error>;
  // REPEATABLE READ gives the queries of all tables one snapshot; under PostgreSQL's default level
  // each query would see its own moment.
  return EmTransacao(ctx, pool, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY",
                     [&](pg::Conn& conn) -> Resultado {
                       auto tabelas = TabelasDeProduto(ctx, conn);
                       if (!tabelas) return std::unexpected(tabelas.error());
                       std::vector<contratos::RegistroPessoal> out;
                       for (const auto& t : *tabelas) {
                         const std::string sql =
                             fmt::format("SELECT {} FROM {} WHERE {} ORDER BY pedido_criado_em, id",
                                         kColunasPessoais, t, kDoTitular);
                         auto rows = conn.Query(ctx, sql, Parametros(titular));
                         if (!rows) return std::unexpected(rows.error());
                         while (rows->Next()) {
                           contratos::RegistroPessoal& r = out.emplace_back();
                           // Drops the four characters of the nps_ prefix: nps_abc gives abc.
                           r.Produto = t.substr(4);
                           auto ok = rows->Scan(
                               r.ID, r.ProdutoNome, r.InquilinoCodigo, r.InquilinoNome,
                               r.UsuarioCodigo, r.UsuarioNome, r.UsuarioEmail, r.UsuarioTelefone,
                               r.Status, r.PedidoCriadoEm, r.RespondidoEm, r.AtualizadoEm, r.Nota,
                               r.Justificativa, r.Valida, r.Origem, r.UserAgent, r.IpReal);
                           if (!ok) return std::unexpected(ok.error());
                         }
                         if (auto ok = rows->Err(); !ok) return std::unexpected(ok.error());
                       }
                       return out;
                     });
}

std::expected<DadosPessoaisStore::Anonimizacao, pg::Error> DadosPessoaisStore::AnonimizarTitular(
    const ctx::Context& ctx, const contratos::Titular& titular, bool justificativa,
    const std::optional<contratos::Ato>& ato) const {
  pg::Pool& pool = *pool_;
  using Resultado = std::expected<Anonimizacao, pg::Error>;
  return EmTransacao(ctx, pool, "BEGIN", [&](pg::Conn& conn) -> Resultado {
    // SET LOCAL ends with the transaction, so the pooled connection goes back with its own
    // lock_timeout.
    if (auto ok = conn.Exec(ctx, "SET LOCAL lock_timeout = '5s'"); !ok) {
      return std::unexpected(ok.error());
    }
    auto tabelas = TabelasDeProduto(ctx, conn);
    if (!tabelas) return std::unexpected(tabelas.error());
    Anonimizacao out;
    for (const auto& t : *tabelas) {
      // Before the rows lose the name, e-mail and telephone the notes are scrubbed of.
      std::vector<pg::Param> comNome = Parametros(titular);
      // The table's name becomes $4, after the three values of the person.
      comNome.emplace_back(t);
      std::int64_t notas = 0;
      if (auto ok = conn.QueryRow(ctx, AnonimizarNotasTitularSQL(t), comNome).Scan(notas); !ok) {
        return std::unexpected(ok.error());
      }
      out.notas += notas;
      std::int64_t n = 0;
      std::string linhas;
      if (auto ok = conn.QueryRow(ctx, AnonimizarTitularSQL(t, justificativa), Parametros(titular))
                        .Scan(n, linhas);
          !ok) {
        return std::unexpected(ok.error());
      }
      std::vector<pg::Param> params = Parametros(titular);
      // The e-mail's place, $3, goes to the table's name here, and $4 to the text the update above
      // returned, giving {tenant, user, table, rows}.
      params.back() = t;
      params.emplace_back(std::move(linhas));
      std::int64_t eventos = 0;
      if (auto ok =
              conn.QueryRow(ctx, AnonimizarEventosTitularSQL(justificativa), params).Scan(eventos);
          !ok) {
        return std::unexpected(ok.error());
      }
      out.registros += n;
      out.eventos += eventos;
      if (n > 0) ++out.produtos;
    }
    if (ato) {
      // Written on the same connection before COMMIT: if the record fails, the anonymisation is
      // rolled back with it.
      if (auto ok = RegistrarAto(ctx, conn, *ato); !ok) return std::unexpected(ok.error());
    }
    return out;
  });
}

std::expected<LoteRetencao, pg::Error> AnonimizarLoteRetencao(
    const ctx::Context& ctx, pg::Conn& conn, std::string_view tabela, std::int64_t dias,
    const std::optional<std::string>& depoisDe, std::int64_t faixa) {
  // The name is written into the statement as text, where no placeholder can stand, so it is
  // checked first.
  if (!TableNameValido(tabela)) return std::unexpected(ErrNomeTabelaInvalido);
  const std::string sql = AnonimizarLoteSQL(tabela);
  LoteRetencao out;
  // The order is the statement's, not the signature's: $1 is the id to start after, $2 the range
  // and $3 the days.
  auto ok = conn.QueryRow(ctx, sql, {depoisDe, faixa, dias}).Scan(out.Ultimo, out.Anonimizados);
  if (!ok) return std::unexpected(ok.error());
  return out;
}

std::expected<std::int64_t, pg::Error> AnonimizarEventosRetencao(const ctx::Context& ctx,
                                                                 pg::Conn& conn,
                                                                 std::string_view tabela) {
  if (!TableNameValido(tabela)) return std::unexpected(ErrNomeTabelaInvalido);
  std::int64_t n = 0;
  // The name goes in twice, as SQL text and as the value of $1.
  auto ok =
      conn.QueryRow(ctx, AnonimizarEventosAnonimizadosSQL(tabela), {std::string(tabela)}).Scan(n);
  if (!ok) return std::unexpected(ok.error());
  return n;
}

}  // namespace db
