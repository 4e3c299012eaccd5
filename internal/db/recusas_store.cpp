/*
 * Wraps one survey decision's lookup and later store of a refusal: a miss in Find leaves the key,
 * the time and a ticket on the object, and Store works from those. A finished answer takes the
 * other path, which reads the row's tenant and user to drop their entry.
 */
#include "internal/db/recusas_store.hpp"

#include <string>

namespace db {

// The three names are kept as views, so the caller's strings must live until Find has built the
// key from them.
RecusaLembrada::RecusaLembrada(MemoriaRecusas* memoria, std::string_view tabela,
                               std::string_view inquilino, std::string_view usuario)
    : memoria_(memoria), tabela_(tabela), inquilino_(inquilino), usuario_(usuario) {}

std::optional<MotivoRecusa> RecusaLembrada::Find() {
  if (!memoria_ || !memoria_->Enabled()) return std::nullopt;
  chave_ = memoria_->ChaveDe(tabela_, inquilino_, usuario_);
  antes_ = MemoriaRecusas::Clock::now();
  if (auto m = memoria_->Find(*chave_, antes_)) return m;
  ticket_ = memoria_->Take(*chave_);
  return std::nullopt;
}

void RecusaLembrada::Store(MotivoRecusa motivo, std::int64_t restanteMicros) {
  if (!chave_) return;
  // With 10 hours left (36,000,000,000 microseconds) the entry ends 7 hours after antes_; with 3
  // hours or less left, fim is no later than antes_.
  const auto fim = antes_ + std::chrono::microseconds(restanteMicros) - kMargemFimRecusa;
  (void)memoria_->Store(*chave_, ticket_, motivo, fim, MemoriaRecusas::Clock::now());
}

void EsquecerRecusaDoRegistro(const ctx::Context& c, pg::Pool& pool, MemoriaRecusas* memoria,
                              const ProdutoTable& table, std::string_view id) {
  if (!memoria || !memoria->Enabled()) return;
  std::string inquilino;
  std::optional<std::string> usuario;
  auto ok =
      pool.QueryRow(c,
                    "SELECT inquilino_codigo, usuario_codigo FROM " + table.Name() + " WHERE id=$1",
                    {id})
          .Scan(inquilino, usuario);
  if (!ok || !usuario) return;
  memoria->Forget(memoria->ChaveDe(table.Name(), inquilino, *usuario));
}

}  // namespace db
