#pragma once
// Panel sessions: one random value per login, known to the database by its digest only, so that
// a logout ends that session on every instance at once and a changed password or key ends all.
//
// A session value is 32 random bytes as 64 lowercase hexadecimal digits. The database keeps its
// SHA-256 (db::PainelStore::CreateSessaoPainel), the expiry fixed at login (kValidade ahead, by the
// database's clock; nothing the browser sends can extend it) and the scope: the HMAC-SHA256 of the
// panel password under the key for the built-in administrator, a digest of the key alone for an
// account's session. The key is SEGREDO_PAINEL, which instances share, or the process's own
// random token without it (then a restart ends every session, and each instance accepts only
// its own). A session is accepted only under the scope it was opened with, so a new password
// or key refuses every older session without touching the table. An account's session also
// names the account and its generation, and counts only while the account is active at that
// generation: a change of password, role or state ends it on every instance at once.
//
// Immutable after construction and safe to share between threads; every call goes to the
// database within the caller's context. Neither the key nor the password is kept.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/db/painel_store.hpp"
#include "lib/ctx/context.hpp"

namespace uzonps {

class SessoesPainel {
 public:
  static constexpr std::size_t kTamanhoMinimoSegredo = 32;
  static constexpr std::chrono::hours kValidade{12};

  SessoesPainel(db::PainelStore store, std::string_view chave, std::string_view senha);

  // Opens a session of the built-in administrator and gives its value for the cookie.
  std::expected<std::string, pg::Error> Abrir(const ctx::Context& c) const;
  // Opens a session of the account `contaId` while it is active at `geracao`, and gives its
  // value; nothing when the account changed since its password was checked.
  std::expected<std::optional<std::string>, pg::Error> AbrirConta(const ctx::Context& c,
                                                                  std::int64_t contaId,
                                                                  std::int64_t geracao) const;
  // Whose open session one of `valores` (the request's panel cookies) is, if any. Values that
  // cannot be sessions are not looked up; without any, nothing is asked.
  std::expected<std::optional<db::SessaoPainelAberta>, pg::Error> Aberta(
      const ctx::Context& c, std::span<const std::string> valores) const;
  // Ends the sessions among `valores`.
  std::expected<void, pg::Error> Encerrar(const ctx::Context& c,
                                          std::span<const std::string> valores) const;

 private:
  db::PainelStore store_;
  std::string escopo_;
  std::string escopoContas_;
};

// The digests of those of `valores` that have a session value's form, at most a few of them
// (a request carries one or two panel cookies; more are ignored), without repeats.
std::vector<std::string> DigestsDeSessao(std::span<const std::string> valores);

}  // namespace uzonps
