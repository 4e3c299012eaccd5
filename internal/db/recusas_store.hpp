#pragma once
// How the survey decision and the answer update use the refusals' memory
// (recusas_memoria.hpp). Only store.cpp includes this.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "internal/db/produto.hpp"
#include "internal/db/recusas_memoria.hpp"
#include "lib/ctx/context.hpp"
#include "lib/pg/pool.hpp"

namespace db {

// A remembered refusal ends this long before its row leaves the window by the database's
// clock: the windows are counted in days of the session's zone, where a day around a change
// of summer time is not 24 hours, and the instance's clock is not the database's. Past it the
// database decides, so the margin costs a few round trips, never a wrong answer.
inline constexpr std::chrono::hours kMargemFimRecusa{3};

// One decision's use of the memory. Find comes first: when the memory has no refusal for the
// user it takes the ticket, before the database is asked; Store then keeps the refusal the
// database gave, for as long as it said the row keeps refusing (less kMargemFimRecusa),
// counted from before the question was sent, unless something was heard meanwhile.
class RecusaLembrada {
 public:
  // `memoria` may be null: the memory is off.
  RecusaLembrada(MemoriaRecusas* memoria, std::string_view tabela, std::string_view inquilino,
                 std::string_view usuario);

  std::optional<MotivoRecusa> Find();
  // Whether Find took a ticket, so that Store may keep what the database says.
  bool Active() const { return chave_.has_value(); }
  // Nothing this decision reads is kept (its table lacks a trigger that would announce changes).
  void Skip() { chave_.reset(); }
  void Store(MotivoRecusa motivo, std::int64_t restanteMicros);

 private:
  MemoriaRecusas* memoria_;
  std::string_view tabela_, inquilino_, usuario_;
  std::optional<MemoriaRecusas::Chave> chave_;
  MemoriaRecusas::Ticket ticket_;
  MemoriaRecusas::Clock::time_point antes_{};
};

// After an update that finished the answer `id`: forgets the refusal remembered for its user,
// whose motive the update changed. A failed read forgets nothing: the table's notice reaches
// every instance, this one too, in a few milliseconds.
void EsquecerRecusaDoRegistro(const ctx::Context& c, pg::Pool& pool, MemoriaRecusas* memoria,
                              const ProdutoTable& table, std::string_view id);

}  // namespace db
