#pragma once
// A person's records across every product table: export, anonymisation, and the batches of
// the retention job. Anonymising clears the personal columns (usuario_nome becomes
// kNomeAnonimizado; usuario_email, usuario_telefone, ip_real and user_agent become NULL; and
// justificativa too when asked) and keeps scores, codes and timestamps, so the NPS and the
// rollups stay as they were.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/contratos/dados_pessoais.hpp"
#include "lib/ctx/context.hpp"
#include "lib/pg/conn.hpp"
#include "lib/pg/error.hpp"
#include "lib/pg/pool.hpp"

namespace db {

inline constexpr std::string_view kNomeAnonimizado = "anonimizado";

// The product tables of the current schema (names TableNameValido accepts), by name.
std::expected<std::vector<std::string>, pg::Error> TabelasDeProduto(const ctx::Context& ctx,
                                                                    pg::Conn& conn);

// Every record of the person in every product table, read in one snapshot, by product and
// then by creation time. A Titular with neither criterion matches nothing.
std::expected<std::vector<contratos::RegistroPessoal>, pg::Error> ExportarTitular(
    const ctx::Context& ctx, pg::Pool& pool, const contratos::Titular& titular);

struct Anonimizacao {
  std::int64_t Registros = 0;  // rows changed (rows already anonymised are not counted)
  std::int64_t Produtos = 0;   // tables with at least one of them
};

// Anonymises every record of the person in one transaction: all of them or, on failure, none.
// A row another session holds locked longer than a few seconds fails the whole request.
std::expected<Anonimizacao, pg::Error> AnonimizarTitular(const ctx::Context& ctx, pg::Pool& pool,
                                                         const contratos::Titular& titular,
                                                         bool justificativa);

// One retention batch on `tabela`: among the next rows by id after `depoisDe` (at most
// `faixa` of them), anonymises those whose last activity (respondido_em, else
// pedido_criado_em) is more than `dias` days old and that still hold personal data, skipping
// rows other sessions hold locked. One statement, so its locks last only as long as it does.
struct LoteRetencao {
  std::optional<std::string> Ultimo;  // the last id looked at; nullopt at the end of the table
  std::int64_t Anonimizados = 0;
};
std::expected<LoteRetencao, pg::Error> AnonimizarLoteRetencao(
    const ctx::Context& ctx, pg::Conn& conn, std::string_view tabela, std::int64_t dias,
    const std::optional<std::string>& depoisDe, std::int64_t faixa);

}  // namespace db
