/*
 * Finds the personal data that the product tables hold for one person, or in rows grown old, and
 * exports it or overwrites it in place. The person's export and anonymisation run through
 * EmTransacao, which completes the tables' columns first and then keeps one connection from BEGIN
 * to COMMIT; the retention batch is a single statement on a connection its caller supplies. The
 * anonymising statements are assembled from shared fragments, so the list of what is cleared and
 * the test for what is left to clear have to change together.
 */
#include "internal/db/dados_pessoais.hpp"

#include <fmt/format.h>

#include "internal/db/schema.hpp"
#include "internal/db/store.hpp"

namespace db {

namespace {

// $1 tenant code, $2 user code, $3 e-mail; an absent criterion matches nothing.
constexpr std::string_view kDoTitular =
    "(($1::text IS NOT NULL AND $2::text IS NOT NULL AND inquilino_codigo = $1"
    " AND usuario_codigo = $2) OR ($3::text IS NOT NULL AND lower(usuario_email) = lower($3)))";

// The SET list. A column added here must be added to AindaPessoal too, or rows holding only that
// column would never be picked for clearing.
std::string Anonimizar(bool justificativa) {
  return fmt::format(
      "usuario_nome = '{}', usuario_email = NULL, usuario_telefone = NULL, ip_real = NULL,"
      " user_agent = NULL{}",
      kNomeAnonimizado, justificativa ? ", justificativa = NULL" : "");
}

// True for a row with something left to clear. It keeps finished rows from being rewritten and
// counted again, so a second run over the same rows reports 0.
std::string AindaPessoal(bool justificativa) {
  return fmt::format(
      "(usuario_nome <> '{}' OR usuario_email IS NOT NULL OR usuario_telefone IS NOT NULL"
      " OR ip_real IS NOT NULL OR user_agent IS NOT NULL{})",
      kNomeAnonimizado, justificativa ? " OR justificativa IS NOT NULL" : "");
}

// The webhook events written for the records `feitos` gives (their table is `tabela`, a
// placeholder) carry a copy of the name and the comment until they are delivered and pruned:
// they are anonymised with the records, in the same statement.
std::string AnonimizarEventos(bool justificativa, std::string_view tabela) {
  // Joining on `feitos` limits this to events whose record the same statement has just changed.
  // PostgreSQL runs a data-modifying WITH query to its end even though the callers' final SELECT
  // never mentions `eventos`.
  return fmt::format(
      " eventos AS (UPDATE uzonps_webhook_eventos e SET usuario_nome = '{}'{} FROM feitos"
      " WHERE e.tabela = {}::text AND e.registro_id = feitos.id)",
      kNomeAnonimizado, justificativa ? ", justificativa = NULL" : "", tabela);
}

// Fills $1 to $3 of kDoTitular in order. When PorCodigo() is false the first two go in as NULL,
// which turns off the code branch and leaves the e-mail alone to match.
std::vector<pg::Param> Parametros(const contratos::Titular& t) {
  if (t.PorCodigo()) return {t.InquilinoCodigo, t.UsuarioCodigo, t.UsuarioEmail};
  return {std::nullopt, std::nullopt, t.UsuarioEmail};
}

// Product tables missing a column get it before a transaction, outside the locks it holds.
std::expected<void, pg::Error> CompletarTabelas(const ctx::Context& ctx, pg::Pool& pool) {
  std::expected<std::vector<std::string>, pg::Error> tabelas;
  {
    // The lease ends with this block, so this function holds no connection while EnsureNPSTable
    // works with the pool.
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
  // The rollback's own result is dropped, so the caller gets the error that led to it.
  if (!out) {
    (void)conn.Exec(ctx, "ROLLBACK");
    return out;
  }
  if (auto ok = conn.Exec(ctx, "COMMIT"); !ok) return std::unexpected(ok.error());
  return out;
}

}  // namespace

// The escaped underscore matches only itself; a bare `_` in LIKE stands for any character. Taking
// only ordinary and partitioned tables leaves out indexes and views with the same prefix.
// TableNameValido then drops names such as `nps_Vendas`, because callers put the names unquoted
// into SQL, where PostgreSQL would fold the capital.
std::expected<std::vector<std::string>, pg::Error> TabelasDeProduto(const ctx::Context& ctx,
                                                                    pg::Conn& conn) {
  auto rows = conn.Query(ctx,
                         "SELECT c.relname FROM pg_catalog.pg_class c"
                         " WHERE c.relnamespace = current_schema()::regnamespace"
                         " AND c.relkind IN ('r', 'p') AND c.relname LIKE 'nps\\_%'"
                         " ORDER BY c.relname",
                         {});
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::string> out;
  while (rows->Next()) {
    std::string nome;
    if (auto ok = rows->Scan(nome); !ok) return std::unexpected(ok.error());
    if (TableNameValido(nome)) out.push_back(std::move(nome));
  }
  if (auto ok = rows->Err(); !ok) return std::unexpected(ok.error());
  return out;
}

std::expected<std::vector<contratos::RegistroPessoal>, pg::Error> Store::ExportarTitular(
    const ctx::Context& ctx, const contratos::Titular& titular) const {
  pg::Pool& pool = *pool_;
  using Resultado = std::expected<std::vector<contratos::RegistroPessoal>, pg::Error>;
  // REPEATABLE READ gives all the SELECTs one snapshot, so the export shows every table as of the
  // same moment. A READ ONLY transaction could not add missing columns itself, which is why that
  // has to happen before BEGIN.
  return EmTransacao(
      ctx, pool, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY",
      [&](pg::Conn& conn) -> Resultado {
        auto tabelas = TabelasDeProduto(ctx, conn);
        if (!tabelas) return std::unexpected(tabelas.error());
        std::vector<contratos::RegistroPessoal> out;
        for (const auto& t : *tabelas) {
          const std::string sql = fmt::format(
              "SELECT id, produto_nome, inquilino_codigo, inquilino_nome, usuario_codigo,"
              " usuario_nome, usuario_email, usuario_telefone, status, pedido_criado_em,"
              " respondido_em, atualizado_em, nota, justificativa, valida, origem, user_agent,"
              " ip_real FROM {} WHERE {} ORDER BY pedido_criado_em, id",
              t, kDoTitular);
          auto rows = conn.Query(ctx, sql, Parametros(titular));
          if (!rows) return std::unexpected(rows.error());
          while (rows->Next()) {
            contratos::RegistroPessoal& r = out.emplace_back();
            // Drops the four characters of `nps_`: `nps_vendas` gives `vendas`.
            r.Produto = t.substr(4);
            auto ok = rows->Scan(r.ID, r.ProdutoNome, r.InquilinoCodigo, r.InquilinoNome,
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

std::expected<Store::Anonimizacao, pg::Error> Store::AnonimizarTitular(
    const ctx::Context& ctx, const contratos::Titular& titular, bool justificativa) const {
  pg::Pool& pool = *pool_;
  using Resultado = std::expected<Anonimizacao, pg::Error>;
  return EmTransacao(ctx, pool, "BEGIN", [&](pg::Conn& conn) -> Resultado {
    // Waiting more than 5 s for a lock fails the statement and with it the whole request: tables
    // already done are rolled back too. SET LOCAL ends with the transaction, so the connection
    // goes back to the pool without this limit.
    if (auto ok = conn.Exec(ctx, "SET LOCAL lock_timeout = '5s'"); !ok) {
      return std::unexpected(ok.error());
    }
    auto tabelas = TabelasDeProduto(ctx, conn);
    if (!tabelas) return std::unexpected(tabelas.error());
    Anonimizacao out;
    for (const auto& t : *tabelas) {
      const std::string sql = fmt::format(
          "WITH feitos AS (UPDATE {} SET {} WHERE {} AND {} RETURNING id),{}"
          " SELECT count(*) FROM feitos",
          t, Anonimizar(justificativa), kDoTitular, AindaPessoal(justificativa),
          AnonimizarEventos(justificativa, "$4"));
      std::vector<pg::Param> params = Parametros(titular);
      // Becomes $4, the table name that AnonimizarEventos compares with, after the three from
      // Parametros.
      params.emplace_back(t);
      std::int64_t n = 0;
      if (auto ok = conn.QueryRow(ctx, sql, params).Scan(n); !ok) {
        return std::unexpected(ok.error());
      }
      out.registros += n;
      if (n > 0) ++out.produtos;
    }
    return out;
  });
}

// Ultimo comes from the range, not from the rows changed, so the cursor moves on even when nothing
// was due: with `faixa` 500 and 500 recent rows it is the 500th id and Anonimizados is 0. Passed
// back as `depoisDe`, it starts the next range; an empty range gives NULL, hence nullopt.
std::expected<LoteRetencao, pg::Error> AnonimizarLoteRetencao(
    const ctx::Context& ctx, pg::Conn& conn, std::string_view tabela, std::int64_t dias,
    const std::optional<std::string>& depoisDe, std::int64_t faixa) {
  if (!TableNameValido(tabela)) return std::unexpected(ErrNomeTabelaInvalido);
  // The range walks the primary key, so a pass over the table reads each row once however
  // many of them are already anonymised; rows locked by a survey update are left for the
  // next pass.
  const std::string sql = fmt::format(
      "WITH faixa AS (SELECT id FROM {0} WHERE ($1::uuid IS NULL OR id > $1::uuid)"
      " ORDER BY id LIMIT $2),"
      " alvo AS (SELECT t.id FROM {0} t JOIN faixa USING (id)"
      " WHERE coalesce(t.respondido_em, t.pedido_criado_em) < now() - $3::int8 * interval '1 day'"
      " AND {1} FOR UPDATE OF t SKIP LOCKED),"
      " feitos AS (UPDATE {0} t SET {2} FROM alvo WHERE t.id = alvo.id RETURNING t.id),{3}"
      " SELECT (SELECT id::text FROM faixa ORDER BY id DESC LIMIT 1), (SELECT count(*) FROM "
      "feitos)",
      tabela, AindaPessoal(false), Anonimizar(false), AnonimizarEventos(false, "$4"));
  LoteRetencao out;
  // The numbering is this statement's own: $1 cursor, $2 range size, $3 days, $4 table name.
  auto ok = conn.QueryRow(ctx, sql, {depoisDe, faixa, dias, std::string(tabela)})
                .Scan(out.Ultimo, out.Anonimizados);
  if (!ok) return std::unexpected(ok.error());
  return out;
}

}  // namespace db
