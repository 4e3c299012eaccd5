/*
 * Runs the panel's read queries on the store's pool: the product names, the monthly score and one
 * page of answers. Each method returns either the whole vector or the first error, so a caller
 * never gets part of a list. A table name cannot be a bound parameter and is joined into the SQL
 * text, which is why the methods that take one check it before anything else.
 */
#include <cmath>

#include "internal/db/schema.hpp"
#include "internal/uzonps/queries.hpp"

namespace uzonps {

std::expected<std::vector<std::string>, pg::Error> Store::ListarProdutos(
    const ctx::Context& c) const {
  auto rows = pool_->Query(c,
                           "SELECT tablename FROM pg_catalog.pg_tables"
                           " WHERE schemaname='public' AND tablename LIKE 'nps_%'"
                           " ORDER BY tablename",
                           {});
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::string> out;
  while (rows->Next()) {
    std::string nome;
    if (auto ok = rows->Scan(nome); !ok) return std::unexpected(ok.error());
    // In LIKE the underscore matches any one character, so a name such as npsxabc can come back
    // too; it stays whole, while nps_loja becomes loja.
    out.push_back(nome.starts_with("nps_") ? nome.substr(4) : nome);
  }
  // The loop also ends when reading fails, so without this check a broken result would pass for a
  // shorter list.
  if (auto ok = rows->Err(); !ok) return std::unexpected(ok.error());
  return out;
}

std::expected<std::vector<contratos::NPSMensal>, pg::Error> Store::NPSMesAMes(
    const ctx::Context& c, std::string_view tabela, std::int64_t meses) const {
  if (!db::TableNameValido(tabela)) return std::unexpected(ErrTabelaInvalida);
  // The window opens on the first day of a month: in May, meses = 2 starts it on 1 March and
  // covers March, April and May so far. A month without answers gives no row, so the list can have
  // gaps.
  std::string sql =
      "WITH base AS (SELECT date_trunc('month', respondido_em) AS mes, nota FROM " +
      std::string(tabela) +
      " WHERE status='respondido' AND valida=true AND respondido_em IS NOT NULL"
      " AND respondido_em >= date_trunc('month', now()) - ($1::int * interval '1 month'))"
      " SELECT to_char(mes, 'YYYY-MM'),"
      " count(*) FILTER (WHERE nota BETWEEN 1 AND 6)::int,"
      " count(*) FILTER (WHERE nota BETWEEN 7 AND 8)::int,"
      " count(*) FILTER (WHERE nota BETWEEN 9 AND 10)::int,"
      " count(*)::int FROM base GROUP BY mes ORDER BY mes";
  auto rows = pool_->Query(c, sql, {meses});
  if (!rows) return std::unexpected(rows.error());
  std::vector<contratos::NPSMensal> out;
  while (rows->Next()) {
    contratos::NPSMensal m;
    if (auto ok = rows->Scan(m.Mes, m.Detratores, m.Neutros, m.Promotores, m.Total); !ok) {
      return std::unexpected(ok.error());
    }
    if (m.Total > 0) {
      double p = static_cast<double>(m.Promotores) / static_cast<double>(m.Total) * 100;
      double d = static_cast<double>(m.Detratores) / static_cast<double>(m.Total) * 100;
      // Adding 0.5 before floor rounds halves upwards, also below zero: 1 promoter and 2
      // detractors of 8 give 12.5 - 25 = -12.5, stored as -12, where std::round would give -13.
      m.NPS = static_cast<std::int64_t>(std::floor(p - d + 0.5));
    }
    out.push_back(std::move(m));
  }
  if (auto ok = rows->Err(); !ok) return std::unexpected(ok.error());
  return out;
}

std::expected<std::vector<contratos::RespostaPainel>, pg::Error> Store::ListarRespostas(
    const ctx::Context& c, std::string_view tabela, contratos::ListarRespostasFiltro filtro) const {
  if (!db::TableNameValido(tabela)) return std::unexpected(ErrTabelaInvalida);
  // Has to come before the offset, which is built from the normalised values: page 3 with 50 per
  // page skips 100 rows.
  filtro.Normalizar();
  // A page so far out that its offset overflows cannot hold any answer.
  std::int64_t offset = 0;
  if (__builtin_mul_overflow(filtro.Pagina - 1, filtro.PorPagina, &offset)) {
    return std::vector<contratos::RespostaPainel>{};
  }
  // PostgreSQL puts nulls first in a descending order, so NULLS LAST keeps undated answers from
  // filling the first page.
  std::string sql =
      "SELECT id, respondido_em, pedido_criado_em, inquilino_codigo, inquilino_nome,"
      " usuario_codigo, usuario_nome, usuario_email, usuario_telefone, nota, justificativa FROM " +
      std::string(tabela) + " WHERE status='respondido' AND valida=true" +
      (filtro.SomenteNotasBaixas ? " AND nota BETWEEN 1 AND 6" : "") +
      " ORDER BY respondido_em DESC NULLS LAST LIMIT $1 OFFSET $2";
  auto rows = pool_->Query(c, sql, {filtro.PorPagina, offset});
  if (!rows) return std::unexpected(rows.error());
  std::vector<contratos::RespostaPainel> out;
  while (rows->Next()) {
    contratos::RespostaPainel r;
    // Scan fills by position, so this order must follow the SELECT list.
    auto ok = rows->Scan(r.ID, r.RespondidoEm, r.PedidoCriadoEm, r.InquilinoCodigo, r.InquilinoNome,
                         r.UsuarioCodigo, r.UsuarioNome, r.UsuarioEmail, r.UsuarioTelefone, r.Nota,
                         r.Justificativa);
    if (!ok) return std::unexpected(ok.error());
    out.push_back(std::move(r));
  }
  if (auto ok = rows->Err(); !ok) return std::unexpected(ok.error());
  return out;
}

}  // namespace uzonps
