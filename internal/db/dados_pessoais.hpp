#pragma once
// What anonymising a record means, for a person's request
// (DadosPessoaisStore::AnonimizarTitular) and for the retention job (retencao.hpp), and the
// job's batches. Anonymising clears the personal columns
// (usuario_nome becomes kNomeAnonimizado; usuario_email, usuario_telefone, ip_real and user_agent
// become NULL; and justificativa too when asked) and keeps scores, codes and timestamps, so the NPS
// and the rollups stay as they were.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/db/tabela_produto.hpp"
#include "lib/ctx/context.hpp"
#include "lib/pg/conn.hpp"
#include "lib/pg/error.hpp"

namespace db {

// The product tables of the current schema (names TableNameValido accepts), by name.
std::expected<std::vector<std::string>, pg::Error> TabelasDeProduto(const ctx::Context& ctx,
                                                                    pg::Conn& conn);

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

// After the batches of a pass over `tabela`: anonymises the webhook events about its
// anonymised rows that still hold the person's data (an event written by an answer the batch
// waited for, or left by an earlier version); gives their count.
std::expected<std::int64_t, pg::Error> AnonimizarEventosRetencao(const ctx::Context& ctx,
                                                                 pg::Conn& conn,
                                                                 std::string_view tabela);

}  // namespace db
