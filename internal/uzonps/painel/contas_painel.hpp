#pragma once
// Panel accounts as the login, the accounts page and the command line use them: the rules of an
// account's fields, its password under Argon2id (senha_argon2.hpp), and the check of a login,
// which stores the password's hash anew when it was made under other parameters. Immutable
// after construction and safe to share between threads; passwords are never kept or logged.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "internal/db/painel_store.hpp"
#include "internal/uzonps/handlerkit/ator.hpp"
#include "internal/uzonps/painel/senha_argon2.hpp"
#include "lib/ctx/context.hpp"

namespace uzonps {

// A client's mistakes in an account's fields (never a database failure).
inline const pg::Error ErrEmailInvalido = pg::Error::Sentinel("e-mail invalido");
inline const pg::Error ErrNomeInvalido = pg::Error::Sentinel("nome invalido");
inline const pg::Error ErrPapelInvalido = pg::Error::Sentinel("papel invalido");
inline const pg::Error ErrSenhaFraca =
    pg::Error::Sentinel("a senha precisa de 8 a 1024 caracteres");

inline constexpr std::size_t kMinSenha = 8;

// True for the sentinels above and db::ErrContaExistente: what a form answers with 400.
bool ErroDoCliente(const pg::Error& err);

class ContasPainel {
 public:
  explicit ContasPainel(db::PainelStore store, ParametrosArgon2 parametros = {})
      : store_(std::move(store)), parametros_(parametros) {}

  // Creates an active account; its e-mail is kept as written, without surrounding spaces.
  std::expected<std::int64_t, pg::Error> Criar(const ctx::Context& c, std::string_view email,
                                               std::string_view nome, std::string_view papel,
                                               std::string_view senha) const;
  // The account `email` names (without surrounding spaces, whatever its case), if any: the one
  // lookup of an account by e-mail, whatever proves the person holds it.
  std::expected<std::optional<db::ContaPainel>, pg::Error> Buscar(const ctx::Context& c,
                                                                  std::string_view email) const;
  // True when `conta` is active and `senha` its password; false for no account, a wrong
  // password or a disabled account alike, which cost the same time. A hash made under other
  // parameters than this instance's is stored again under them.
  bool ConferirSenha(const ctx::Context& c, const std::optional<db::ContaPainel>& conta,
                     std::string_view senha) const;
  // Buscar, then ConferirSenha: the account when the password is right.
  std::expected<std::optional<db::ContaPainel>, pg::Error> Conferir(const ctx::Context& c,
                                                                    std::string_view email,
                                                                    std::string_view senha) const;
  // A new password for account `id`, which ends its sessions. False for an unknown id.
  std::expected<bool, pg::Error> RedefinirSenha(const ctx::Context& c, std::int64_t id,
                                                std::string_view senha) const;

  const db::PainelStore& Store() const { return store_; }

 private:
  db::PainelStore store_;
  ParametrosArgon2 parametros_;
};

// Checks the form of an account's e-mail (with an "@", at most 254 bytes, no spaces or control
// characters) and gives it without surrounding spaces.
std::expected<std::string, pg::Error> EmailDeConta(std::string_view email);

}  // namespace uzonps
