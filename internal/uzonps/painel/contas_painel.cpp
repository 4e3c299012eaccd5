/*
 * Applies the account rules between the callers and the store: emails, names, roles and passwords
 * are checked here, and passwords go on only as hashes. Login runs through Conferir, which looks
 * the account up with Buscar and hands the result, found or not, to ConferirSenha. Refused input
 * comes back as one of a few fixed errors, which ErroDoCliente tells apart from failures of the
 * store or the hashing.
 */
#include "internal/uzonps/painel/contas_painel.hpp"

#include <algorithm>

#include "internal/uzonps/handlerkit/answers.hpp"

namespace uzonps {

namespace {

constexpr std::size_t kMaxEmail = 254;
// Both limits count bytes, not letters: "ã" in UTF-8 takes two of the 200.
constexpr std::size_t kMaxNome = 200;

std::string_view SemEspacos(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool TemControle(std::string_view s) {
  // Without the cast, bytes of accented UTF-8 letters would be negative where char is signed, and
  // so be taken for control characters.
  return std::any_of(s.begin(), s.end(),
                     [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f; });
}

std::expected<std::string, pg::Error> HashValido(std::string_view senha, ParametrosArgon2 p) {
  // Tested before hashing, so an overlong text costs no Argon2 run. Too short, too long and a NUL
  // byte all give the same error.
  if (senha.size() < kMinSenha || senha.size() > kMaxSenha || senha.find('\0') != senha.npos) {
    return std::unexpected(ErrSenhaFraca);
  }
  auto hash = HashSenha(senha, p);
  if (!hash) return std::unexpected(pg::Error(hash.error()));
  return hash;
}

}  // namespace

bool ErroDoCliente(const pg::Error& err) {
  // An error missing from this list is treated as a server failure, so a new validation error has
  // to be added here.
  for (const pg::Error* s : {&ErrEmailInvalido, &ErrNomeInvalido, &ErrPapelInvalido, &ErrSenhaFraca,
                             &db::ErrContaExistente}) {
    if (err.Is(*s)) return true;
  }
  return false;
}

std::expected<std::string, pg::Error> EmailDeConta(std::string_view email) {
  email = SemEspacos(email);
  const auto arroba = email.find('@');
  // An "@" is needed with text on both sides: "ana@x" passes, while "ana", "@x" and "ana@" are
  // refused.
  if (email.size() > kMaxEmail || arroba == 0 || arroba == email.npos ||
      arroba + 1 == email.size() || email.find(' ') != email.npos || TemControle(email)) {
    return std::unexpected(ErrEmailInvalido);
  }
  return std::string(email);
}

std::expected<std::int64_t, pg::Error> ContasPainel::Criar(const ctx::Context& c,
                                                           std::string_view email,
                                                           std::string_view nome,
                                                           std::string_view papel,
                                                           std::string_view senha) const {
  auto e = EmailDeConta(email);
  if (!e) return std::unexpected(e.error());
  nome = SemEspacos(nome);
  if (nome.size() > kMaxNome || TemControle(nome)) return std::unexpected(ErrNomeInvalido);
  if (!PapelDoNome(papel)) return std::unexpected(ErrPapelInvalido);
  auto hash = HashValido(senha, parametros_);
  if (!hash) return std::unexpected(hash.error());
  return store_.CreateContaPainel(c, *e, nome, papel, *hash);
}

std::expected<std::optional<db::ContaPainel>, pg::Error> ContasPainel::Buscar(
    const ctx::Context& c, std::string_view email) const {
  // Trimmed as on creation, so stray blanks around a typed email do not hide the account. A length
  // no account can have is answered without a query.
  email = SemEspacos(email);
  if (email.empty() || email.size() > kMaxEmail) return std::nullopt;
  return store_.GetContaPainel(c, email);
}

bool ContasPainel::ConferirSenha(const ctx::Context& c, const std::optional<db::ContaPainel>& conta,
                                 std::string_view senha) const {
  // Made once, so that no account takes as long as an account.
  static const std::string kHashFicticio =
      HashSenha("uzo_nps.conta_inexistente", parametros_).value_or("");
  if (!conta) {
    (void)ConfereSenha(kHashFicticio, senha);
    return false;
  }
  // The password is verified before `ativa` is looked at, so a disabled account takes as long to
  // refuse as a wrong password.
  if (!ConfereSenha(conta->senhaHash, senha) || !conta->ativa) return false;
  if (PrecisaRefazer(conta->senhaHash, parametros_)) {
    // The login stands without it: the old hash still verifies, and the next login tries again.
    if (auto novo = HashSenha(senha, parametros_)) {
      auto ok = store_.RefazerHashContaPainel(c, conta->id, conta->senhaHash, *novo);
      if (!ok) LogError("erro ao refazer hash de senha", ok.error());
    }
  }
  return true;
}

std::expected<std::optional<db::ContaPainel>, pg::Error> ContasPainel::Conferir(
    const ctx::Context& c, std::string_view email, std::string_view senha) const {
  auto conta = Buscar(c, email);
  if (!conta) return std::unexpected(conta.error());
  // An unknown email, a wrong password and a disabled account all give nullopt, so the caller
  // cannot tell them apart; an error means the lookup itself failed.
  if (!ConferirSenha(c, *conta, senha)) return std::nullopt;
  return conta;
}

std::expected<bool, pg::Error> ContasPainel::RedefinirSenha(const ctx::Context& c, std::int64_t id,
                                                            std::string_view senha) const {
  auto hash = HashValido(senha, parametros_);
  if (!hash) return std::unexpected(hash.error());
  return store_.SetSenhaContaPainel(c, id, *hash);
}

}  // namespace uzonps
