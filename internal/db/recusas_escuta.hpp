#pragma once
// Keeps the refusals' memory (recusas_memoria.hpp) in step with the product tables' notices
// (recusas_gatilhos.hpp): a pg::Listener on kCanalRecusas over a session of its own. The
// memory is on exactly while that session listens: it is enabled when LISTEN is in place and
// disabled, everything forgotten, the moment the session is lost (notices sent meanwhile are
// gone), until LISTEN is back. Logs one WARN when listening is lost and one INFO when it is
// back; nothing while it keeps failing.
#include <memory>
#include <string_view>

#include "internal/db/recusas_memoria.hpp"
#include "lib/pg/config.hpp"
#include "lib/pg/listener.hpp"

namespace db {

class EscutaRecusas {
 public:
  EscutaRecusas(const pg::Config& cfg, std::shared_ptr<MemoriaRecusas> memoria,
                pg::Listener::Options opcoes = {});
  bool Listening() const { return listener_->Listening(); }

 private:
  std::shared_ptr<MemoriaRecusas> memoria_;
  std::unique_ptr<pg::Listener> listener_;
};

// Applies one notice: forgets the listed users of the table, or everything when the notice
// names no users, names a product whose settings changed ({"c":PRODUCT}, which the memory
// then counts among the products with settings), or cannot be read (someone else's NOTIFY on
// the channel).
void AplicarAvisoRecusas(MemoriaRecusas& memoria, std::string_view aviso);

}  // namespace db
